// Where raw bytes come from and go to: the interfaces every file, standard
// output and in-memory stand-in implements. Nothing here translates or
// buffers; the text layer above does both.
#pragma once

#include <cstddef>

namespace linechain {

/// Where raw bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes; returns how many (0 at the end). Sets failed() on
  /// a read error, and when a stop signal ends the read.
  virtual size_t read(char* buf, size_t n) = 0;
  bool failed() const { return failed_; }

 protected:
  bool failed_ = false;
};

/// Where raw bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all n bytes or returns false.
  virtual bool write(const char* data, size_t n) = 0;
  /// Releases the destination; false when that fails (the last bytes may be
  /// lost).
  virtual bool close() { return true; }
};

}  // namespace linechain
