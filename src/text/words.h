// Wide steps through bytes: the word loads, the byte search and the one
// short copy that the text layer and the point store share. Each wide step
// has a plain fallback, built where the processor has no SSE2 and wherever
// LINECHAIN_PORTABLE is defined (the portable preset builds and tests it so);
// the tests hold both against plain byte-by-byte versions of their own.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(LINECHAIN_PORTABLE)
#define LINECHAIN_WORDS_SSE2 1
#include <emmintrin.h>
#endif

namespace linechain {

inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

/// 0x80 in the lowest byte of w that equals `c` (and maybe in bytes above
/// it), 0 when no byte does.
inline uint64_t byte_marks(uint64_t w, char c) {
  uint64_t x = w ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
  return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

/// Most bytes copy_short() takes.
inline constexpr size_t kShortCopyMost = 128;

/// copy_short() for 16 bytes or fewer: their first and last 8, 4 or 2 bytes
/// (or the one byte). Rare among point lines, so out of line, which keeps
/// copy_short() small in the loops that copy them.
[[gnu::noinline]] inline void copy_up_to_16(char* to, const char* from, size_t n) {
  assert(n <= 16);
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

/// Copies n <= kShortCopyMost bytes in overlapping moves, reading and
/// writing no byte past either end. Texts of 17 to 32 bytes, the usual point
/// line, come first and take two moves; longer ones 32 bytes and then 16 a
/// move, the last 16 whole; shorter ones copy_up_to_16(). Always inlined:
/// it runs once a point line, in the reader's loop, which is large enough
/// that the compiler would otherwise leave it a call.
[[gnu::always_inline]] inline void copy_short(char* to, const char* from, size_t n) {
  assert(n <= kShortCopyMost);
  if (n - 17 <= 15) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n > 32) {
    std::memcpy(to, from, 32);
    if (n > 48) {
      std::memcpy(to + 32, from + 32, 16);
      if (n > 64) {
        std::memcpy(to + 48, from + 48, 16);
        for (size_t i = 64; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
      }
    }
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else {
    copy_up_to_16(to, from, n);
  }
}

/// Bit i set where byte i of the 32 bytes at p is `c`; all 32 are read.
inline uint32_t byte_mask32(const char* p, char c) {
#if defined(LINECHAIN_WORDS_SSE2)
  const __m128i wanted = _mm_set1_epi8(c);
  __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted);
  __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), wanted);
  return static_cast<uint32_t>(_mm_movemask_epi8(a)) | static_cast<uint32_t>(_mm_movemask_epi8(b))
                                                           << 16;
#else
  uint32_t bits = 0;
  for (int i = 0; i < 32; ++i) bits |= static_cast<uint32_t>(p[i] == c) << i;
  return bits;
#endif
}

/// The first byte `c` among the n bytes at p, or null: 32 bytes a step where
/// the processor has SSE2, else eight. Reads no byte past p + n.
inline const char* find_byte(const char* p, size_t n, char c) {
  size_t i = 0;
#if defined(LINECHAIN_WORDS_SSE2)
  for (; i + 32 <= n; i += 32)
    if (uint32_t hits = byte_mask32(p + i, c)) return p + i + std::countr_zero(hits);
  const __m128i wanted = _mm_set1_epi8(c);
  for (; i + 16 <= n; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (hits != 0) return p + i + std::countr_zero(hits);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t hits = byte_marks(load_word(p + i), c);
      if (hits != 0) return p + i + std::countr_zero(hits) / 8;
    }
  }
  for (; i < n; ++i)
    if (p[i] == c) return p + i;
  return nullptr;
}

}  // namespace linechain
