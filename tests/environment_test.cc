// End-to-end runs in a hostile environment: a closed pipe, a file size
// limit, stop signals while the program waits on a stalled named pipe, links
// to devices and to the list, endless input, a small stack and too little
// memory. Each must end the run with its message and exit status (or by the
// signal), every byte written so far in place and no data file or list
// changed. Real signals, real limits and real links, never a sleep that hopes
// for the best: a test waits for a condition it can see (the program holding
// a file open, a pipe drained or full).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/batch_folder.h"

namespace linechain::testing {
namespace {

namespace fs = std::filesystem;

// A data file of `n` one-point blocks that touch nothing: n tracks.
std::string ApartBlocks(int n) {
  std::vector<Points> blocks;
  for (int i = 0; i < n; ++i) blocks.push_back({"T  " + std::to_string(i)});
  return Data(blocks);
}
std::string ApartBlocksConsole(int index, const std::string& name, int n) {
  std::string s = std::to_string(index) + " " + name + "\r\n";
  for (int i = 0; i < n; ++i) s += Listing(i, "T  " + std::to_string(i), 1);
  for (int t = 0; t < n; ++t)
    s += std::to_string(t) + " REMAIN BLOCK:" + std::to_string(n - t) + "\r\n";
  return s;
}
std::string ApartBlocksTrack(const std::string& base, int n) {
  std::string s = FileHeader();
  for (int i = 0; i < n; ++i) s += TrackHeader(base, i + 1) + "T  " + std::to_string(i) + "\r\n";
  return s;
}

// A data file of one block of `n` points, about 40 bytes each.
Points LongBlockPoints(int n) {
  Points points;
  for (int i = 0; i < n; ++i)
    points.push_back("T  35." + std::to_string(100000 + i) + "  139." + std::to_string(700000 + i));
  return points;
}
std::string LongBlockConsole(int index, const std::string& name, int n) {
  return std::to_string(index) + " " + name + "\r\n" + Listing(0, LongBlockPoints(1)[0], n) +
         "0 REMAIN BLOCK:1\r\n";
}
std::string LongBlockTrack(const std::string& base, int n) {
  return FileHeader() + TrackHeader(base, 1) + Lines(LongBlockPoints(n));
}

int BytesInPipe(int fd) {
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// The pipe's read end and write end, closed on exec.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  std::string drain() const {
    std::string bytes;
    char buf[65536];
    fcntl(read, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(read, buf, sizeof buf)) > 0;)
      bytes.append(buf, static_cast<size_t>(n));
    return bytes;
  }
};

#define SKIP_WHEN_EMULATED(why) \
  if (BatchFolder::emulated()) GTEST_SKIP() << why

TEST(Environment, ClosedStandardOutputEndsTheRunWithAMessageAndWholeTrackFiles) {
  SKIP_WHEN_EMULATED("the pipe is handed to the emulator, not to the program");
  struct Case {
    const char* name;
    int files, blocks;
    bool stops_early;  // the console fails before the last entry
  } cases[] = {
      {"console written at the end", 3, 5, false},
      {"console fails in the middle of the batch", 12, 650, true},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    std::string list;
    for (int i = 0; i < c.files; ++i) {
      b.write("m" + std::to_string(i) + ".dat", ApartBlocks(c.blocks));
      list += "m" + std::to_string(i) + ".dat\n";
    }
    b.write("datlist.txt", list);
    Files before = b.files();
    Pipe out;
    close(out.read);  // nobody will ever read the console
    out.read = -1;
    RunOptions options;
    options.out_fd = out.write;
    RunResult r = b.run(options);
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "linechain: standard output cannot be written\n") << c.name;
    Files after = b.files();
    int tracks = 0;
    for (int i = 0; i < c.files; ++i) {
      std::string track = "m" + std::to_string(i) + ".trk";
      if (!after.count(track)) continue;
      ++tracks;
      EXPECT_TRUE(SameBytes(ApartBlocksTrack("m" + std::to_string(i), c.blocks), after[track]))
          << c.name << ": " << track;
      after.erase(track);
    }
    EXPECT_TRUE(SameFiles(before, after)) << c.name;
    EXPECT_GE(tracks, 1) << c.name;
    EXPECT_EQ(tracks < c.files, c.stops_early) << c.name << ": " << tracks << " track files";
  }
}

