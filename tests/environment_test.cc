// End-to-end runs in a hostile environment: endless input and a small stack. Each must end the
// run with its message and exit status, every byte written so far in place
// and no data file or list changed.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/batch_folder.h"

namespace linechain::testing {
namespace {

namespace fs = std::filesystem;

#define SKIP_WHEN_EMULATED(why) \
  if (BatchFolder::emulated()) GTEST_SKIP() << why

// Memory for the list stays bounded whatever it holds: a word longer than any
// path ends the run, also one that never ends.
TEST(Environment, ListWordLongerThanAnyPathEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void(const BatchFolder&)> set_up;
    std::string console;
    bool a_converted;
    bool posix_only;
  } cases[] = {
      {"list is a link to the zero device",
       [](const BatchFolder& b) { fs::create_symlink("/dev/zero", b.dir() / "datlist.txt"); },
       "File name too long (entry 0)\r\n", false, true},
      {"second word of 4096 bytes",
       [](const BatchFolder& b) { b.write("datlist.txt", "a.dat " + std::string(4096, 'n') + " a.dat"); },
       OneBlockConsole(0, "a.dat") + "File name too long (entry 1)\r\n", true, false},
  };
  for (const auto& c : cases) {
    if (c.posix_only && BatchFolder::emulated()) continue;  // devices are no files there
    BatchFolder b;
    b.write("a.dat", OneBlock());
    c.set_up(b);
    RunOptions options;
    // Without a bound, the words would take all the memory there is.
    if (!BatchFolder::emulated()) options.limits.push_back({RLIMIT_CPU, 30});
    if (!BatchFolder::emulated() && !BatchFolder::sanitized())
      options.limits.push_back({RLIMIT_AS, uint64_t{1} << 30});
    RunResult r = b.run(options);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.console) << c.name;
    EXPECT_EQ(fs::exists(b.dir() / "a.trk"), c.a_converted) << c.name;
  }
}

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
