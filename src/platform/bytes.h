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
  /// An order of known ids, for a sorted list of them.
  bool operator<(const FileId& other) const {
    return volume != other.volume ? volume < other.volume : file < other.file;
  }
};

/// Why a call failed, as the operating system said it: an errno value on
/// POSIX, a last-error code on Windows; 0 where no reason is known.
/// describe_error() (platform/files.h) turns it into the system's words.
using SystemError = int;

/// Where raw bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes; returns how many (0 at the end). Sets failed() on
  /// a read error, and when a stop signal ends the read.
  virtual size_t read(char* buf, size_t n) = 0;
  bool failed() const { return failed_; }
  /// Why the read failed, once failed().
  SystemError error() const { return error_; }
  /// The file read, as it was when it was opened.
  const FileId& id() const { return id_; }
  /// True for a file that reads the same bytes when opened again (a regular
  /// file, not a pipe or a device).
  bool regular_file() const { return regular_; }

 protected:
  bool failed_ = false;
  SystemError error_ = 0;
  FileId id_;
  bool regular_ = true;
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
  /// Why the last write or close failed.
  SystemError error() const { return error_; }
  /// The file written, as it was when it was created (unknown for a
  /// stand-in or a standard stream).
  const FileId& id() const { return id_; }

 protected:
  SystemError error_ = 0;
  FileId id_;
};

}  // namespace linechain
