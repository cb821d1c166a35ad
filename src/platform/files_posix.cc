// Files, standard output and stop signals on POSIX systems, through file
// descriptors: names are bytes, nothing translates line ends, and nothing
// buffers (the text layer does both).
//
// Stop signals. While Process lives, a stop signal is caught by a handler
// that records it, wakes any wait and makes standard output and error
// non-blocking; system calls are not restarted after it. Every read and
// write looks for a stop first. Regular files are read and written straight
// away: such a call never waits for another process, so the next look
// comes soon. Every other file the converter opens itself (a named pipe, a
// device) is opened non-blocking; where a call would wait, the converter
// waits in poll() for the file or for a byte on the wake pipe, which the
// handler writes, so a signal that comes between the look and the wait
// still ends the wait. Standard output and error are shared with other
// processes and stay blocking, so a write to a stalled pipe or terminal
// waits in the write itself: a stop signal that comes during it cuts it
// short, and one that comes just before it has made the stream
// non-blocking, so the write returns at once. Once a stop signal has come,
// reads fail and writes are made only as far as they go without waiting.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
/// The wake pipe: the handler writes a byte to its write end; waits poll its
/// read end. -1 while Process does not live.
int g_wake_read = -1;
int g_wake_write = -1;
/// Standard output (index 0) and error (1) when they are no regular file:
/// the handler makes them non-blocking, and Process puts their flags back
/// before the process ends. -1 for a regular file or a closed stream.
constexpr int kStreams[] = {STDOUT_FILENO, STDERR_FILENO};
volatile sig_atomic_t g_stream_blocks[2] = {0, 0};
/// The flags the handler found on each stream, to put back; -1 for none
/// changed.
volatile sig_atomic_t g_stream_flags[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGXCPU, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
/// Whether the handler was installed for each of kStopSignals.
bool g_caught[std::size(kStopSignals)] = {};
/// The signal mask before Process, put back when it ends.
sigset_t g_saved_mask;
bool g_installed = false;
/// Processor time a hard limit leaves for writing out before SIGKILL.
constexpr long kCpuMarginNs = 250'000'000;
/// The timer that raises SIGXCPU before a hard processor time limit ends
/// the process; armed only under such a limit.
timer_t g_cpu_timer{};
bool g_cpu_timer_armed = false;

// Only async-signal-safe calls: write() and fcntl().
extern "C" void on_stop_signal(int sig) {
  const int saved_errno = errno;
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    if (g_wake_write >= 0) {
      ssize_t ignored = ::write(g_wake_write, "", 1);
      (void)ignored;
    }
    for (size_t i = 0; i < std::size(kStreams); ++i) {
      if (!g_stream_blocks[i]) continue;
      int flags = fcntl(kStreams[i], F_GETFL);
      if (flags < 0 || (flags & O_NONBLOCK)) continue;
      if (fcntl(kStreams[i], F_SETFL, flags | O_NONBLOCK) == 0) g_stream_flags[i] = flags;
    }
  }
  errno = saved_errno;
}

