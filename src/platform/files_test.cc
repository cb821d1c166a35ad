// The disk file system of the platform the tests run on: what opens, what is
// created, and which names reach one file.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/batch_folder.h"

namespace linechain {
namespace {

namespace fs = std::filesystem;
using testing::BatchFolder;

std::string ReadAll(ByteSource& source) {
  std::string bytes;
  char buf[7];
  while (size_t n = source.read(buf, sizeof buf)) bytes.append(buf, n);
  return bytes;
}

// The descriptor this process holds on `path`, or -1.
int DescriptorOf(const fs::path& path) {
  fs::path target = fs::canonical(path);
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == target) return std::stoi(e.path().filename().string());
  }
  return -1;
}

// A socket file at `path`, as a server leaves one behind.
void MakeSocketFile(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(DiskFiles, Open) {
  struct Case {
    const char* name;
    std::string path;  // relative to the folder
    bool opens;
    int error;  // last_failure().error when it does not
    bool regular = true;
  } cases[] = {
      {"file", "x.dat", true, 0},
      {"file in a folder", "maps/y.dat", true, 0},
      {"empty file", "empty.dat", true, 0},
      {"device, which reads otherwise when opened again", "null.dat", true, 0, false},
      {"missing file", "none.dat", false, ENOENT},
      {"directory", "maps", false, EISDIR},
      {"directory, spelled with a slash", "maps/", false, EISDIR},
      {"file spelled as a directory", "x.dat/", false, ENOTDIR},
      {"NUL inside the name", std::string("x.dat\0z", 7), false, EINVAL},
  };
  BatchFolder b;
  b.write("x.dat", "a\r\nb\x1A\r\n");
  b.write("maps/y.dat", "y");
  b.write("empty.dat", "");
  fs::create_symlink("/dev/null", b.dir() / "null.dat");
  for (const auto& c : cases) {
    DiskFileSystem files;
    std::string path = (b.dir() / "").string() + c.path;
    auto source = files.open(path);
    EXPECT_EQ(source != nullptr, c.opens) << c.name;
    if (!source) {
      EXPECT_EQ(files.last_failure().error, c.error) << c.name;
      continue;
    }
    if (!c.opens) continue;
    EXPECT_EQ(source->regular_file(), c.regular) << c.name;
    EXPECT_EQ(ReadAll(*source), b.read(c.path)) << c.name;
    EXPECT_FALSE(source->failed()) << c.name;
  }
}

// last_failure() says why the last call that failed did: each open(),
// create() and change_directory() starts afresh, whatever failed before.
TEST(DiskFiles, LastFailureIsTheLastFailedCallsOwn) {
  BatchFolder b;
  b.write("x.dat", "bytes");
  std::string dir = (b.dir() / "").string();
  DiskFileSystem files;
  auto source = files.open(dir + "x.dat");
  ASSERT_TRUE(source);
  const FileId keep[] = {source->id()};
  auto failure = [&] { return std::pair(files.last_failure().error, files.last_failure().kept); };
  const auto refused = std::pair(0, 0), missing = std::pair(ENOENT, -1);
  EXPECT_FALSE(files.create(dir + "x.dat", FilesToKeep{keep}));
  EXPECT_EQ(failure(), refused) << "the file to keep, refused";
  EXPECT_FALSE(files.open(dir + "none.dat"));
  EXPECT_EQ(failure(), missing) << "a missing file after a refused one";
  EXPECT_FALSE(files.create(dir + "x.dat", FilesToKeep{keep}));
  EXPECT_EQ(failure(), refused) << "a refused file after a missing one";
  EXPECT_FALSE(files.change_directory(dir + "none"));
  EXPECT_EQ(failure(), missing) << "a missing folder after a refused file";
  EXPECT_FALSE(files.change_directory(std::string("maps\0z", 6)));
  EXPECT_EQ(failure(), std::pair(EINVAL, -1)) << "NUL inside a folder's name";
}

// A named pipe to keep is refused by its name, never opened for writing:
// here no one reads it, and an open for writing would wait for a reader (a
// watchdog gives it one after five seconds, so that the test ends).
TEST(DiskFiles, NamedPipeToKeepIsNeverOpenedForWriting) {
  BatchFolder b;
  ASSERT_EQ(mkfifo((b.dir() / "p.dat").c_str(), 0644), 0);
  struct stat st;
  ASSERT_EQ(stat((b.dir() / "p.dat").c_str(), &st), 0);
  const FileId keep[] = {
      {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true}};
  std::atomic<bool> returned = false, rescued = false;
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !returned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (returned) return;
    rescued = true;
    int fd = open((b.dir() / "p.dat").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (!returned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(fd);
  });
  DiskFileSystem files;
  auto sink = files.create((b.dir() / "p.dat").string(), FilesToKeep{keep});
  returned = true;
  watchdog.join();
  EXPECT_FALSE(sink);
  EXPECT_EQ(files.last_failure().kept, 0);
  EXPECT_FALSE(rescued) << "the named pipe to keep was opened for writing";
}

TEST(DiskFiles, Create) {
  struct Case {
    const char* name;
    std::string path;
    bool creates;
  } cases[] = {
      {"new file", "new.trk", true},
      {"existing file is emptied first", "old.trk", true},
      {"in an existing folder", "maps/new.trk", true},
      {"in a missing folder", "none/new.trk", false},
      {"directory", "maps", false},
      {"socket, which no one can open (and no wait makes it a file)", "sock.trk", false},
      {"NUL inside the name", std::string("new.trk\0z", 9), false},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("old.trk", "old bytes, longer than the new ones");
    fs::create_directory(b.dir() / "maps");
    MakeSocketFile(b.dir() / "sock.trk");
    DiskFileSystem files;
    auto sink = files.create((b.dir() / "").string() + c.path, FilesToKeep{});
    EXPECT_EQ(sink != nullptr, c.creates) << c.name;
    if (!sink || !c.creates) continue;
    EXPECT_TRUE(sink->write("T\r\n", 3)) << c.name;
    EXPECT_TRUE(sink->write("\r\n", 2)) << c.name;
    EXPECT_TRUE(sink->close()) << c.name;
    EXPECT_EQ(b.read(c.path), "T\r\n\r\n") << c.name;
  }
}

// A file to keep (one open for reading) is never created over, by whatever
// name it is reached: nothing is opened for writing, nothing emptied.
TEST(DiskFiles, CreateNeverEmptiesAFileToKeep) {
  struct Case {
    const char* name;
    std::string path, keep;
    bool creates;
  } cases[] = {
      {"same name", "x.dat", "x.dat", false},
      {"another spelling", "maps/../x.dat", "x.dat", false},
      {"hard link", "hard.trk", "x.dat", false},
      {"symbolic link", "soft.trk", "x.dat", false},
      {"symbolic link to a symbolic link", "softer.trk", "x.dat", false},
      {"link to a device, kept by its own name", "null.trk", "null.trk", false},
      {"two links to one device", "null.trk", "devnull.dat", false},
      {"two files with equal bytes", "twin.dat", "x.dat", true},
      {"file to keep missing", "new.trk", "none.dat", true},
      {"dangling link and its target's name", "dangling.trk", "none.dat", true},
      {"a device, keeping another file", "null.trk", "x.dat", true},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("x.dat", "bytes");
    b.write("twin.dat", "bytes");
    fs::create_directory(b.dir() / "maps");
    fs::create_hard_link(b.dir() / "x.dat", b.dir() / "hard.trk");
    fs::create_symlink("x.dat", b.dir() / "soft.trk");
    fs::create_symlink("soft.trk", b.dir() / "softer.trk");
    fs::create_symlink("none.dat", b.dir() / "dangling.trk");
    fs::create_symlink("/dev/null", b.dir() / "null.trk");
    fs::create_symlink("/dev/null", b.dir() / "devnull.dat");
    DiskFileSystem files;
    std::string dir = (b.dir() / "").string();
    // One file to keep given by itself, the other in the sorted list.
    std::vector<FileId> one, sorted;
    auto other = files.open(dir + "other.dat"), kept = files.open(dir + c.keep);
    if (other) one.push_back(other->id());
    if (kept) sorted.push_back(kept->id());
    auto sink = files.create(dir + c.path, FilesToKeep{one, sorted});
    EXPECT_EQ(sink != nullptr, c.creates) << c.name;
    if (sink) {
      EXPECT_TRUE(sink->write("new", 3) && sink->close()) << c.name;
    }
    EXPECT_EQ(b.read("x.dat"), "bytes") << c.name << ": the file to keep changed";
  }
}

// Where standard input is closed (`linechain <&-`), the first file opened
// takes descriptor 0: it is read, written, waited for and closed like any
// other.
TEST(DiskFiles, FileOnDescriptorZeroIsLikeAnyOther) {
  struct StandardInputClosed {
    int saved = dup(0);
    StandardInputClosed() { close(0); }
    ~StandardInputClosed() {
      dup2(saved, 0);
      close(saved);
    }
  };
  BatchFolder b;
  b.write("x.dat", "a\r\nb\x1A\r\n");
  b.write("old.trk", "old bytes");
  ASSERT_EQ(mkfifo((b.dir() / "p.dat").c_str(), 0644), 0);
  std::string dir = (b.dir() / "").string();
  StandardInputClosed closed;
  DiskFileSystem files;
  auto zero_taken = [] { return fcntl(0, F_GETFD) != -1; };

  auto source = files.open(dir + "x.dat");
  ASSERT_TRUE(source);
  EXPECT_TRUE(zero_taken());
  EXPECT_EQ(ReadAll(*source), b.read("x.dat"));
  source.reset();
  EXPECT_FALSE(zero_taken()) << "closing the file left descriptor 0 taken";

  for (const char* name : {"new.trk", "old.trk"}) {
    auto sink = files.create(dir + name, {});
    ASSERT_TRUE(sink) << name;
    EXPECT_TRUE(zero_taken()) << name;
    EXPECT_TRUE(sink->write("T\r\n", 3)) << name;
    EXPECT_TRUE(sink->close()) << name;
    EXPECT_FALSE(zero_taken()) << name << ": closing left descriptor 0 taken";
    EXPECT_EQ(b.read(name), "T\r\n") << name;
  }

  // A named pipe whose writer comes only after the open is waited for.
  auto pipe = files.open(dir + "p.dat");
  ASSERT_TRUE(pipe);
  EXPECT_TRUE(zero_taken());
  std::thread writer([&] {
    int fd = open((b.dir() / "p.dat").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(write(fd, "Ta\n", 3), 3);
    close(fd);
  });
  EXPECT_EQ(ReadAll(*pipe), "Ta\n");
  EXPECT_FALSE(pipe->failed());
  writer.join();
}

// A regular file that shows the size 0, as the system's own files in /proc
// do however much they hold, is read until a read returns nothing: there a
// short read is no end.
TEST(DiskFiles, FileOfSizeZeroIsReadUntilAReadReturnsNothing) {
  BatchFolder b;
  b.write("z.dat", "");
  DiskFileSystem files;
  auto source = files.open((b.dir() / "z.dat").string());
  ASSERT_TRUE(source);
  std::ofstream more(b.dir() / "z.dat", std::ios::binary | std::ios::app);
  char buf[7];
  more << "Ta\n" << std::flush;
  EXPECT_EQ(source->read(buf, sizeof buf), 3u);
  more << "Tb\n" << std::flush;
  EXPECT_EQ(source->read(buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(buf, 3), "Tb\n");
  EXPECT_EQ(source->read(buf, sizeof buf), 0u);
  EXPECT_FALSE(source->failed());
}

// A read that fails is a failure, never the end of the data nor a read
// tried again for ever: reading this process's own memory at address 0
// fails.
TEST(DiskFiles, ReadErrorIsAFailureNotTheEnd) {
  DiskFileSystem files;
  auto source = files.open("/proc/self/mem");
  if (!source) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  char buf[16];
  EXPECT_EQ(source->read(buf, sizeof buf), 0u);
  EXPECT_TRUE(source->failed());
  EXPECT_EQ(source->error(), EIO);
}

// A sink closes its own descriptor, once: a close that fails is reported
// (here another hand closed the descriptor first), and a closed sink never
// closes the descriptor again, which by then may be another file's.
TEST(DiskFiles, SinkClosesItsDescriptorOnceAndReportsAFailedClose) {
  BatchFolder b;
  b.write("x.dat", "bytes");
  std::string dir = (b.dir() / "").string();
  DiskFileSystem files;

  auto failing = files.create(dir + "a.trk", {});
  ASSERT_TRUE(failing);
  int fd = DescriptorOf(b.dir() / "a.trk");
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(failing->close());
  EXPECT_EQ(failing->error(), EBADF);

  auto sink = files.create(dir + "b.trk", {});
  ASSERT_TRUE(sink);
  EXPECT_TRUE(sink->write("T\r\n", 3) && sink->close());
  auto source = files.open(dir + "x.dat");  // takes the descriptor b.trk had
  ASSERT_TRUE(source);
  sink.reset();
  EXPECT_EQ(ReadAll(*source), "bytes");
  EXPECT_FALSE(source->failed());
}

// In a process of its own: Process changes signal actions for good.
#define EXPECT_IN_A_CHILD(body) EXPECT_EXIT(body, ::testing::ExitedWithCode(0), "")

// The action the signal has now: SIG_DFL, SIG_IGN or a handler.
using SignalAction = void (*)(int);
SignalAction ActionOf(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Once a stop signal has come, reads fail (interrupted, as their error
// says), and no file is opened and none created.
TEST(DiskFiles, ReadsFailAndNothingIsOpenedOnceAStopSignalCame) {
  BatchFolder b;
  b.write("x.dat", "bytes");
  std::string dir = (b.dir() / "").string();
  EXPECT_IN_A_CHILD({
    Process process("");
    DiskFileSystem files;
    auto source = files.open(dir + "x.dat");
    raise(SIGTERM);
    char buf[8];
    bool ok = files.interrupted() && source && source->read(buf, sizeof buf) == 0 &&
              source->failed() && source->error() == EINTR;
    ok = ok && !files.open(dir + "x.dat") && files.last_failure().error == EINTR;
    ok = ok && !files.create(dir + "new.trk", {}) && !files.create(dir + "x.dat", {}) &&
         !fs::exists(dir + "new.trk") && b.read("x.dat") == "bytes";
    std::exit(ok ? 0 : 1);
  });
}

// While a Process lives the stop signals are caught, also those blocked
// when it began, and those ignored then stay ignored; once it ends, every
// action and the signal mask are as it found them.
TEST(Process, CatchesTheStopSignalsWhileItLivesAndPutsEverythingBack) {
  EXPECT_IN_A_CHILD({
    auto blocked = [](int sig) {
      sigset_t mask;
      sigprocmask(SIG_BLOCK, nullptr, &mask);
      return sigismember(&mask, sig) == 1;
    };
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_IGN);
    signal(SIGUSR1, SIG_DFL);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    bool ok = true;
    {
      Process process("");
      ok = ok && ActionOf(SIGTERM) != SIG_DFL && ActionOf(SIGUSR1) != SIG_DFL;
      ok = ok && ActionOf(SIGHUP) == SIG_IGN && !blocked(SIGUSR1);
    }
    ok = ok && ActionOf(SIGTERM) == SIG_DFL && ActionOf(SIGUSR1) == SIG_DFL;
    ok = ok && ActionOf(SIGHUP) == SIG_IGN && blocked(SIGUSR1);
    std::exit(ok ? 0 : 1);
  });
}

// A Process made after an earlier one ended starts afresh, as a test that
// makes one after another needs: no stop signal recorded from before, and a
// signal caught by the earlier one but ignored when the later one began
// stays ignored once the later one ends.
TEST(Process, ALaterProcessStartsAfreshAfterAnEarlierOneMetAStopSignal) {
  EXPECT_IN_A_CHILD({
    signal(SIGHUP, SIG_DFL);
    DiskFileSystem files;
    bool ok = true;
    {
      Process earlier("");
      raise(SIGTERM);
      ok = ok && files.interrupted() && ActionOf(SIGHUP) != SIG_DFL;
    }
    signal(SIGHUP, SIG_IGN);
    {
      Process later("");
      ok = ok && !files.interrupted() && ActionOf(SIGHUP) == SIG_IGN;
    }
    ok = ok && ActionOf(SIGHUP) == SIG_IGN;
    std::exit(ok ? 0 : 1);
  });
}

// A file to keep is found wherever it stands in a sorted list of many: ids
// that differ in volume, in file number or in both, at the list's start,
// middle and end. An id the list does not hold, before, between or past its
// ids, and an id that is not known, are found nowhere.
TEST(FilesToKeep, FindsEveryIdOfALongSortedListAndNoOther) {
  auto id = [](uint64_t volume, uint64_t file) { return FileId{volume, file, true}; };
  const std::vector<FileId> one = {id(9, 9)};
  const std::vector<FileId> sorted = {id(1, 5), id(1, 7), id(2, 1), id(2, 6), id(2, 8), id(3, 0)};
  const FilesToKeep keep{one, sorted};
  EXPECT_EQ(keep.find(id(9, 9)), 0);
  for (size_t i = 0; i < sorted.size(); ++i)
    EXPECT_EQ(keep.find(sorted[i]), static_cast<int>(one.size() + i)) << "sorted id " << i;
  for (const FileId& a : {id(0, 5), id(1, 4), id(1, 6), id(1, 8), id(2, 0), id(2, 7), id(3, 1),
                          id(4, 0), FileId{1, 5, false}})
    EXPECT_EQ(keep.find(a), -1) << a.volume << ":" << a.file << (a.known ? "" : " unknown");
}

}  // namespace
}  // namespace linechain