TEST(Environment, FileSizeLimitIsAWriteErrorThatKeepsWhatFits) {
  SKIP_WHEN_EMULATED("the limit would apply to the emulator");
  BatchFolder b;
  b.write("datlist.txt", "a.dat big.dat c.dat");
  b.write("a.dat", OneBlock());
  b.write("big.dat", Data({LongBlockPoints(4685)}));
  b.write("c.dat", OneBlock());
  Files before = b.files();
  RunOptions options;
  options.limits = {{RLIMIT_FSIZE, 16384}};
  RunResult r = b.run(options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, OneBlockConsole(0, "a.dat") + LongBlockConsole(1, "big.dat", 4685) +
                       "File write error(big.trk)\r\n");
  Files after = b.files();
  EXPECT_TRUE(SameBytes(LongBlockTrack("big", 4685).substr(0, 16384), after["big.trk"]));
  EXPECT_EQ(after["a.trk"], OneBlockTrack("a"));
  after.erase("big.trk");
  after.erase("a.trk");
  EXPECT_TRUE(SameFiles(before, after));
}

// Where the program waits when the signal comes, and what it leaves.
struct Stall {
  const char* name;
  /// Sets the folder up around a.dat, p.dat and z.dat; returns a descriptor
  /// the test holds (a pipe end), or -1.
  std::function<int(BatchFolder&)> set_up;
  /// True once the program waits where it should.
  std::function<bool(const BatchFolder&, const Running&, int held)> waiting;
  /// The console after a.dat's entry.
  std::string console;
  /// p.trk afterwards: "" for no regular file, else its bytes (or, with
  /// `track_prefix`, at least a prefix that long).
  std::string track;
  size_t track_prefix = 0;
  /// Standard output is a pipe that the test never reads.
  bool stalled_console = false;
};

int MakeFifo(const BatchFolder& b, const std::string& name) {
  return mkfifo((b.dir() / name).c_str(), 0644);
}

