// End-to-end test support: a fresh folder per test, the built program run in
// it (also in the background, to be stopped by a signal, and under resource
// limits), and every file's bytes read back.
//
// The program is the file named by LINECHAIN_EXE; LINECHAIN_RUNNER, when set,
// is a command that runs it (an emulator for another platform's build).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace linechain::testing {

struct RunResult {
  int status = -1;         // exit status; -1 when a signal ended the program
  int signal = 0;          // the signal that ended the program, else 0
  std::string out;         // standard output, as bytes (when captured)
  std::string err;         // standard error
  double cpu_seconds = 0;  // processor time the program took, user and system
};

struct RunOptions {
  /// A file for standard output (e.g. "/dev/full") instead of capturing it.
  std::string out_path;
  /// An open descriptor for standard output instead (e.g. the write end of a
  /// pipe the test holds); -1 for none.
  int out_fd = -1;
  /// Resource limits set in the child before the program starts, for
  /// setrlimit; a hard limit of 0 is the soft limit.
  struct Limit {
    int resource;
    uint64_t soft;
    uint64_t hard = 0;
  };
  std::vector<Limit> limits;
  /// Signals the program is started to ignore (as `nohup` does for SIGHUP);
  /// the stop signals and SIGPIPE and SIGXFSZ start with their default
  /// action otherwise.
  std::vector<int> ignored_signals;
  /// The program's arguments.
  std::vector<std::string> args;
  /// Where the program starts, relative to the batch folder ("" for the
  /// folder itself).
  std::string start_in;
};

/// A line the program writes for a person (on standard error, or its help
/// and version), with the line end of the program's system.
std::string SystemLine(const std::string& text);
/// "linechain: " and `text` as such a line.
std::string ErrorLine(const std::string& text);

/// The signals that stop a run.
inline constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGXCPU, SIGUSR1,
                                       SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

/// The program running in the background; killed if the test ends without
/// waiting for it.
class Running {
 public:
  Running(pid_t pid, std::filesystem::path out, std::filesystem::path err)
      : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  pid_t pid() const { return pid_; }
  /// True while the program holds `path` open.
  bool holds_open(const std::filesystem::path& path) const;
  /// True while the program waits in a write to descriptor `fd`.
  bool waits_writing(int fd) const;
  /// Waits for the program to end; one still running after five minutes is
  /// killed (and then shows as ended by SIGKILL).
  RunResult wait();

 private:
  pid_t pid_;
  std::filesystem::path out_, err_;
};

class BatchFolder {
 public:
  BatchFolder();
  ~BatchFolder();

  /// The folder the program runs in.
  const std::filesystem::path& dir() const { return dir_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  /// Every regular file below the folder, by relative name.
  std::map<std::string, std::string> files() const;
  /// Runs the program in the folder and waits for its end.
  RunResult run(const RunOptions& options = {}) const { return start(options).wait(); }
  /// Starts the program in the folder.
  Running start(const RunOptions& options = {}) const;
  /// True when the program runs under an emulator for another platform.
  static bool emulated();
  /// True when the program is a Windows program (run under Wine).
  static bool windows();
  /// True when the program is built with the sanitizers (as the tests are),
  /// whose run time needs more memory and stack than the program itself.
  static bool sanitized();

 private:
  std::filesystem::path root_, dir_;
};

/// Waits until `ready` holds, checking often; false if it does not within
/// 20 seconds.
bool eventually(const std::function<bool()>& ready);

/// Equal bytes; on a difference, the sizes and the first differing bytes
/// rather than both texts whole.
::testing::AssertionResult SameBytes(const std::string& want, const std::string& got);
/// The same files with the same bytes, reported file by file.
::testing::AssertionResult SameFiles(const std::map<std::string, std::string>& want,
                                     const std::map<std::string, std::string>& got);
/// `part` is the start of `whole` (or all of it).
::testing::AssertionResult IsPrefix(const std::string& part, const std::string& whole);

using Files = std::map<std::string, std::string>;
using Points = std::vector<std::string>;

/// Track file bytes as the format defines them, line ends already CR LF.
std::string FileHeader();
std::string TrackHeader(const std::string& base, int number);
/// The data file's ten skipped lines, with CR LF line ends.
std::string TenLines();
/// A data file: the ten skipped lines, then each block as a pair of header
/// lines and its point lines, all with CR LF.
std::string Data(const std::vector<Points>& blocks);
/// One block's listing on the console.
std::string Listing(int nstart, const std::string& first, int ndata);
/// Point lines with CR LF.
std::string Lines(const Points& points);

/// A one-block data file, and what converting it prints and writes.
std::string OneBlock();
std::string OneBlockConsole(int index, const std::string& name);
std::string OneBlockTrack(const std::string& base);

}  // namespace linechain::testing
