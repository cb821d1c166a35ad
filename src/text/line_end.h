// The line-end rule of everything this program writes: every LF goes out as
// these two bytes, CR LF. The text writer applies it; the point store keeps
// its points with it already applied, as they go to disk.
#pragma once

namespace linechain {

inline constexpr char kLineEnd[2] = {'\r', '\n'};

}  // namespace linechain
