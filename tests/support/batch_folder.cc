// End-to-end test support; POSIX is fine here, only the program under test
// has to be portable.
#include "support/batch_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/file_header.h"
#include "support/visible.h"

namespace linechain::testing {
namespace fs = std::filesystem;

namespace {

// An unset variable reads as an empty string, so callers test for emptiness rather than for null.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened inserts no characters
// and yields an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

BatchFolder::BatchFolder() {
  // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer of tmpl. The program
  // runs in the "work" subfolder, while the stdout and stderr captures sit beside it in root_, so
  // files() never lists them.
  std::string tmpl = (fs::temp_directory_path() / "linechain-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  dir_ = root_ / "work";
  fs::create_directory(dir_);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
BatchFolder::~BatchFolder() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void BatchFolder::write(const std::string& name, const std::string& bytes) const {
  fs::path p = dir_ / name;
  // Parent folders are made first, so a name such as "sub/x.dat" can be written directly.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string BatchFolder::read(const std::string& name) const { return slurp(dir_ / name); }

std::map<std::string, std::string> BatchFolder::files() const {
  std::map<std::string, std::string> all;
  // is_regular_file follows links, so the symlink test is what leaves out links to regular files.
  // Keys are paths relative to dir_.
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    if (e.is_regular_file() && !e.is_symlink())
      all[fs::relative(e.path(), dir_).string()] = slurp(e.path());
  }
  return all;
}

bool BatchFolder::emulated() { return !env("LINECHAIN_RUNNER").empty(); }
bool BatchFolder::windows() { return env("LINECHAIN_EXE").ends_with(".exe"); }

std::string SystemLine(const std::string& text) {
  return text + (BatchFolder::windows() ? "\r\n" : "\n");
}
std::string ErrorLine(const std::string& text) { return SystemLine("linechain: " + text); }
// Decided by how this test binary is compiled: GCC defines __SANITIZE_ADDRESS__, and Clang answers
// through __has_feature.
bool BatchFolder::sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
  return __has_feature(address_sanitizer);
#else
  return false;
#endif
}

Running BatchFolder::start(const RunOptions& options) const {
  std::string exe = env("LINECHAIN_EXE");
  if (exe.empty()) throw std::runtime_error("LINECHAIN_EXE is not set");
  std::vector<std::string> args;
  if (!env("LINECHAIN_RUNNER").empty()) args.push_back(env("LINECHAIN_RUNNER"));
  args.push_back(exe);
  args.insert(args.end(), options.args.begin(), options.args.end());
  // argv points into the strings of args, so args must stay untouched until execvp. The vector is
  // built before fork so that the child allocates nothing.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fs::path out = root_ / "stdout", err = root_ / "stderr";
  std::string out_path = options.out_path.empty() ? out.string() : options.out_path;
  std::string dir = (dir_ / options.start_in).string(), err_path = err.string();
  // Removing the default capture file keeps an earlier run's output in this folder from being read
  // back as this run's.
  fs::remove(out);
  // Between fork and exec only calls that are safe in a child of a process
  // that may run other threads.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Standard input is /dev/null. A failed redirection or chdir exits with 127, the same status
    // as a failed exec.
    int in = open("/dev/null", O_RDONLY);
    int to = options.out_fd >= 0 ? options.out_fd
                                 : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || to < 0 || errors < 0 || dup2(in, 0) < 0 || dup2(to, 1) < 0 ||
        dup2(errors, 2) < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    // The signal mask and ignored dispositions survive fork and exec, so they are reset here.
    // Dispositions set to SIG_IGN stay ignored after exec, which is how ignored_signals reaches
    // the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : kStopSignals) signal(sig, SIG_DFL);
    for (int sig : {SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
    for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
    // A signal whose default is to dump core leaves no core file in the
    // folder.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const RunOptions::Limit& l : options.limits) {
      // A hard limit of 0 means the soft one, so {RLIMIT_AS, 1<<30} becomes soft = hard = 1 GiB. A
      // refused limit exits with 126, which tells it apart from 127.
      rlimit limit{static_cast<rlim_t>(l.soft), static_cast<rlim_t>(l.hard ? l.hard : l.soft)};
      if (setrlimit(l.resource, &limit) != 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // When output goes to a caller's path or descriptor, Running gets an empty path, and wait() then
  // leaves r.out empty.
  return Running(pid, options.out_path.empty() && options.out_fd < 0 ? out : fs::path(), err);
}

// This works on Linux only. Each entry of /proc/<pid>/fd is a link to an open file, compared
// against the canonical target. An unreadable directory or link simply counts as not open.
bool Running::holds_open(const fs::path& path) const {
  std::error_code ec;
  fs::path target = fs::weakly_canonical(path, ec);
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(e.path(), link_ec) == target) return true;
  }
  return false;
}

// /proc/<pid>/syscall holds the call number in decimal and then its arguments in hex. For a
// process that is not blocked it holds "running", which fails to parse as a number and gives
// false. stol with base 16 accepts the "0x" prefix.
bool Running::waits_writing(int fd) const {
  // The system call the program waits in, and its first argument.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
  long number = -1;
  std::string first;
  if (!(in >> number >> first)) return false;
  return number == SYS_write && std::stol(first, nullptr, 16) == fd;
}

// A pid_ of 0 means wait() already reaped the program. Otherwise the program is killed and reaped,
// so it neither runs on nor lingers as a zombie.
Running::~Running() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

RunResult Running::wait() {
  // A program that hangs is killed after a generous while, so that a fault
  // shows as a failed test rather than as a test run that never ends.
  int raw = 0;
  rusage usage{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    // wait4 with WNOHANG polls every millisecond and, once the program ends, also returns its
    // resource usage. After the deadline, SIGKILL is repeated on each pass until the program is
    // reaped.
    pid_t done = wait4(pid_, &raw, WNOHANG, &usage);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Clearing pid_ tells the destructor that nothing is left to kill.
  pid_ = 0;
  RunResult r;
  // status stays -1 when a signal ended the program, and signal stays 0 when the program exited.
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
  for (const timeval& t : {usage.ru_utime, usage.ru_stime})
    r.cpu_seconds += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  if (!out_.empty()) r.out = slurp(out_);
  r.err = slurp(err_);
  return r;
}

bool eventually(const std::function<bool()>& ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // ready is tested before any sleep, so a condition that already holds returns at once.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string FileHeader() { return std::string(kFileHeaderBytes); }

std::string TrackHeader(const std::string& base, int number) {
  // TrackHeader("h", 1) gives "\r\nH h(1)\r\n\r\nH  Latitude     Longitude\r\n".
  return "\r\nH " + base + "(" + std::to_string(number) + ")\r\n\r\nH  Latitude     Longitude\r\n";
}

std::string TenLines() {
  std::string s;
  for (int i = 1; i <= 10; ++i) s += "header line " + std::to_string(i) + "\r\n";
  return s;
}

::testing::AssertionResult SameBytes(const std::string& want, const std::string& got) {
  if (want == got) return ::testing::AssertionSuccess();
  // The excerpt starts 20 bytes before the first difference and shows 60 bytes: a difference at
  // byte 100 shows bytes 80 to 139, and one at byte 5 shows from byte 0.
  size_t at = FirstDifference(want, got), from = at > 20 ? at - 20 : 0;
  return ::testing::AssertionFailure()
         << "expected " << want.size() << " bytes, got " << got.size()
         << "; first difference at byte " << at << "\n  expected: " << Visible(want, from, 60)
         << "\n  got:      " << Visible(got, from, 60);
}

::testing::AssertionResult SameFiles(const std::map<std::string, std::string>& want,
                                     const std::map<std::string, std::string>& got) {
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  // Every missing, differing or unexpected file is collected into one message before failing,
  // rather than stopping at the first.
  bool same = true;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      result << "\n" << name << " is missing";
      same = false;
    } else if (::testing::AssertionResult r = SameBytes(bytes, it->second); !r) {
      result << "\n" << name << ": " << r.message();
      same = false;
    }
  }
  for (const auto& [name, bytes] : got) {
    if (!want.count(name)) {
      result << "\n" << name << " is there, unexpected (" << bytes.size() << " bytes)";
      same = false;
    }
  }
  if (same) return result;
  // A success result carrying the messages is turned into a failure with the same text.
  return ::testing::AssertionFailure() << result.message();
}

::testing::AssertionResult IsPrefix(const std::string& part, const std::string& whole) {
  // A part longer than whole fails even if whole is its start.
  if (part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0)
    return ::testing::AssertionSuccess();
  size_t at = FirstDifference(part, whole), from = at > 20 ? at - 20 : 0;
  return ::testing::AssertionFailure()
         << part.size() << " bytes are not the start of " << whole.size()
         << "; first difference at byte " << at << "\n  start of: " << Visible(whole, from, 60)
         << "\n  got:      " << Visible(part, from, 60);
}

std::string Data(const std::vector<Points>& blocks) {
  std::string s = TenLines();
  int n = 0;
  for (const auto& b : blocks) {
    s += "H  LINE " + std::to_string(++n) + "\r\nH  POINTS " + std::to_string(b.size()) + "\r\n";
    for (const auto& p : b) s += p + "\r\n";
  }
  return s;
}

std::string Listing(int nstart, const std::string& first, int ndata) {
  return "nstart " + std::to_string(nstart) + "  data " + first + "\r\n  ndata " +
         std::to_string(ndata) + "\r\n";
}

std::string Lines(const Points& points) {
  std::string s;
  for (const auto& p : points) s += p + "\r\n";
  return s;
}

std::string OneBlock() { return Data({{"Ta"}}); }

std::string OneBlockConsole(int index, const std::string& name) {
  // The console output expected for converting OneBlock() as file number index.
  return std::to_string(index) + " " + name + "\r\n" + Listing(0, "Ta", 1) + "0 REMAIN BLOCK:1\r\n";
}

std::string OneBlockTrack(const std::string& base) {
  return FileHeader() + TrackHeader(base, 1) + "Ta\r\n";
}

}  // namespace linechain::testing
