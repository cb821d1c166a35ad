// End-to-end runs that take long by nature: a data file of 2^32 + 2 header
// lines (8 GiB), fed through a named pipe so that it needs no disk. Built
// into a test program of its own, labelled `slow`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "support/batch_folder.h"

namespace linechain::testing {
namespace {

// Writes all of `bytes` to `fd`; false once the reader is gone.
bool WriteAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// The header line count does not wrap at 2^31 or 2^32: the two points stay
// in block 0 until the 4th header line, and the too-many-blocks message shows
// the true count, 2^31 + 1.
TEST(Slow, HeaderLineCountPast32BitsIsCountedInFull) {
  if (BatchFolder::emulated()) GTEST_SKIP() << "a named pipe is a POSIX set-up";
  signal(SIGPIPE, SIG_IGN);
  BatchFolder b;
  b.write("datlist.txt", "h.dat");
  ASSERT_EQ(mkfifo((b.dir() / "h.dat").c_str(), 0644), 0);
  Running run = b.start();
  int fd = -1;
  ASSERT_TRUE(eventually([&] {
    fd = open((b.dir() / "h.dat").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  })) << "the program never opened the named pipe";
  fcntl(fd, F_SETFL, 0);  // blocking writes from here on
  std::string head = TenLines() + "Ta\r\nTb\r\n";
  std::string headers;
  for (int i = 0; i < (1 << 19); ++i) headers += "H\n";  // 2^19 lines, 1 MiB
  bool fed = WriteAll(fd, head.data(), head.size());
  for (uint64_t chunk = 0; fed && chunk < (uint64_t{1} << 13); ++chunk)  // 2^32 lines
    fed = WriteAll(fd, headers.data(), headers.size());
  fed = fed && WriteAll(fd, "H\nH\n", 4);
  close(fd);
  RunResult r = run.wait();
  EXPECT_TRUE(fed) << "the program stopped reading early";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0 h.dat\r\nnblock > 650   (2147483649)\r\n");
  EXPECT_EQ(b.read("h.trk"), FileHeader());
}

}  // namespace
}  // namespace linechain::testing
