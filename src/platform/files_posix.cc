// Files, standard output and stop signals on POSIX systems, through file
// descriptors: names are bytes, nothing translates line ends, and nothing
// buffers (the text layer does both).
//
// Stop signals. While Process lives, SIGINT, SIGTERM and SIGHUP are
// blocked, except inside ppoll(), the one place where the converter waits:
// every read waits there until its file has bytes, every write until its
// file takes bytes. A stop signal that comes while the run works stays
// pending until the next wait, which it ends at once; one that comes during a
// wait ends it. So no signal can slip in between a check and a wait, and a
// read or write never blocks where no signal reaches it. Once a stop signal
// has come, reads fail and writes are made only where they need not wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/files.h"

namespace linechain {
namespace {

/// The stop signal that came, 0 while none has.
volatile sig_atomic_t g_stop_signal = 0;
/// Whether Process is in force; then g_wait_mask is the signal mask for
/// waits (the stop signals let in).
bool g_installed = false;
sigset_t g_wait_mask;
/// The signal mask before Process, put back when it ends.
sigset_t g_saved_mask;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_stop_signal(int sig) {
  if (g_stop_signal == 0) g_stop_signal = sig;
}

// Waits until `fd` is ready for `events`, or for `timeout` (null: no limit),
// letting stop signals in meanwhile. False when a stop signal has come.
bool wait_for(int fd, short events, const timespec* timeout) {
  if (g_stop_signal) return false;
  pollfd p{fd, events, 0};
  while (ppoll(fd < 0 ? nullptr : &p, fd < 0 ? 0 : 1, timeout,
               g_installed ? &g_wait_mask : nullptr) < 0) {
    if (errno != EINTR || g_stop_signal) break;
  }
  return g_stop_signal == 0;
}

// True when a write to `fd` can be made without waiting.
bool writable_now(int fd) {
  pollfd p{fd, POLLOUT, 0};
  const timespec now{};
  return ppoll(&p, 1, &now, nullptr) > 0 && (p.revents & POLLOUT);
}

/// What Process writes where an allocation fails beyond all reporting.
std::string_view g_out_of_memory;

// std::terminate without an exception in flight: the run time could not make
// the exception for a failed allocation.
[[noreturn]] void on_terminate() {
  if (!std::current_exception()) {
    ssize_t ignored = ::write(STDERR_FILENO, g_out_of_memory.data(), g_out_of_memory.size());
    (void)ignored;
    _exit(1);
  }
  std::abort();
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ~FdSource() override { ::close(fd_); }
  size_t read(char* buf, size_t n) override {
    while (wait_for(fd_, POLLIN, nullptr)) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR && errno != EAGAIN) break;
    }
    failed_ = true;
    return 0;
  }

 private:
  int fd_;
};

class FdSink : public ByteSink {
 public:
  /// `most` bytes go in one write at most: a write of up to PIPE_BUF bytes to
  /// a pipe that has room never waits, so a write to a blocking descriptor
  /// shared with other processes stays within what ppoll() reported.
  FdSink(int fd, bool owned, size_t most) : fd_(fd), owned_(owned), most_(most) {}
  ~FdSink() override { close(); }
  bool write(const char* data, size_t n) override {
    while (n > 0 && fd_ >= 0) {
      // After a stop signal, only what the file takes at once.
      if (!wait_for(fd_, POLLOUT, nullptr) && !writable_now(fd_)) return false;
      ssize_t put = ::write(fd_, data, n < most_ ? n : most_);
      if (put > 0) {
        data += put;
        n -= static_cast<size_t>(put);
      } else if (put == 0 || (errno != EINTR && errno != EAGAIN)) {
        return false;
      }
    }
    return n == 0;
  }
  bool close() override {
    if (fd_ < 0 || !owned_) return true;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 || errno == EINTR;  // after EINTR the descriptor is closed
  }

 private:
  int fd_;
  bool owned_;
  size_t most_;
};

