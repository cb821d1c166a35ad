// Bytes as a failure message shows them: control characters spelled out, so
// that a CR, an LF or a NUL where none belongs can be seen.
#pragma once

#include <cstddef>
#include <string>

namespace linechain::testing {

/// Up to `len` bytes of `s` from `from` on, CR and LF as \r and \n, other
/// control characters and bytes past ASCII as \xHH.
inline std::string Visible(const std::string& s, size_t from, size_t len) {
  std::string out;
  for (size_t i = from; i < s.size() && i < from + len; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x7F)
      out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    else
      out += static_cast<char>(c);
  }
  return out;
}

/// The first byte where a and b differ, or the shorter one's size.
inline size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

}  // namespace linechain::testing
