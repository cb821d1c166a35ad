// A file system in memory for tests and fuzzing: files are strings, and any
// open, read, create, write or close can be made to fail, run out of memory
// or meet a stop signal.
#pragma once

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/memory_io.h"

namespace linechain {

class MemoryFileSystem : public FileSystem {
 public:
  /// Path -> bytes of every file; a track file appears here when created and
  /// grows with every write that reaches its sink.
  std::map<std::string, std::string> files;
  /// Paths that cannot be opened although they exist (a directory, say).
  std::map<std::string, bool> unreadable;
  /// Path -> bytes after which reads of that file fail.
  std::map<std::string, size_t> read_fails_after;
  /// Path -> bytes after which writes to that file fail.
  std::map<std::string, size_t> write_fails_after;
  /// Paths whose close fails.
  std::map<std::string, bool> close_fails;
  /// Paths that cannot be created.
  std::map<std::string, bool> uncreatable;
  /// Paths that cannot be created once they exist (no longer writable).
  std::set<std::string> uncreatable_once_made;
  /// Paths whose opening or creating runs out of memory (std::bad_alloc).
  std::set<std::string> out_of_memory;
  /// Path -> bytes read from that file when a stop signal comes: the read
  /// fails, and interrupted() is true from then on.
  std::map<std::string, size_t> stop_signal_after;
  /// Paths whose close, which succeeds, brings a stop signal.
  std::set<std::string> stop_signal_at_close;
  /// Pairs of names that reach the same file (besides equal names).
  std::map<std::string, std::string> aliases;
  /// Path -> the name it reaches once a create() of it has been refused: a
  /// name replaced by a link to another file between two looks at it.
  std::map<std::string, std::string> relinked_when_refused;
  /// Names of files that the system cannot identify: their ids are unknown.
  std::set<std::string> unidentified;
  /// Names that the system identifies when first opened and no longer from
  /// their second open on (the file replaced by one on another volume).
  std::set<std::string> unidentified_when_reopened;
  /// Path -> the bytes that file holds from its second open on: a file
  /// changed while the run reads it.
  std::map<std::string, std::string> reopened_as;
  /// Most bytes one read of any file returns, to place the boundaries of the
  /// reader's raw reads.
  size_t read_chunk = SIZE_MAX;
  /// Names that read as a stream (a pipe, a device), not as a regular file.
  std::set<std::string> streams;
  /// Directories that change_directory() enters, and those it entered, in
  /// order. Entering one does not change how names are taken.
  std::set<std::string> directories;
  std::vector<std::string> entered;
  /// Every name open() was asked for, in order.
  std::vector<std::string> opened;

  std::unique_ptr<ByteSource> open(const std::string& path) override {
    const bool again = std::find(opened.begin(), opened.end(), path) != opened.end();
    opened.push_back(path);
    if (again && unidentified_when_reopened.count(path)) unidentified.insert(path);
    if (out_of_memory.count(path)) throw std::bad_alloc();
    failure_ = {};
    auto it = files.find(path);
    if (it == files.end() || unreadable.count(path)) {
      failure_.error = it == files.end() ? ENOENT : EACCES;
      return nullptr;
    }
    MemorySource::Options options;
    options.chunk = read_chunk;
    if (auto fail = read_fails_after.find(path); fail != read_fails_after.end())
      options.fail_after = fail->second;
    if (auto stop = stop_signal_after.find(path); stop != stop_signal_after.end()) {
      options.fail_after = stop->second;
      options.stopped = &stopped_;
    }
    options.id = id_of(path);
    options.regular = streams.count(path) == 0;
    auto changed = reopened_as.find(path);
    return std::make_unique<MemorySource>(
        again && changed != reopened_as.end() ? changed->second : it->second, options);
  }

  std::unique_ptr<ByteSink> create(const std::string& path, const FilesToKeep& keep) override {
    failure_ = {};
    if (files.count(path) && (failure_.kept = keep.find(id_of(path))) >= 0) {
      if (auto relink = relinked_when_refused.find(path); relink != relinked_when_refused.end()) {
        aliases[path] = relink->second;
        relinked_when_refused.erase(relink);
      }
      return nullptr;
    }
    if (out_of_memory.count(path)) throw std::bad_alloc();
    if (uncreatable.count(path) || (uncreatable_once_made.count(path) && files.count(path))) {
      failure_.error = EACCES;
      return nullptr;
    }
    files[path].clear();
    MemorySink::Options options;
    if (auto fail = write_fails_after.find(path); fail != write_fails_after.end())
      options.fail_after = fail->second;
    options.close_fails = close_fails.count(path) > 0;
    if (stop_signal_at_close.count(path)) options.stopped_at_close = &stopped_;
    options.id = id_of(path);
    return std::make_unique<MemorySink>(files[path], options);
  }

  bool interrupted() override { return stopped_; }

  /// Options for a sink of the caller's (standard output, say) whose close,
  /// which succeeds, brings this file system's stop signal.
  MemorySink::Options stop_signal_at_close_of_sink() {
    MemorySink::Options options;
    options.stopped_at_close = &stopped_;
    return options;
  }

  bool change_directory(const std::string& path) override {
    failure_ = {};
    if (!directories.count(path)) {
      failure_.error = ENOENT;
      return false;
    }
    entered.push_back(path);
    return true;
  }

 private:
  bool stopped_ = false;

  /// The id of a file: one per name, an alias sharing its file's; unknown
  /// for an unidentified name.
  FileId id_of(const std::string& path) {
    if (unidentified.count(path)) return FileId{};
    auto alias = aliases.find(path);
    const std::string& name = alias == aliases.end() ? path : alias->second;
    auto [it, added] = ids_.try_emplace(name, ids_.size() + 1);
    return FileId{0, it->second, true};
  }
  std::map<std::string, uint64_t> ids_;
};

}  // namespace linechain
