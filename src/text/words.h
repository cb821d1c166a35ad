// Eight bytes at a time: the word loads and stores and the byte search that
// the text layer and the point store share.
#pragma once

#include <cstdint>
#include <cstring>

namespace linechain {

inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline void store_word(char* p, uint64_t w) { std::memcpy(p, &w, 8); }

/// 0x80 in the lowest byte of w that equals `c` (and maybe in bytes above
/// it), 0 when no byte does.
inline uint64_t byte_marks(uint64_t w, char c) {
  uint64_t x = w ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
  return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

}  // namespace linechain
