// End-to-end runs in a hostile environment: a closed pipe, a file size
// limit, stop signals while the program waits on a stalled named pipe, links
// to devices and to the list, endless input, a small stack and too little
// memory. Each must end the run with its message and exit status (or by the
// signal), every byte written so far in place and no data file or list
// changed. Real signals, real limits and real links, never a sleep that hopes
// for the best: a test waits for a condition it can see (the program holding
// a file open, a pipe drained or full), or the debugger stops the program at
// the exact point where something must happen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

// The processor time, user and system, that the running process `pid` has
// taken so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // After the name: state, then the 11th and 12th fields on are utime and
  // stime.
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// True once the process `pid` has ended (and waits to be reaped).
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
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

// The console goes out at the end of every entry, so a console that cannot
// be written stops the run after the first entry, whose track file is
// whole, however little the entries print.
TEST(Environment, ClosedStandardOutputEndsTheRunAfterTheFirstEntryWithItsTrackFileWhole) {
  SKIP_WHEN_EMULATED("the pipe is handed to the emulator, not to the program");
  struct Case {
    const char* name;
    int files, blocks;
  } cases[] = {
      {"entries of a few lines", 3, 5},
      {"entries of many lines", 12, 650},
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
    EXPECT_EQ(r.err, ErrorLine("standard output cannot be written")) << c.name;
    before["m0.trk"] = ApartBlocksTrack("m0", c.blocks);
    EXPECT_TRUE(SameFiles(before, b.files())) << c.name;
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
  EXPECT_EQ(r.err, ErrorLine("cannot write big.trk: File too large"));
  Files after = b.files();
  EXPECT_TRUE(SameBytes(LongBlockTrack("big", 4685).substr(0, 16384), after["big.trk"]));
  EXPECT_EQ(after["a.trk"], OneBlockTrack("a"));
  after.erase("big.trk");
  after.erase("a.trk");
  EXPECT_TRUE(SameFiles(before, after));
}

// Where the program is when the signal comes, and what it leaves.
struct Stall {
  const char* name;
  /// Sets the folder up around a.dat, p.dat and z.dat; returns a descriptor
  /// the test holds (a pipe end), or -1.
  std::function<int(BatchFolder&)> set_up;
  /// True once the program is where it should be.
  std::function<bool(const BatchFolder&, const Running&, int held)> waiting;
  /// The console after a.dat's entry.
  std::string console;
  /// p.trk afterwards: "" for no regular file, else its bytes (or, with
  /// `track_prefix`, at least a prefix that long).
  std::string track;
  size_t track_prefix = 0;
  /// The track file that the last message names as incomplete ("" for
  /// none).
  std::string incomplete{};
  /// Standard output is a pipe or a terminal that the test never reads; the
  /// program then stops in any entry, and the message may name its track.
  enum class Console { kFile, kStalledPipe, kStalledTerminal } stalled = Console::kFile;
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
};

int MakeFifo(const BatchFolder& b, const std::string& name) {
  return mkfifo((b.dir() / name).c_str(), 0644);
}

// Twelve entries of 650 blocks after a.dat: more console output than a pipe
// or a terminal holds.
int ManyEntries(BatchFolder& b) {
  std::string list = "a.dat";
  for (int i = 0; i < 12; ++i) {
    b.write("m" + std::to_string(i) + ".dat", ApartBlocks(650));
    list += " m" + std::to_string(i) + ".dat";
  }
  b.write("datlist.txt", list);
  return -1;
}

std::vector<Stall> Stalls() {
  const int kPoints = 4685;
  const std::vector<int> all(std::begin(kStopSignals), std::end(kStopSignals));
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
       "1 p.dat\r\n", FileHeader(), 0, "p.trk"},
      {"data file is a link to the zero device, always ready to read",
       [](BatchFolder& b) {
         fs::create_symlink("/dev/zero", b.dir() / "p.dat");
         return -1;
       },
       [](const BatchFolder& b, const Running& run, int) {
         return run.holds_open("/dev/zero") && run.holds_open(b.dir() / "p.trk");
       },
       "1 p.dat\r\n", FileHeader(), 0, "p.trk", Stall::Console::kFile, all},
      {"data file is a sparse file of 16 GiB",
       [](BatchFolder& b) {
         // Outside the folder, whose files the test reads whole.
         fs::path sparse = b.dir().parent_path() / "sparse.dat";
         int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         EXPECT_EQ(ftruncate(fd, off_t{16} << 30), 0);
         close(fd);
         fs::create_symlink(sparse, b.dir() / "p.dat");
         return -1;
       },
       [](const BatchFolder& b, const Running& run, int) {
         return run.holds_open(b.dir() / "p.dat") && run.holds_open(b.dir() / "p.trk");
       },
       "1 p.dat\r\n", FileHeader(), 0, "p.trk"},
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
       LongBlockConsole(1, "p.dat", kPoints), LongBlockTrack("p", kPoints), 65536, "p.trk"},
      {"standard output is a pipe whose reader stalls", ManyEntries, nullptr, "", "", 0, "",
       Stall::Console::kStalledPipe},
      {"standard output is a terminal that no one reads", ManyEntries, nullptr, "", "", 0, "",
       Stall::Console::kStalledTerminal},
  };
}

