// Where raw bytes come from and go to: the interfaces every file, standard
// output and in-memory stand-in implements. Nothing here translates or
// buffers; the text layer above does both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linechain {

/// What tells two names of one file apart from two files: the device and
/// file number on POSIX, the volume and file index on Windows. Ids that are
/// not known (a stand-in, a system that cannot tell) never match.
struct FileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool known = false;

  /// True when both ids are known and name one file.
  bool same_file(const FileId& other) const {
    return known && other.known && volume == other.volume && file == other.file;
  }
};

/// Where raw bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes; returns how many (0 at the end). Sets failed() on
  /// a read error, and when a stop signal ends the read.
  virtual size_t read(char* buf, size_t n) = 0;
  bool failed() const { return failed_; }
  /// The file read, as it was when it was opened.
  const FileId& id() const { return id_; }

 protected:
  bool failed_ = false;
  FileId id_;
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
