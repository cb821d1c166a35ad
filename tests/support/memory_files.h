// A file system in memory for tests and fuzzing: files are strings, and any
// open, read, create, write or close can be made to fail, run out of memory
// or meet a stop signal.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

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
  /// Paths whose opening or creating runs out of memory (std::bad_alloc).
  std::set<std::string> out_of_memory;
  /// Path -> bytes read from that file when a stop signal comes: the read
  /// fails, and interrupted() is true from then on.
  std::map<std::string, size_t> stop_signal_after;
  /// Pairs of names that reach the same file (besides equal names).
  std::map<std::string, std::string> aliases;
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
    opened.push_back(path);
    if (out_of_memory.count(path)) throw std::bad_alloc();
    failure_ = {};
    auto it = files.find(path);
    if (it == files.end() || unreadable.count(path)) {
      failure_.error = it == files.end() ? ENOENT : EACCES;
      return nullptr;
    }
    auto fail = read_fails_after.find(path);
    size_t limit = fail == read_fails_after.end() ? SIZE_MAX : fail->second;
    auto stop = stop_signal_after.find(path);
    bool* stopped = nullptr;
    if (stop != stop_signal_after.end()) {
      limit = stop->second;
      stopped = &stopped_;
    }
    auto source = std::make_unique<Source>(it->second, limit, read_chunk, stopped);
    source->set_id(id_of(path), streams.count(path) == 0);
    return source;
  }

  std::unique_ptr<ByteSink> create(const std::string& path, std::span<const FileId> keep) override {
    failure_ = {};
    if (files.count(path)) {
      for (size_t i = 0; i < keep.size(); ++i) {
        if (keep[i].same_file(id_of(path))) {
          failure_.kept = static_cast<int>(i);
          return nullptr;
        }
      }
    }
    if (out_of_memory.count(path)) throw std::bad_alloc();
    if (uncreatable.count(path)) {
      failure_.error = EACCES;
      return nullptr;
    }
    files[path].clear();
    auto fail = write_fails_after.find(path);
    size_t limit = fail == write_fails_after.end() ? SIZE_MAX : fail->second;
    return std::make_unique<Sink>(files[path], limit, close_fails.count(path) > 0, id_of(path));
  }

  bool interrupted() override { return stopped_; }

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

  /// The id of a file: one per name, an alias sharing its file's.
  FileId id_of(const std::string& path) {
    auto alias = aliases.find(path);
    const std::string& name = alias == aliases.end() ? path : alias->second;
    auto [it, added] = ids_.try_emplace(name, ids_.size() + 1);
    return FileId{0, it->second, true};
  }
  std::map<std::string, uint64_t> ids_;

  class Source : public ByteSource {
   public:
    Source(std::string bytes, size_t limit, size_t chunk, bool* stopped)
        : bytes_(std::move(bytes)), limit_(limit), chunk_(chunk), stopped_(stopped) {}
    void set_id(const FileId& id, bool regular) {
      id_ = id;
      regular_ = regular;
    }
    size_t read(char* buf, size_t n) override {
      if (pos_ >= limit_ && (pos_ < bytes_.size() || stopped_)) {
        if (stopped_) *stopped_ = true;
        error_ = stopped_ ? EINTR : EIO;
        failed_ = true;
        return 0;
      }
      size_t take = std::min({n, bytes_.size() - pos_, limit_ - pos_, chunk_});
      std::memcpy(buf, bytes_.data() + pos_, take);
      pos_ += take;
      return take;
    }

   private:
    std::string bytes_;
    size_t limit_;
    size_t chunk_;
    bool* stopped_;
    size_t pos_ = 0;
  };

  class Sink : public ByteSink {
   public:
    Sink(std::string& out, size_t limit, bool close_fails, const FileId& id)
        : out_(out), left_(limit), close_fails_(close_fails) {
      id_ = id;
    }
    bool write(const char* data, size_t n) override {
      size_t take = std::min(n, left_);
      out_.append(data, take);
      left_ -= take;
      if (take < n) error_ = ENOSPC;
      return take == n;
    }
    bool close() override {
      if (close_fails_) error_ = EIO;
      return !close_fails_;
    }

   private:
    std::string& out_;
    size_t left_;
    bool close_fails_;
  };
};

}  // namespace linechain