// Waits until `fd` is ready for `events` (or for `millis`, when not
// negative), or until a stop signal comes: false then.
bool wait_for(int fd, short events, int millis = -1) {
  pollfd p[2] = {{fd, events, 0}, {g_wake_read, POLLIN, 0}};
  pollfd* first = fd < 0 ? p + 1 : p;
  const nfds_t count = (fd < 0 ? 0 : 1) + (g_wake_read < 0 ? 0 : 1);
  for (;;) {
    if (g_stop_signal) return false;
    int r = poll(first, count, millis);
    if (g_stop_signal) return false;
    if (r >= 0 || errno != EINTR) return true;  // ready, timed out, or the call will tell
  }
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

FileId id_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

class FdSource : public ByteSource {
 public:
  /// `st` is the open file's status.
  FdSource(int fd, const struct stat& st)
      : fd_(fd),
        size_(S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0),
        wait_first_(S_ISFIFO(st.st_mode)) {
    id_ = id_of(st);
    regular_ = S_ISREG(st.st_mode);
  }
  ~FdSource() override { ::close(fd_); }
  size_t read(char* buf, size_t n) override {
    if (at_end_) return 0;
    while (!g_stop_signal) {
      // A named pipe that no one has opened for writing yet reads as ended;
      // poll() waits for its writer instead.
      if (wait_first_ && !wait_for(fd_, POLLIN)) break;
      wait_first_ = false;
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) {
        read_ += static_cast<uint64_t>(got);
        // A regular file read short past its size has ended: no read is
        // needed to find out. (A file of size 0, as the system's own files
        // show, is read until a read returns nothing.)
        if (regular_ && size_ > 0 && static_cast<size_t>(got) < n && read_ >= size_) at_end_ = true;
        return static_cast<size_t>(got);
      }
      if (errno == EAGAIN) {
        wait_first_ = true;
      } else if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
    if (error_ == 0) error_ = EINTR;  // a stop signal ended the read
    failed_ = true;
    return 0;
  }

 private:
  int fd_;
  uint64_t size_;
  uint64_t read_ = 0;
  bool wait_first_;
  bool at_end_ = false;
};

class FdSink : public ByteSink {
 public:
  FdSink(int fd, bool owned, const FileId& id = {}) : fd_(fd), owned_(owned) { id_ = id; }
  ~FdSink() override { close(); }
  bool write(const char* data, size_t n) override {
    while (n > 0 && fd_ >= 0) {
      ssize_t put = ::write(fd_, data, n);
      if (put > 0) {
        data += put;
        n -= static_cast<size_t>(put);
        continue;
      }
      if (put == 0) {
        error_ = EIO;
        return false;
      }
      // A write cut short by a stop signal is made once more, the stream
      // now non-blocking, so that it takes what fits at once. A
      // non-blocking file that is full waits for room, but not after a stop
      // signal.
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN) {
        error_ = error;
        return false;
      }
      if (!wait_for(fd_, POLLOUT)) {
        error_ = EINTR;
        return false;
      }
    }
    return n == 0;
  }
  bool close() override {
    if (fd_ < 0 || !owned_) return true;
    int r = ::close(fd_);
    fd_ = -1;
    if (r == 0 || errno == EINTR) return true;  // after EINTR the descriptor is closed
    error_ = errno;
    return false;
  }

 private:
  int fd_;
  bool owned_;
};

// Opens `path` for writing without emptying it, creating it if it is not
// there. A named pipe that no one reads yet (`existing`, the file as the
// name reached it, is one) is waited for, as a blocking open would, until a
// stop signal.
int open_for_writing(const char* path, const struct stat* existing) {
  for (;;) {
    if (g_stop_signal) return -1;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENXIO || !existing || !S_ISFIFO(existing->st_mode)) return -1;
    wait_for(-1, 0, 20);  // 20 ms, or until a stop signal
  }
}

}  // namespace

std::unique_ptr<ByteSource> DiskFileSystem::open(const std::string& path) {
  failure_ = {};
  if (has_nul(path) || g_stop_signal) {
    failure_.error = g_stop_signal ? EINTR : EINVAL;
    return nullptr;
  }
  // Without O_NONBLOCK, opening a named pipe would wait for a writer where no
  // stop signal reaches it; reads wait in poll() instead.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failure_.error = errno;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    failure_.error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FdSource>(fd, st);
}

std::unique_ptr<ByteSink> DiskFileSystem::create(const std::string& path, const FilesToKeep& keep) {
  failure_ = {};
  auto fail = [&](int error) -> std::unique_ptr<ByteSink> {
    failure_.error = error;
    return nullptr;
  };
  if (has_nul(path)) return fail(EINVAL);
  // The index in `keep` of the file `st` describes, or -1.
  auto kept = [&](const struct stat& st) { return keep.find(id_of(st)); };
  // Examined by name first, so that a device or pipe to keep is never even
  // opened for writing. A file that is not there is made with O_EXCL, so
  // that it is a new file and needs no other look; any other is examined
  // again once open, in case the name changed meanwhile.
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && (failure_.kept = kept(st)) >= 0) return nullptr;
  if (!exists && !g_stop_signal) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    // Its identity tells a later entry's track file of the same name apart.
    if (fd >= 0 && fstat(fd, &st) == 0) return std::make_unique<FdSink>(fd, true, id_of(st));
    if (fd >= 0) {
      const int error = errno;
      ::close(fd);
      return fail(error);
    }
    // Made meanwhile, or a symbolic link to a file that is not there yet:
    // opened as any other.
    if (errno != EEXIST) return fail(errno);
  }
  int fd = open_for_writing(path.c_str(), exists ? &st : nullptr);
  if (fd < 0) return fail(g_stop_signal ? EINTR : errno);
  // Emptied only when it holds something: a file system may take the
  // truncation of a file for a sign to write it out at its close.
  const bool examined = fstat(fd, &st) == 0;
  int error = examined ? 0 : errno;
  if (examined && (failure_.kept = kept(st)) < 0) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
    } else if (!S_ISREG(st.st_mode) || st.st_size == 0 || ftruncate(fd, 0) == 0) {
      return std::make_unique<FdSink>(fd, true, id_of(st));
    } else {
      error = errno;
    }
  }
  ::close(fd);
  return fail(error);
}

