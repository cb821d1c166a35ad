// In-memory byte sources and sinks, which tests use to see the exact bytes a
// stage writes and to place the boundaries of raw reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/bytes.h"

namespace linechain {

/// A sink that appends everything to a string the caller owns.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool write(const char* data, size_t n) override {
    out_.append(data, n);
    return true;
  }

 private:
  std::string& out_;
};

/// A source that serves a string, in reads of at most `chunk` bytes.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, size_t chunk = 1 << 20)
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  size_t read(char* buf, size_t n) override {
    size_t take = std::min({n, bytes_.size() - pos_, chunk_});
    std::memcpy(buf, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t pos_ = 0;
};

}  // namespace linechain
