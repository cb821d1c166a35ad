// The wide byte steps against plain byte-by-byte versions of the same
// steps (naive_*, kept here and nowhere in the program): at every length up
// to past the widest step, at every offset from an aligned address, with the
// searched byte and the bytes the program treats specially at every
// position. Buffers end where the bytes handed over end, so that a read past
// them shows under the sanitizers; a copy of the check with the searched
// byte just past the end shows it in any build.
#include "text/words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/visible.h"

namespace linechain {
namespace {

// ---- The plain versions

const char* naive_find_byte(const char* p, size_t n, char c) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == c) return p + i;
  return nullptr;
}

uint32_t naive_byte_mask32(const char* p, char c) {
  uint32_t bits = 0;
  for (int i = 0; i < 32; ++i)
    if (p[i] == c) bits |= uint32_t{1} << i;
  return bits;
}

// The byte of w (counted from the lowest) that first equals c, or 8.
int naive_first_equal_byte(uint64_t w, char c) {
  for (int k = 0; k < 8; ++k)
    if (static_cast<char>(w >> (8 * k)) == c) return k;
  return 8;
}

void naive_copy_short(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// ---- Buffers

// The bytes the program treats specially: LF, CR, NUL, Ctrl-Z, and 0xFF
// (all bits set), with a plain letter.
const char kSpecial[] = {'\n', '\r', '\0', '\x1A', '\xFF', 'T'};

// Filler that differs from `c` by one bit or by one in value, so that a
// comparison that is off by a bit or by one finds it.
char Filler(char c, size_t i) {
  const auto u = static_cast<unsigned char>(c);
  const unsigned char near[] = {
      static_cast<unsigned char>(u + 1), static_cast<unsigned char>(u - 1),
      static_cast<unsigned char>(u ^ 0x80), static_cast<unsigned char>(u ^ 0x01)};
  return static_cast<char>(near[i % 4]);
}

// A heap block of exactly `offset + n` bytes: the first `offset` are `c`
// (bytes before the start, never to be found), the last n are filler.
std::unique_ptr<char[]> Exact(size_t offset, size_t n, char c) {
  auto b = std::make_unique<char[]>(offset + n);
  for (size_t i = 0; i < offset; ++i) b[i] = c;
  for (size_t i = 0; i < n; ++i) b[offset + i] = Filler(c, i);
  return b;
}

std::string Where(size_t offset, size_t n, size_t at, char placed, char searched) {
  return "offset " + std::to_string(offset) + ", length " + std::to_string(n) + ", " +
         testing::Visible(std::string(1, placed), 0, 1) + " at " + std::to_string(at) +
         ", searching " + testing::Visible(std::string(1, searched), 0, 1);
}

// ---- find_byte

TEST(Words, FindByteFindsWhatNaiveFindByteFinds) {
  // Past the widest step (32 bytes) twice and then some, at every offset
  // from a 32-byte line. Millions of cases: a plain check each, and the
  // first that fails reported.
  auto same = [](const char* p, size_t n, char c) {
    return find_byte(p, n, c) == naive_find_byte(p, n, c);
  };
  for (char c : {'\n', '\xFF'}) {  // the byte the program searches for, and all bits set
    for (size_t offset = 0; offset < 32; ++offset) {
      for (size_t n = 0; n <= 100; ++n) {
        auto b = Exact(offset, n, c);
        char* p = b.get() + offset;
        ASSERT_EQ(find_byte(p, n, c), nullptr) << Where(offset, n, 0, ' ', c);
        for (size_t at = 0; at < n; ++at) {
          for (char placed : kSpecial) {
            const char was = p[at];
            p[at] = placed;
            ASSERT_TRUE(same(p, n, c)) << Where(offset, n, at, placed, c);
            // A second one later: the first must still be the one found.
            if (placed == c && at + 1 < n) {
              const char last = p[n - 1];
              p[n - 1] = c;
              ASSERT_TRUE(same(p, n, c))
                  << Where(offset, n, at, placed, c) << ", and one at the end";
              p[n - 1] = last;
            }
            p[at] = was;
          }
        }
        // The searched byte just past the end is not among the n bytes.
        std::vector<char> padded(p, p + n);
        padded.resize(n + 64, c);
        ASSERT_EQ(find_byte(padded.data(), n, c), nullptr) << Where(offset, n, n, c, c);
      }
    }
  }
}

// ---- byte_mask32

TEST(Words, ByteMask32MarksWhatNaiveByteMask32Marks) {
  for (char c : kSpecial) {
    for (size_t offset = 0; offset < 64; ++offset) {
      auto b = Exact(offset, 32, c);
      char* p = b.get() + offset;
      ASSERT_EQ(byte_mask32(p, c), 0u) << Where(offset, 32, 0, ' ', c);
      for (size_t at = 0; at < 32; ++at) {
        for (char placed : kSpecial) {
          p[at] = placed;
          ASSERT_EQ(byte_mask32(p, c), naive_byte_mask32(p, c)) << Where(offset, 32, at, placed, c);
        }
        // Left in place: the marks build up to every byte.
        p[at] = c;
      }
      ASSERT_EQ(byte_mask32(p, c), ~uint32_t{0});
    }
  }
}

// ---- byte_marks

// Only the lowest mark counts: a borrow may set marks above it.
TEST(Words, ByteMarksLowestMarkIsTheFirstEqualByte) {
  for (char c : kSpecial) {
    uint64_t filler = 0;
    for (int k = 0; k < 8; ++k)
      filler |= uint64_t{static_cast<unsigned char>(Filler(c, static_cast<size_t>(k)))} << (8 * k);
    EXPECT_EQ(byte_marks(filler, c), 0u);
    for (int at = 0; at < 8; ++at) {
      for (char placed : kSpecial) {
        for (int second = at; second < 8; ++second) {
          // `placed` at `at`, and c at `second` (or nowhere else).
          uint64_t w = filler;
          auto put = [&w](int k, char byte) {
            w &= ~(uint64_t{0xFF} << (8 * k));
            w |= uint64_t{static_cast<unsigned char>(byte)} << (8 * k);
          };
          if (second > at) put(second, c);
          put(at, placed);
          const uint64_t marks = byte_marks(w, c);
          const int first = naive_first_equal_byte(w, c);
          ASSERT_EQ(marks == 0, first == 8) << std::hex << w;
          if (marks != 0) {
            ASSERT_EQ(std::countr_zero(marks) / 8, first) << std::hex << w;
            ASSERT_EQ(std::countr_zero(marks) % 8, 7) << std::hex << w;
          }
        }
      }
    }
  }
}

// ---- copy_short

TEST(Words, CopyShortCopiesWhatNaiveCopyShortCopiesAndNothingMore) {
  for (size_t n = 0; n <= kShortCopyMost; ++n) {
    std::string from(n, '\0');
    for (size_t i = 0; i < n; ++i)
      from[i] = kSpecial[(i * 7 + n) % 6] ^ static_cast<char>(i & 0x70);
    std::string want(n + 64, '\x55');
    naive_copy_short(want.data() + 32, from.data(), n);
    // Every offset of the source and of the target; the source in a block
    // of its own exact size.
    for (size_t offset = 0; offset < 32; ++offset) {
      auto source = std::make_unique<char[]>(offset + n);
      std::copy(from.begin(), from.end(), source.get() + offset);
      std::string to(n + 64, '\x55');
      copy_short(to.data() + 32, source.get() + offset, n);
      ASSERT_EQ(testing::FirstDifference(to, want), to.size())
          << n << " bytes from offset " << offset;
      auto target = std::make_unique<char[]>(offset + n);
      copy_short(target.get() + offset, from.data(), n);
      ASSERT_EQ(std::string(target.get() + offset, n), from) << n << " bytes to offset " << offset;
    }
  }
}

}  // namespace
}  // namespace linechain