std::vector<Stall> Stalls() {
  const int kPoints = 4685;
  return {
      {"data file is a named pipe that no one writes to",
       [](BatchFolder& b) {
         MakeFifo(b, "p.dat");
         return -1;
       },
       [](const BatchFolder& b, const Running& run, int) {
         return run.holds_open(b.dir() / "p.dat");
       },
       "", ""},
      {"data file is a named pipe whose writer stalls",
       [](BatchFolder& b) {
         MakeFifo(b, "p.dat");
         int fd = open((b.dir() / "p.dat").c_str(), O_RDWR | O_CLOEXEC);
         std::string part = TenLines() + "H\r\nH\r\nTa\r\nTb\r\n";
         EXPECT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
         return fd;
       },
       [](const BatchFolder& b, const Running& run, int held) {
         return BytesInPipe(held) == 0 && run.holds_open(b.dir() / "p.trk");
       },
       "1 p.dat\r\n", FileHeader()},
      {"track file is a named pipe that no one reads",
       [](BatchFolder& b) {
         b.write("p.dat", OneBlock());
         MakeFifo(b, "p.trk");
         return -1;
       },
       [](const BatchFolder& b, const Running& run, int) {
         return run.holds_open(b.dir() / "p.dat");
       },
       "1 p.dat\r\n", ""},
      {"track file is a named pipe whose reader stalls",
       [](BatchFolder& b) {
         b.write("p.dat", Data({LongBlockPoints(kPoints)}));
         MakeFifo(b, "p.trk");
         return open((b.dir() / "p.trk").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       [](const BatchFolder&, const Running&, int held) { return BytesInPipe(held) >= 65536; },
       LongBlockConsole(1, "p.dat", kPoints), LongBlockTrack("p", kPoints), 65536},
      {"standard output is a pipe whose reader stalls",
       [](BatchFolder& b) {
         std::string list = "a.dat";
         for (int i = 0; i < 12; ++i) {
           b.write("m" + std::to_string(i) + ".dat", ApartBlocks(650));
           list += " m" + std::to_string(i) + ".dat";
         }
         b.write("datlist.txt", list);
         return -1;
       },
       nullptr, "", "", 0, true},
  };
}

TEST(Environment, StopSignalEndsTheRunByThatSignalWithEverythingWrittenOut) {
  SKIP_WHEN_EMULATED("signals reach the emulator, not the program");
  signal(SIGPIPE, SIG_IGN);
  for (const Stall& s : Stalls()) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      std::string name = std::string(s.name) + ", " + strsignal(sig);
      BatchFolder b;
      b.write("datlist.txt", "a.dat p.dat z.dat");
      b.write("a.dat", OneBlock());
      b.write("z.dat", OneBlock());
      int held = s.set_up(b);
      Files before = b.files();
      Pipe console;
      RunOptions options;
      if (s.stalled_console) options.out_fd = console.write;
      Running run = b.start(options);
      close(console.write);
      console.write = -1;
      auto waiting = [&] {
        if (s.stalled_console) return BytesInPipe(console.read) >= 65536;
        return s.waiting(b, run, held);
      };
      ASSERT_TRUE(eventually(waiting)) << name << ": the program never got there";
      kill(run.pid(), sig);
      RunResult r = run.wait();
      EXPECT_EQ(r.signal, sig) << name << ", exit status " << r.status;
      EXPECT_EQ(r.err, "linechain: interrupted\n") << name;
      Files after = b.files();
      if (s.stalled_console) {
        // Every track file whole, but for the one being written, which holds
        // a prefix; the console a prefix of what the whole batch prints.
        std::string whole = OneBlockConsole(0, "a.dat");
        for (int i = 0; i < 12; ++i) {
          std::string base = "m" + std::to_string(i);
          whole += ApartBlocksConsole(i + 1, base + ".dat", 650);
          if (!after.count(base + ".trk")) continue;
          std::string want = ApartBlocksTrack(base, 650);
          EXPECT_TRUE(IsPrefix(after[base + ".trk"], want)) << name << ": " << base << ".trk";
          after.erase(base + ".trk");
        }
        std::string shown = console.drain();
        EXPECT_GE(shown.size(), 65536u) << name;
        EXPECT_TRUE(IsPrefix(shown, whole)) << name << ": console";
      } else {
        EXPECT_EQ(r.out, OneBlockConsole(0, "a.dat") + s.console) << name;
        if (s.track_prefix) {
          char buf[65536 * 2];
          fcntl(held, F_SETFL, O_NONBLOCK);
          ssize_t n = read(held, buf, sizeof buf);
          std::string got(buf, n > 0 ? static_cast<size_t>(n) : 0);
          EXPECT_GE(got.size(), s.track_prefix) << name;
          EXPECT_TRUE(IsPrefix(got, s.track)) << name << ": p.trk";
        } else if (!s.track.empty()) {
          EXPECT_EQ(after["p.trk"], s.track) << name;
        }
        EXPECT_EQ(after.count("p.trk"), s.track.empty() || s.track_prefix ? 0u : 1u) << name;
        after.erase("p.trk");
      }
      EXPECT_EQ(after["a.trk"], OneBlockTrack("a")) << name;
      after.erase("a.trk");
      EXPECT_TRUE(SameFiles(before, after)) << name;
      if (held >= 0) close(held);
    }
  }
}

