// End-to-end runs in a hostile environment: a small stack. Each must end the
// run with its message and exit status, every byte written so far in place
// and no data file or list changed.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "support/batch_folder.h"

namespace linechain::testing {
namespace {

#define SKIP_WHEN_EMULATED(why) \
  if (BatchFolder::emulated()) GTEST_SKIP() << why

TEST(Environment, SmallStackConvertsAsUsual) {
  SKIP_WHEN_EMULATED("the limit would apply to the emulator");
  if (BatchFolder::sanitized()) GTEST_SKIP() << "the sanitizers' own stack use is larger";
  BatchFolder b;
  b.write("datlist.txt", "s.dat");
  b.write("s.dat", Data({{"Ta", "Tb"}, {"Tc", "Tb"}, {"Tb", "Ta"}}));
  Files before = b.files();
  RunOptions options;
  options.limits = {{RLIMIT_STACK, 64 * 1024}};
  RunResult r = b.run(options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 s.dat\r\n" + Listing(0, "Ta", 2) + Listing(2, "Tc", 2) + Listing(4, "Tb", 2) +
                       "Tautological data deleted (1)\r\n   2<-  0  \r\n0 REMAIN BLOCK:2\r\n");
  before["s.trk"] = FileHeader() + TrackHeader("s", 1) + Lines({"Ta", "Tb", "Tb", "Tc"});
  EXPECT_TRUE(SameFiles(before, b.files()));
}

}  // namespace
}  // namespace linechain::testing
