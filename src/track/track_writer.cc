// Track file output: the header texts come from the format header.
#include "track/track_writer.h"

#include <cstring>

#include "track/track_format.h"

namespace linechain {

void write_file_header(TextWriter& track) { track << kFileHeader; }

TrackHeaders::TrackHeaders(std::string_view base) : base_(base) {
  // Each byte of the base takes at most two places, and encode() its slack.
  char opening[kTrackOpen.size + 2 * kMostOpening + TextWriter::EncodeRoom::kSlack +
               kTrackNumberOpen.size];
  if (base.size() > kMostOpening) return;
  std::memcpy(opening, kTrackOpen.bytes, kTrackOpen.size);
  char* end =
      TextWriter::encode({opening + kTrackOpen.size, sizeof opening - kTrackOpen.size}, base);
  std::memcpy(end, kTrackNumberOpen.bytes, kTrackNumberOpen.size);
  end += kTrackNumberOpen.size;
  auto size = static_cast<size_t>(end - opening);
  if (size > kMostOpening) return;
  std::memcpy(opening_, opening, size);
  opening_size_ = size;
}

void TrackHeaders::write(TextWriter& track, int32_t number) const {
  if (opening_size_ > 0) {
    TextWriter::InPlace<kMostOpening + TextWriter::kMostDecimal + kTrackClose.size> out(track);
    out.encoded_bytes({opening_, opening_size_});
    out << number << kTrackClose;
    out.done();
    return;
  }
  track << kTrackOpen << base_ << kTrackNumberOpen << number << kTrackClose;
}

}  // namespace linechain