// A track file that would be the data file itself or the list, reached
// through a device, a named pipe or a link, is refused before it is opened
// for writing: nothing is emptied, and the run stops.
TEST(Environment, TrackFileThatIsTheDataFileOrTheListIsRefusedBeforeAnythingIsEmptied) {
  struct Case {
    const char* name;
    std::string list;
    std::function<int(const BatchFolder&)> set_up;  // returns a descriptor to hold, or -1
    std::string console;
    bool posix_only;
  } cases[] = {
      {"data file is a link to the null device, named as its own track file", "n.trk",
       [](const BatchFolder& b) {
         fs::create_symlink("/dev/null", b.dir() / "n.trk");
         return -1;
       },
       "0 n.trk\r\nFile open error(n.trk)\r\n", true},
      {"data file is a link to the zero device, named as its own track file", "z.trk",
       [](const BatchFolder& b) {
         fs::create_symlink("/dev/zero", b.dir() / "z.trk");
         return -1;
       },
       "0 z.trk\r\nFile open error(z.trk)\r\n", true},
      {"data file is a named pipe, named as its own track file", "p.trk",
       [](const BatchFolder& b) {
         MakeFifo(b, "p.trk");
         int fd = open((b.dir() / "p.trk").c_str(), O_RDWR | O_CLOEXEC);
         std::string data = OneBlock();
         EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
         return fd;
       },
       "0 p.trk\r\nFile open error(p.trk)\r\n", true},
      {"track file is a symbolic link to the list", "a.dat a.dat",
       [](const BatchFolder& b) {
         b.write("a.dat", OneBlock());
         fs::create_symlink("datlist.txt", b.dir() / "a.trk");
         return -1;
       },
       "0 a.dat\r\nFile open error(a.trk)\r\n", false},
      {"track file is a hard link to the list", "a.dat",
       [](const BatchFolder& b) {
         b.write("a.dat", OneBlock());
         fs::create_hard_link(b.dir() / "datlist.txt", b.dir() / "a.trk");
         return -1;
       },
       "0 a.dat\r\nFile open error(a.trk)\r\n", false},
  };
  for (const auto& c : cases) {
    if (c.posix_only && BatchFolder::emulated()) continue;  // devices and pipes are no files there
    BatchFolder b;
    b.write("datlist.txt", c.list);
    int held = c.set_up(b);
    Files before = b.files();
    RunResult r = b.run();
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.console) << c.name;
    EXPECT_TRUE(SameFiles(before, b.files())) << c.name;
    if (held >= 0) close(held);
  }
}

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
       [](const BatchFolder& b) {
         b.write("datlist.txt", "a.dat " + std::string(4096, 'n') + " a.dat");
       },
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

// Address space from too small for the program to be loaded at all to
// enough for the whole batch: wherever an allocation fails, the run ends with
// status 1 and a message, everything written so far in place; never an
// abort.
TEST(Environment, TooLittleMemoryEndsTheRunWithAMessageNeverAnAbort) {
  SKIP_WHEN_EMULATED("the limit would apply to the emulator");
  if (BatchFolder::sanitized()) GTEST_SKIP() << "the sanitizers reserve far more address space";
  BatchFolder b;
  b.write("datlist.txt", "a.dat b.dat c.dat");
  std::string console;
  Files whole;
  for (const char* base : {"a", "b", "c"}) {
    b.write(std::string(base) + ".dat", OneBlock());
    console += OneBlockConsole(static_cast<int>(whole.size()), std::string(base) + ".dat");
    whole[std::string(base) + ".trk"] = OneBlockTrack(base);
  }
  Files data = b.files();
  bool ran_out = false, converted = false;
  for (uint64_t kib = 1024; kib <= 16384 && !converted; kib += 64) {
    std::string name = std::to_string(kib) + " KiB";
    for (const auto& [track, bytes] : whole) fs::remove(b.dir() / track);
    RunOptions options;
    options.limits = {{RLIMIT_AS, kib * 1024}};
    RunResult r = b.run(options);
    if (r.status == 127 && r.out.empty()) continue;  // the loader could not map the program
    EXPECT_EQ(r.signal, 0) << name;
    Files after = b.files();
    if (r.status == 0) {
      converted = true;
      EXPECT_EQ(r.out, console) << name;
    } else {
      ran_out = true;
      EXPECT_EQ(r.status, 1) << name;
      EXPECT_EQ(r.err, "linechain: out of memory\n") << name;
      EXPECT_TRUE(IsPrefix(r.out, console)) << name;
    }
    for (const auto& [track, bytes] : whole) {
      if (after.count(track)) {
        EXPECT_TRUE(SameBytes(bytes, after[track])) << name << ": " << track;
      }
      after.erase(track);
    }
    EXPECT_TRUE(SameFiles(data, after)) << name;
  }
  EXPECT_TRUE(ran_out) << "no limit made an allocation fail";
  EXPECT_TRUE(converted) << "no limit let the batch convert";
}

}  // namespace
}  // namespace linechain::testing