// The console's reading end the test holds: a pipe, or a terminal in raw
// mode (so that its bytes arrive as written).
struct StalledConsole {
  int read = -1, write = -1;
  explicit StalledConsole(Stall::Console kind) {
    if (kind == Stall::Console::kStalledPipe) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    } else if (kind == Stall::Console::kStalledTerminal) {
      termios raw{};
      cfmakeraw(&raw);
      if (openpty(&read, &write, nullptr, &raw, nullptr) == 0) {
        fcntl(read, F_SETFD, FD_CLOEXEC);
        fcntl(write, F_SETFD, FD_CLOEXEC);
      }
    }
  }
  ~StalledConsole() {
    for (int fd : {read, write})
      if (fd >= 0) close(fd);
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

// Wherever the program reads or writes, a stop signal ends it within a
// second (it ends within a tenth on an idle machine), by that signal, with
// everything written that the files take without waiting: the console of
// every earlier entry, every earlier track file whole, and the one being
// written as far as it got, named on standard error.
TEST(Environment, StopSignalEndsTheRunWithinASecondByThatSignalWithEverythingWrittenOut) {
  SKIP_WHEN_EMULATED("signals reach the emulator, not the program");
  signal(SIGPIPE, SIG_IGN);
  for (const Stall& s : Stalls()) {
    for (int sig : s.signals) {
      std::string name = std::string(s.name) + ", " + strsignal(sig);
      BatchFolder b;
      b.write("datlist.txt", "a.dat p.dat z.dat");
      b.write("a.dat", OneBlock());
      b.write("z.dat", OneBlock());
      int held = s.set_up(b);
      Files before = b.files();
      StalledConsole console(s.stalled);
      RunOptions options;
      if (s.stalled != Stall::Console::kFile) options.out_fd = console.write;
      const int console_flags = console.write >= 0 ? fcntl(console.write, F_GETFL) : -1;
      Running run = b.start(options);
      auto waiting = [&] {
        // A full pipe may hold less than its size (its pages are not all
        // full), so the test looks for the blocked write itself.
        if (s.stalled != Stall::Console::kFile) return run.waits_writing(1);
        return s.waiting(b, run, held);
      };
      ASSERT_TRUE(eventually(waiting)) << name << ": the program never got there";
      auto signalled = std::chrono::steady_clock::now();
      kill(run.pid(), sig);
      RunResult r = run.wait();
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - signalled;
      EXPECT_LT(took.count(), 1.0) << name << ": the run ended that long after the signal";
      EXPECT_EQ(r.signal, sig) << name << ", exit status " << r.status;
      Files after = b.files();
      if (s.stalled != Stall::Console::kFile) {
        // The console's open file is the caller's too: made non-blocking to
        // write out at the end, it is put back as it was.
        EXPECT_EQ(fcntl(console.write, F_GETFL), console_flags)
            << name << ": the console's flags changed";
        // Every track file whole, but for the one being written, which holds
        // a prefix; the console a prefix of what the whole batch prints.
        std::string whole = OneBlockConsole(0, "a.dat");
        std::string incomplete;
        for (int i = 0; i < 12; ++i) {
          std::string base = "m" + std::to_string(i);
          whole += ApartBlocksConsole(i + 1, base + ".dat", 650);
          if (!after.count(base + ".trk")) continue;
          std::string want = ApartBlocksTrack(base, 650);
          if (after[base + ".trk"] != want) incomplete = base + ".trk";
          EXPECT_TRUE(IsPrefix(after[base + ".trk"], want)) << name << ": " << base << ".trk";
          after.erase(base + ".trk");
        }
        std::string shown = console.drain();
        EXPECT_GE(shown.size(), 4096u) << name;
        EXPECT_TRUE(IsPrefix(shown, whole)) << name << ": console";
        // The entry under way may have been cut short or not.
        std::string last = ErrorLine("interrupted");
        if (r.err != last && !incomplete.empty())
          last = ErrorLine("interrupted; " + incomplete + " is incomplete");
        EXPECT_EQ(r.err, last) << name;
      } else {
        EXPECT_EQ(r.out, OneBlockConsole(0, "a.dat") + s.console) << name;
        EXPECT_EQ(r.err, s.incomplete.empty()
                             ? ErrorLine("interrupted")
                             : ErrorLine("interrupted; " + s.incomplete + " is incomplete"))
            << name;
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

// A CPU time limit (`ulimit -t`) ends the run as a stop signal does: the
// system sends SIGXCPU when the soft limit is reached.
TEST(Environment, CpuTimeLimitEndsTheRunWithEverythingWrittenOut) {
  SKIP_WHEN_EMULATED("the limit would apply to the emulator");
  struct Case {
    const char* name;
    uint64_t soft, hard;
    std::vector<int> ignored;
    /// Processor seconds the run takes at least: it ends no sooner than a
    /// quarter of a second before the hard limit, or at the soft one.
    double least;
  } cases[] = {
      {"a soft limit below the hard one", 1, 60, {}, 0.9},
      // Where the system would end the process by SIGKILL at once.
      {"both at one second, as `ulimit -t 1` sets them", 1, 1, {}, 0.7},
      {"both at one second, SIGINT ignored as a shell starts a job in the background",
       1,
       1,
       {SIGINT},
       0.7},
      {"both at two seconds", 2, 2, {}, 1.7},
  };
  // All at once, each in a folder of its own: the processor time each run
  // takes says when it ended, whatever else the machine does; the
  // wall-clock bound is generous, for a machine whose other work takes the
  // processor.
  std::vector<std::unique_ptr<BatchFolder>> folders;
  std::vector<std::unique_ptr<Running>> runs;
  Files before;
  auto started = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    auto& b = *folders.emplace_back(std::make_unique<BatchFolder>());
    b.write("datlist.txt", "a.dat p.dat z.dat");
    b.write("a.dat", OneBlock());
    b.write("z.dat", OneBlock());
    fs::create_symlink("/dev/zero", b.dir() / "p.dat");
    before = b.files();
    RunOptions options;
    options.limits = {{RLIMIT_CPU, c.soft, c.hard}};
    options.ignored_signals = c.ignored;
    runs.emplace_back(new Running(b.start(options)));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const BatchFolder& b = *folders[i];
    RunResult r = runs[i]->wait();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(r.cpu_seconds, c.least) << c.name;
    EXPECT_LT(r.cpu_seconds, static_cast<double>(c.soft) + 0.5) << c.name;
    EXPECT_LT(took.count(), 60.0) << c.name;
    EXPECT_EQ(r.signal, SIGXCPU) << c.name << ", exit status " << r.status;
    EXPECT_EQ(r.out, OneBlockConsole(0, "a.dat") + "1 p.dat\r\n") << c.name;
    EXPECT_EQ(r.err, ErrorLine("interrupted; p.trk is incomplete")) << c.name;
    Files after = before;
    after["a.trk"] = OneBlockTrack("a");
    after["p.trk"] = FileHeader();
    EXPECT_TRUE(SameFiles(after, b.files())) << c.name;
  }
}

// Waiting on a named pipe takes no processor time: the program sleeps in the
// system until the other side comes, however long that takes, whether it
// waits for bytes of a data file or for a track file to have a reader.
TEST(Environment, WaitOnAStalledNamedPipeTakesNoProcessorTime) {
  SKIP_WHEN_EMULATED("the processor time would be the emulator's");
  const std::string data = Data({{"Ta", "Tb"}});
  const size_t last_line = data.rfind("Tb");
  for (bool track_waits : {false, true}) {
    std::string name = track_waits ? "track file is a named pipe that no one reads yet"
                                   : "data file is a named pipe whose writer stalls";
    BatchFolder b;
    b.write("datlist.txt", "p.dat");
    if (track_waits) {
      b.write("p.dat", data);
      MakeFifo(b, "p.trk");
    } else {
      MakeFifo(b, "p.dat");
    }
    Running run = b.start();
    ASSERT_TRUE(eventually([&] { return run.holds_open(b.dir() / "p.dat"); })) << name;
    int fd = -1;
    if (!track_waits) {
      fd = open((b.dir() / "p.dat").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << name;
      EXPECT_EQ(write(fd, data.data(), last_line), static_cast<ssize_t>(last_line)) << name;
      ASSERT_TRUE(eventually([&] { return BytesInPipe(fd) == 0; })) << name;
    }
    // The program waits: a second of it, measured.
    double before = CpuSeconds(run.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double spent = CpuSeconds(run.pid()) - before;
    if (track_waits) {
      fd = open((b.dir() / "p.trk").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
      EXPECT_EQ(write(fd, data.data() + last_line, data.size() - last_line),
                static_cast<ssize_t>(data.size() - last_line))
          << name;
      close(fd);
    }
    RunResult r = run.wait();
    EXPECT_LT(spent, 0.2) << name << ": processor seconds taken in a second of waiting";
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, "0 p.dat\r\n" + Listing(0, "Ta", 2) + "0 REMAIN BLOCK:1\r\n") << name;
    std::string track(65536, '\0');
    if (track_waits) {
      ssize_t n = read(fd, track.data(), track.size());
      track.resize(n > 0 ? static_cast<size_t>(n) : 0);
      close(fd);
    } else {
      track = b.read("p.trk");
    }
    EXPECT_EQ(track, FileHeader() + TrackHeader("p", 1) + Lines({"Ta", "Tb"})) << name;
  }
}

// With few file descriptors left, a file that cannot be opened is an open
// error at once, never a wait: also a track file that is a named pipe (with
// a reader here), where only a missing reader is waited for.
TEST(Environment, TooFewFileDescriptorsIsAnOpenErrorNeverAWait) {
  SKIP_WHEN_EMULATED("the limit would apply to the emulator");
  if (BatchFolder::sanitized())
    GTEST_SKIP() << "the sanitizers' run time opens descriptors of its own";
  bool refused = false, converted = false;
  for (uint64_t limit = 3; limit <= 32 && !converted; ++limit) {
    std::string name = std::to_string(limit) + " descriptors";
    BatchFolder b;
    b.write("datlist.txt", "p.dat");
    b.write("p.dat", OneBlock());
    MakeFifo(b, "p.trk");
    int reader = open((b.dir() / "p.trk").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunOptions options;
    options.limits = {{RLIMIT_NOFILE, limit}};
    Running run = b.start(options);
    bool ended = eventually([&] { return Ended(run.pid()); });
    if (!ended) kill(run.pid(), SIGKILL);
    RunResult r = run.wait();
    std::string track(65536, '\0');
    ssize_t n = read(reader, track.data(), track.size());
    track.resize(n > 0 ? static_cast<size_t>(n) : 0);
    close(reader);
    EXPECT_TRUE(ended) << name << ": the run still waited after 20 seconds";
    if (r.status == 127 && r.out.empty()) continue;  // the loader could not open the program
    EXPECT_EQ(r.signal, 0) << name;
    if (r.status == 0) {
      converted = true;
      EXPECT_EQ(r.out, OneBlockConsole(0, "p.dat")) << name;
      EXPECT_EQ(track, OneBlockTrack("p")) << name;
    } else {
      EXPECT_EQ(r.status, 1) << name;
      if (r.out == "0 p.dat\r\nFile open error(p.trk)\r\n") refused = true;
    }
  }
  EXPECT_TRUE(refused) << "no limit left the track file alone unopened";
  EXPECT_TRUE(converted) << "no limit let the batch convert";
}

// A signal the program was started to ignore (as `nohup` does for SIGHUP,
// and a shell for the background jobs it starts) stays ignored: every stop
// signal comes while the program waits for its data, and the run goes on.
TEST(Environment, StopSignalsIgnoredAtStartStayIgnored) {
  SKIP_WHEN_EMULATED("signals reach the emulator, not the program");
  signal(SIGPIPE, SIG_IGN);
  BatchFolder b;
  b.write("datlist.txt", "a.dat p.dat z.dat");
  b.write("a.dat", OneBlock());
  b.write("z.dat", OneBlock());
  MakeFifo(b, "p.dat");
  RunOptions options;
  options.ignored_signals.assign(std::begin(kStopSignals), std::end(kStopSignals));
  Running run = b.start(options);
  ASSERT_TRUE(eventually([&] { return run.holds_open(b.dir() / "p.dat"); }));
  for (int sig : kStopSignals) kill(run.pid(), sig);
  int fd = open((b.dir() / "p.dat").c_str(), O_WRONLY | O_CLOEXEC);
  std::string data = OneBlock();
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  RunResult r = run.wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, OneBlockConsole(0, "a.dat") + OneBlockConsole(1, "p.dat") +
                       OneBlockConsole(2, "z.dat"));
  Files after = b.files();
  for (const char* base : {"a", "p", "z"})
    EXPECT_EQ(after[std::string(base) + ".trk"], OneBlockTrack(base)) << base;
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
      EXPECT_EQ(r.err, ErrorLine("out of memory")) << name;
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

// Exact points of a run, placed by the debugger. Some faults show only when
// something happens at one exact point: a stop signal after the program last
// looked for one and before it waits, a second stop signal at the first
// instruction of the handler of the first, a track file's name changed
// between the look by name and the open. No timing from outside hits such a
// point; the debugger (gdb) stops the program there, sends the signal or
// changes the folder, and lets it go on.
struct Debugged {
  std::string skipped;  // why the debugger could not place the point, else ""
  std::string ended;    // the debugger's words for the end ("exited with code 01",
                        // "terminated with signal SIGTERM"); "" when still running
  std::string out, err;
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }  // no ' in the commands

// Runs the program in the folder under gdb: `stops` are the breakpoints,
// `then` the commands at them; `redirect` is added to the program's own
// (standard input closed, say). A program still running 10 seconds later is
// killed with the debugger.
Debugged RunUnderDebugger(const BatchFolder& b, const std::vector<std::string>& stops,
                          const std::vector<std::string>& then, const std::string& redirect = "") {
  Debugged d;
  if (std::system("command -v gdb >/dev/null 2>&1") != 0) {
    d.skipped = "gdb is not installed";
    return d;
  }
  const fs::path log = b.dir().parent_path() / "gdb.txt", out = b.dir().parent_path() / "out.txt",
                 err = b.dir().parent_path() / "err.txt";
  std::string cmd = "cd " + Quoted(b.dir()) + " && timeout -s KILL 10 gdb -batch -nx -q";
  std::vector<std::string> commands = {"set breakpoint pending on",
                                       "handle SIGINT SIGTERM nostop noprint pass"};
  commands.insert(commands.end(), stops.begin(), stops.end());
  commands.push_back("run > " + out.string() + " 2> " + err.string() + " " + redirect);
  commands.insert(commands.end(), then.begin(), then.end());
  for (const std::string& c : commands) cmd += " -ex " + Quoted(c);
  cmd += " --args " + Quoted(std::getenv("LINECHAIN_EXE")) + " > " + Quoted(log) + " 2>&1";
  (void)std::system(cmd.c_str());
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string said = slurp(log);
  if (said.find("not defined") != std::string::npos)
    d.skipped = "the program has no symbol for a stop: " + said;
  else if (said.find("Breakpoint 1,") == std::string::npos)
    d.skipped = "the debugger cannot run the program here: " + said;
  for (const char* end : {"exited with code ", "exited normally", "terminated with signal "}) {
    size_t at = said.find(end);
    if (at != std::string::npos) d.ended = said.substr(at, said.find_first_of(",.]\n", at) - at);
  }
  d.out = slurp(out);
  d.err = slurp(err);
  return d;
}

#define SKIP_WITHOUT_DEBUGGER()                                                 \
  do {                                                                          \
    SKIP_WHEN_EMULATED("the debugger runs programs of this machine only");      \
    if (BatchFolder::sanitized())                                               \
      GTEST_SKIP() << "the leak checker stops under a debugger; the dev build " \
                      "runs this";                                              \
  } while (false)

// A stop signal that comes after the program last looked for one, just
// before it waits on a named pipe that stays silent, still ends the wait at
// once (the handler wakes it through a pipe of its own, watched beside the
// file): also when standard input was closed, so that this pipe is
// descriptor 0. A second stop signal at the first instruction of the
// handler waits for the first to be recorded: the run ends by the first.
TEST(Environment, StopSignalJustBeforeAWaitEndsTheWait) {
  SKIP_WITHOUT_DEBUGGER();
  struct Case {
    const char* name;
    std::vector<std::string> then;
    std::string redirect;
    const char* ended;
  } cases[] = {
      {"SIGTERM before the wait",
       {"delete", "signal SIGTERM"},
       "",
       "terminated with signal SIGTERM"},
      {"SIGTERM before the wait, standard input closed",
       {"delete", "signal SIGTERM"},
       "0<&-",
       "terminated with signal SIGTERM"},
      {"SIGINT at the start of SIGTERM's handler",
       {"delete", "tbreak on_stop_signal", "signal SIGTERM", "signal SIGINT"},
       "",
       "terminated with signal SIGTERM"},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("datlist.txt", "p.dat");
    MakeFifo(b, "p.dat");
    const int writer = open((b.dir() / "p.dat").c_str(), O_RDWR | O_CLOEXEC);  // never writes
    Files before = b.files();
    Debugged d = RunUnderDebugger(b, {"break poll"}, c.then, c.redirect);
    close(writer);
    if (!d.skipped.empty()) GTEST_SKIP() << d.skipped;
    EXPECT_EQ(d.ended, c.ended) << c.name << " (\"\": still waiting after 10 seconds)";
    EXPECT_EQ(d.out, "") << c.name;
    EXPECT_EQ(d.err, ErrorLine("interrupted")) << c.name;
    EXPECT_TRUE(SameFiles(before, b.files())) << c.name;
  }
}

// A track file's name that becomes a link to the data file or the list after
// the program looked at it by name and before it opened it is still refused:
// the open file is checked again, and nothing is emptied.
TEST(Environment, TrackFileTurnedIntoALinkJustBeforeItsOpenIsRefused) {
  SKIP_WITHOUT_DEBUGGER();
  struct Case {
    const char* target;
    std::string reason;
  } cases[] = {
      {"a.dat", "it is the data file a.dat itself"},
      {"datlist.txt", "it is datlist.txt"},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("datlist.txt", "a.dat");
    b.write("a.dat", OneBlock());
    b.write("a.trk", "an earlier track file");  // there, so looked at by name first
    Files before = b.files();
    Debugged d = RunUnderDebugger(b, {"break (anonymous namespace)::open_for_writing"},
                                  {"shell ln -sf " + std::string(c.target) + " a.trk", "continue"});
    if (!d.skipped.empty()) GTEST_SKIP() << d.skipped;
    EXPECT_EQ(d.ended, "exited with code 01") << c.target;
    EXPECT_EQ(d.out, "0 a.dat\r\nFile open error(a.trk)\r\n") << c.target;
    EXPECT_EQ(d.err, ErrorLine("cannot create a.trk: " + c.reason)) << c.target;
    before.erase("a.trk");  // a link now
    EXPECT_TRUE(SameFiles(before, b.files())) << c.target;
  }
}

}  // namespace
}  // namespace linechain::testing
