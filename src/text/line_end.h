// The line-end rule of everything this program writes into its listing and
// track files: every LF goes out as these two bytes, CR LF. The text writer applies it; the point
// store keeps its points with it already applied, as they go to disk.
#pragma once

#include <string_view>

namespace linechain {

inline constexpr char kLineEnd[2] = {'\r', '\n'};

/// The line end of the lines the program writes for a person rather than
/// into its listing and track files: the help, the version and every line on
/// standard error. The system's own: LF, and CR LF on Windows.
#ifdef _WIN32
inline constexpr std::string_view kSystemLineEnd = "\r\n";
#else
inline constexpr std::string_view kSystemLineEnd = "\n";
#endif

}  // namespace linechain
