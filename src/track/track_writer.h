// The three writing operations of a track file.
#pragma once

#include <cstdint>
#include <string_view>

#include "blocks/blocks.h"
#include "text/text_writer.h"

namespace linechain {

void write_file_header(TextWriter& track);

/// Opens the tracks of one data file, whose `base` names them. The bytes
/// before the track number are encoded once (where they are short enough to
/// go in place), as a file may open 650 tracks.
class TrackHeaders {
 public:
  explicit TrackHeaders(std::string_view base);
  /// Opens track number `number` (counted from 1 within a file).
  void write(TextWriter& track, int32_t number) const;

 private:
  /// Longest encoded opening that goes in place.
  static constexpr size_t kMostOpening = 128;
  std::string_view base_;
  /// The track header up to the track number as on disk; empty where it
  /// would be longer than kMostOpening.
  char opening_[kMostOpening];
  size_t opening_size_ = 0;
};
/// Writes the points slot to slot + count - 1 of the store unchanged, each
/// with its line end.
inline void write_point_lines(TextWriter& track, const PointStore& store, int slot, int count) {
  track.put_encoded(store.on_disk(slot, count));
}
/// The same points, the last first: a block reversed to fit its chain.
inline void write_point_lines_backwards(TextWriter& track, const PointStore& store, int slot,
                                        int count) {
  // A point takes at most kSlotSize bytes on disk.
  constexpr int kPointsAtOnce = static_cast<int>(TextWriter::kInPlaceMost / kSlotSize);
  static_assert(kPointsAtOnce > 0);
  constexpr size_t kMost = size_t{kPointsAtOnce} * kSlotSize;
  // Each line ends where the one after it starts, so the walk loads one
  // start a point.
  const char* disk = store.disk_bytes();
  uint32_t end = store.line_start(slot + count);
  for (int m = slot + count - 1; m >= slot;) {
    TextWriter::InPlace<kMost> out(track);
    for (const int stop = m - kPointsAtOnce; m >= slot && m > stop; --m) {
      const uint32_t begin = store.line_start(m);
      out.encoded_bytes({disk + begin, end - begin});
      end = begin;
    }
    out.done();
  }
}

}  // namespace linechain
