// The operating system as the converter sees it: files opened for reading,
// files created for writing (never one that must be kept), standard output
// and standard error, and the signals that stop a run. Tests put their own
// file system behind FileSystem to make any step fail.
//
// One implementation per platform, chosen by the build: files_posix.cc and
// files_windows.cc.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace linechain {

/// The bytes that end a folder's part of a path: '/', and on Windows also
/// '\\' and a drive's ':'.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\:";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

/// True where "/?" asks a program for its help, as on Windows.
#ifdef _WIN32
inline constexpr bool kSlashAsksForHelp = true;
#else
inline constexpr bool kSlashAsksForHelp = false;
#endif

/// Why open(), create() or change_directory() returned nothing.
struct OpenFailure {
  /// The system's reason; 0 where there is none (a refused file to keep).
  SystemError error = 0;
  /// For create(): the index in `keep` of the file the name reaches; -1 when
  /// no file to keep was the reason.
  int kept = -1;
};

/// The files that create() must never empty or open for writing: a few given
/// one by one (index i in `files`), and any number more in a list sorted by
/// FileId's order (index files.size() + i), which is searched, not walked.
struct FilesToKeep {
  std::span<const FileId> files;
  std::span<const FileId> sorted = {};

  /// The index of the file `id` names, or -1 when it is none of them.
  int find(const FileId& id) const {
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].same_file(id)) return static_cast<int>(i);
    if (!id.known) return -1;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), id);
    if (it == sorted.end() || !it->same_file(id)) return -1;
    return static_cast<int>(files.size() + static_cast<size_t>(it - sorted.begin()));
  }
};

/// The system's own words for `error`, without a line end or a final full
/// stop ("No such file or directory"); a general text for 0.
std::string describe_error(SystemError error);

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens the file for reading; null when it cannot be opened or is no file
  /// to read (a directory). A named pipe or a device is read as a stream.
  virtual std::unique_ptr<ByteSource> open(const std::string& path) = 0;
  /// Creates the file for writing, emptying it if it exists, unless the name
  /// reaches one of the files in `keep` (by the same name, another spelling,
  /// a hard or symbolic link, a device) or a file that cannot be told apart
  /// from one: then null (last_failure().kept says which), and nothing has
  /// been created, emptied or even opened for writing. Null too when the
  /// file cannot be created.
  virtual std::unique_ptr<ByteSink> create(const std::string& path, const FilesToKeep& keep) = 0;
  /// True once a stop signal has come (see Process). From then on reads
  /// fail and writes no longer wait.
  virtual bool interrupted() = 0;
  /// Makes `path` the working directory, against which every later name is
  /// taken; false when it cannot be entered.
  virtual bool change_directory(const std::string& path) = 0;
  /// Why the last open(), create() or change_directory() that failed did.
  const OpenFailure& last_failure() const { return failure_; }

 protected:
  OpenFailure failure_;
};

/// The real file system, in the working directory.
class DiskFileSystem : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open(const std::string& path) override;
  std::unique_ptr<ByteSink> create(const std::string& path, const FilesToKeep& keep) override;
  bool interrupted() override;
  bool change_directory(const std::string& path) override;
};

/// Standard output and standard error as raw bytes: no translation by the
/// platform. Made without allocating, so that they are there however little
/// memory is left.
ByteSink& standard_output();
ByteSink& standard_error();

/// How the process ends, whatever happens around it. While an object of this
/// class lives:
/// - the signals that ask a program to stop (SIGINT, SIGTERM, SIGHUP,
///   SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM and SIGPROF; on Windows
///   Ctrl-C, Ctrl-Break and the console closing) no longer end the process
///   at once: the read or write under way, or the next one, ends at once,
///   also one that waits on a stalled pipe or terminal, and the run ends as
///   on a failure, writing out what it has buffered as far as that goes
///   without waiting. A stop signal that the process was started to ignore
///   stays ignored;
/// - SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file size
///   limit shows as a failed write;
/// - where memory is so short that not even the exception reporting a
///   failed allocation can be made, `out_of_memory` goes to standard error
///   and the process ends with status 1 rather than by an abort.
class Process {
 public:
  explicit Process(std::string_view out_of_memory);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  /// Ends the process by the stop signal that came, with that signal's
  /// default action, so that the caller sees how it ended (on Windows: exit
  /// status 1). Returns `status` when no stop signal came.
  int end(int status);
};

}  // namespace linechain
