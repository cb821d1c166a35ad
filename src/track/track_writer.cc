// Track file output: the header texts come from the format header.
#include "track/track_writer.h"

#include "track/track_format.h"

namespace linechain {

void write_file_header(TextWriter& track) { track << kFileHeader; }

void write_track_header(TextWriter& track, std::string_view base, int32_t number) {
  // A base of usual length goes in place, the whole header with one check
  // for a full buffer: with one track a block, headers are a large part of
  // the output.
  static_assert(kTrackOpen.size + 2 * TextWriter::InPlace::kMostText + kTrackNumberOpen.size + 11 +
                    kTrackClose.size <=
                TextWriter::kInPlaceMost);
  if (base.size() <= TextWriter::InPlace::kMostText) {
    TextWriter::InPlace out(track);
    out << kTrackOpen;
    out.text(base);
    out << kTrackNumberOpen << number << kTrackClose;
    out.done();
  } else {
    track << kTrackOpen << base << kTrackNumberOpen << number << kTrackClose;
  }
}

}  // namespace linechain
