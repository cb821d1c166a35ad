// The one in-memory byte source and the one sink that every test and fuzz
// target uses: a source serves a string in reads of a chosen size and can
// fail after any byte; a sink appends to a string the caller owns and can
// fail after any byte or at its close. Failures carry the reason a file
// would give (EIO, EINTR for a stop signal, ENOSPC).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/bytes.h"

namespace linechain {

class MemorySource : public ByteSource {
 public:
  struct Options {
    /// Most bytes one read returns, to place the boundaries of raw reads.
    size_t chunk = SIZE_MAX;
    /// Reads fail once this many bytes are read and some are left (a limit
    /// at or past the end reads the whole string).
    size_t fail_after = SIZE_MAX;
    /// Set where the failure is a stop signal: the read at fail_after fails
    /// even at the end of the string, and *stopped becomes true.
    bool* stopped = nullptr;
    /// The file read (unknown by default).
    FileId id;
    /// False for a stream (a pipe, a device) rather than a regular file.
    bool regular = true;

    Options& reads_of(size_t n) {
      chunk = n;
      return *this;
    }
    Options& failing_after(size_t n) {
      fail_after = n;
      return *this;
    }
  };

  explicit MemorySource(std::string bytes) : MemorySource(std::move(bytes), Options{}) {}
  MemorySource(std::string bytes, Options options) : bytes_(std::move(bytes)), options_(options) {
    id_ = options.id;
    regular_ = options.regular;
  }

  size_t read(char* buf, size_t n) override {
    if (pos_ >= options_.fail_after && (pos_ < bytes_.size() || options_.stopped)) {
      if (options_.stopped) *options_.stopped = true;
      error_ = options_.stopped ? EINTR : EIO;
      failed_ = true;
      return 0;
    }
    size_t take = std::min({n, bytes_.size() - pos_, options_.fail_after - pos_, options_.chunk});
    std::memcpy(buf, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string bytes_;
  Options options_;
  size_t pos_ = 0;
};

class MemorySink : public ByteSink {
 public:
  struct Options {
    /// Bytes taken before writes fail; the write that crosses the limit
    /// takes the bytes up to it, as a full disk does.
    size_t fail_after = SIZE_MAX;
    bool close_fails = false;
    /// The file written (unknown by default).
    FileId id;
    /// Set where a stop signal comes as the sink closes: the close succeeds,
    /// and *stopped_at_close becomes true.
    bool* stopped_at_close = nullptr;

    Options& failing_after(size_t n) {
      fail_after = n;
      return *this;
    }
    Options& failing_close() {
      close_fails = true;
      return *this;
    }
  };

  /// Appends every byte written to `out`, which must outlive the sink.
  explicit MemorySink(std::string& out) : MemorySink(out, Options{}) {}
  MemorySink(std::string& out, Options options)
      : out_(out),
        left_(options.fail_after),
        close_fails_(options.close_fails),
        stopped_at_close_(options.stopped_at_close) {
    id_ = options.id;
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
    if (stopped_at_close_) *stopped_at_close_ = true;
    return !close_fails_;
  }

 private:
  std::string& out_;
  size_t left_;
  bool close_fails_;
  bool* stopped_at_close_;
};

}  // namespace linechain
