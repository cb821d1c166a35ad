// In-memory byte sources and sinks, which tests use to see the exact bytes a
// stage writes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/bytes.h"

namespace linechain {

/// A sink that appends everything to a string the caller owns; `buffer` is
/// the writer buffer size it asks for (0: the writer's own).
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out, size_t buffer = 0) : out_(out), buffer_(buffer) {}
  bool write(const char* data, size_t n) override {
    out_.append(data, n);
    return true;
  }
  size_t buffer_limit() const override { return buffer_; }

 private:
  std::string& out_;
  size_t buffer_;
};

/// A source that serves a string, in reads of at most `chunk` bytes so tests
/// can place buffer boundaries.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, size_t chunk = 1 << 20)
      : bytes_(std::move(bytes)), chunk_(chunk) {}
  size_t read(char* buf, size_t n) override;

 private:
  std::string bytes_;
  size_t chunk_;
  size_t pos_ = 0;
};

}  // namespace linechain
