// The fixed file header every track file begins with, written down once for
// the tests, the reference model and the fuzz targets. It depends on nothing
// of the program: the program's own copy is the one the tests hold it to.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace linechain::testing {

/// The six header lines as text, every line end a single LF.
inline constexpr std::string_view kFileHeaderText =
    "H  COORDINATE SYSTEM\n"
    "U  LAT LON DEG\n"
    "\n"
    "H  R DATUM\n"
    "M  G WGS84\n"
    "\n";

namespace file_header_detail {
// kFileHeaderText with every LF written as CR LF.
inline constexpr auto kOnDisk = [] {
  std::array<char, kFileHeaderText.size() + std::ranges::count(kFileHeaderText, '\n')> bytes{};
  size_t at = 0;
  for (char c : kFileHeaderText) {
    if (c == '\n') bytes[at++] = '\r';
    bytes[at++] = c;
  }
  return bytes;
}();
}  // namespace file_header_detail

/// The same header as it stands at the top of a track file on disk: every
/// line end CR LF.
inline constexpr std::string_view kFileHeaderBytes{file_header_detail::kOnDisk.data(),
                                                   file_header_detail::kOnDisk.size()};

}  // namespace linechain::testing
