// The track file format, written down once: the fixed file header, the track
// header around `base` and the track number, and the point lines between.
// docs/track_format.md describes the same bytes for readers of the files.
#pragma once

#include "text/text_writer.h"

namespace linechain {

/// Six lines: coordinate system and datum; encoded, as on disk.
inline constexpr auto kFileHeader = encoded(
    "H  COORDINATE SYSTEM\n"
    "U  LAT LON DEG\n"
    "\n"
    "H  R DATUM\n"
    "M  G WGS84\n"
    "\n");
/// On disk every LF takes two bytes.
inline constexpr size_t kFileHeaderOnDisk = 66;
static_assert(kFileHeader.size == kFileHeaderOnDisk);

/// A track header is kTrackOpen, `base`, kTrackNumberOpen, the track number,
/// then kTrackClose.
inline constexpr auto kTrackOpen = encoded("\nH ");
inline constexpr auto kTrackNumberOpen = encoded("(");
inline constexpr auto kTrackClose = encoded(")\n\nH  Latitude     Longitude\n");

}  // namespace linechain