bool DiskFileSystem::interrupted() { return g_stop_signal != 0; }

bool DiskFileSystem::change_directory(const std::string& path) {
  failure_ = {};
  if (has_nul(path))
    failure_.error = EINVAL;
  else if (chdir(path.c_str()) != 0)
    failure_.error = errno;
  return failure_.error == 0;
}

std::string describe_error(SystemError error) {
  if (error == 0) return "unknown error";
  // strerror() may use a buffer shared by threads; this program has one.
  return std::strerror(error);  // NOLINT(concurrency-mt-unsafe)
}

ByteSink& standard_output() {
  static FdSink out(STDOUT_FILENO, false);
  return out;
}

ByteSink& standard_error() {
  static FdSink err(STDERR_FILENO, false);
  return err;
}

namespace {

// At its hard limit of processor time the system ends a process by SIGKILL,
// which nothing catches, and at once where the soft limit is as high (as
// `ulimit -t` sets both). A timer on the process's own processor time
// raises SIGXCPU a quarter of a second before, so that such a limit ends
// the run as any stop signal does, its buffers written out.
void arm_cpu_timer() {
  size_t xcpu = 0;
  while (kStopSignals[xcpu] != SIGXCPU) ++xcpu;
  rlimit cpu{};
  if (!g_caught[xcpu] || getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_max == RLIM_INFINITY) return;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGXCPU;
  if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &g_cpu_timer) != 0) return;
  g_cpu_timer_armed = true;
  const long long limit_ns = static_cast<long long>(cpu.rlim_max) * 1'000'000'000LL;
  const long long at_ns = limit_ns > 2 * kCpuMarginNs ? limit_ns - kCpuMarginNs : limit_ns / 2;
  itimerspec at{};
  at.it_value.tv_sec = static_cast<time_t>(at_ns / 1'000'000'000LL);
  at.it_value.tv_nsec = static_cast<long>(at_ns % 1'000'000'000LL);
  timer_settime(g_cpu_timer, 0, &at, nullptr);
}

}  // namespace

Process::Process(std::string_view out_of_memory) {
  g_out_of_memory = out_of_memory;
  std::set_terminate(on_terminate);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  g_stop_signal = 0;
  for (size_t i = 0; i < std::size(kStreams); ++i) {
    struct stat st;
    g_stream_blocks[i] = fstat(kStreams[i], &st) == 0 && !S_ISREG(st.st_mode);
    g_stream_flags[i] = -1;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_read = wake[0];
    g_wake_write = wake[1];
  }
  sigset_t stop, all_stop_signals;
  sigemptyset(&stop);
  sigemptyset(&all_stop_signals);
  for (int sig : kStopSignals) sigaddset(&all_stop_signals, sig);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    const int sig = kStopSignals[i];
    struct sigaction old {};
    g_caught[i] = false;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sa.sa_mask = all_stop_signals;  // one handler at a time
    sa.sa_flags = 0;                // no SA_RESTART: a read or write that waits ends
    if (sigaction(sig, &sa, nullptr) != 0) continue;
    g_caught[i] = true;
    sigaddset(&stop, sig);
  }
  sigprocmask(SIG_UNBLOCK, &stop, &g_saved_mask);
  g_installed = true;
  arm_cpu_timer();
}

namespace {

// Puts back what the handler changed on standard output and error.
void restore_streams() {
  for (size_t i = 0; i < std::size(kStreams); ++i) {
    if (g_stream_flags[i] >= 0) fcntl(kStreams[i], F_SETFL, static_cast<int>(g_stream_flags[i]));
    g_stream_flags[i] = -1;
  }
}

}  // namespace

Process::~Process() {
  if (!g_installed) return;
  g_installed = false;
  if (g_cpu_timer_armed) timer_delete(g_cpu_timer);
  g_cpu_timer_armed = false;
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    if (g_caught[i]) ::signal(kStopSignals[i], SIG_DFL);
  sigprocmask(SIG_SETMASK, &g_saved_mask, nullptr);
  restore_streams();
  for (int* fd : {&g_wake_read, &g_wake_write}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int Process::end(int status) {
  int sig = g_stop_signal;
  if (sig == 0) return status;
  restore_streams();
  ::signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(sig);
  return status;  // only if the signal did not end the process
}

}  // namespace linechain