/// What tells two names of one file apart from two files.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Opens `path` for writing without emptying it. A named pipe that no one
// reads yet is waited for, as a blocking open would, until a stop signal.
int open_for_writing(const char* path, const struct stat* existing) {
  const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (;;) {
    int fd = ::open(path, flags, 0666);
    if (fd >= 0 || errno != ENXIO || !existing || !S_ISFIFO(existing->st_mode)) return fd;
    const timespec pause{0, 20'000'000};  // 20 ms
    if (!wait_for(-1, 0, &pause)) return -1;
  }
}

}  // namespace

std::unique_ptr<ByteSource> DiskFileSystem::open(const std::string& path) {
  if (has_nul(path)) return nullptr;
  // Without O_NONBLOCK, opening a named pipe would wait for a writer where no
  // stop signal reaches it; reads wait in ppoll() instead.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FdSource>(fd);
}

std::unique_ptr<ByteSink> DiskFileSystem::create(const std::string& path,
                                                 std::initializer_list<std::string_view> keep) {
  if (has_nul(path) || keep.size() > 4) return nullptr;
  Identity kept[4];
  size_t nkept = 0;
  for (std::string_view name : keep) {
    if (has_nul(name)) continue;  // names no file
    struct stat st;
    if (stat(std::string(name).c_str(), &st) == 0)
      kept[nkept++] = identity_of(st);
    else if (errno != ENOENT && errno != ENOTDIR)
      return nullptr;  // exists, cannot be told apart
  }
  auto is_kept = [&](const struct stat& st) {
    for (size_t i = 0; i < nkept; ++i)
      if (kept[i] == identity_of(st)) return true;
    return false;
  };
  // Examined by name first, so that a device or pipe to keep is never even
  // opened for writing; then again once open, in case the name changed.
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists ? is_kept(st) : errno != ENOENT) return nullptr;
  int fd = open_for_writing(path.c_str(), exists ? &st : nullptr);
  if (fd < 0) return nullptr;
  // Emptied only when it holds something: a file system may take the
  // truncation of a file for a sign to write it out at its close.
  if (fstat(fd, &st) != 0 || is_kept(st) || S_ISDIR(st.st_mode) ||
      (S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FdSink>(fd, true, SIZE_MAX);
}

bool DiskFileSystem::interrupted() {
  // A stop signal pending since the last wait is let in here.
  if (g_installed && g_stop_signal == 0) {
    const timespec now{};
    wait_for(-1, 0, &now);
  }
  return g_stop_signal != 0;
}

// A pipe, terminal or socket takes at most PIPE_BUF bytes a write, so that
// no write waits where a stop signal cannot end it.
FdSink standard_stream(int fd) {
  struct stat st;
  bool file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return FdSink(fd, false, file ? SIZE_MAX : PIPE_BUF);
}

ByteSink& standard_output() {
  static FdSink out = standard_stream(STDOUT_FILENO);
  return out;
}

ByteSink& standard_error() {
  static FdSink err = standard_stream(STDERR_FILENO);
  return err;
}

Process::Process(std::string_view out_of_memory) {
  g_out_of_memory = out_of_memory;
  std::set_terminate(on_terminate);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  g_stop_signal = 0;
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigaddset(&stop, sig);
  }
  sigprocmask(SIG_BLOCK, &stop, &g_saved_mask);
  g_wait_mask = g_saved_mask;
  for (int sig : kStopSignals) sigdelset(&g_wait_mask, sig);
  g_installed = true;
}

Process::~Process() {
  if (!g_installed) return;
  g_installed = false;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == on_stop_signal)
      ::signal(sig, SIG_DFL);
  }
  sigprocmask(SIG_SETMASK, &g_saved_mask, nullptr);
}

int Process::end(int status) {
  int sig = g_stop_signal;
  if (sig == 0) return status;
  ::signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(sig);
  return status;  // only if the signal did not end the process
}

}  // namespace linechain
