// The point store's hash, comparison and id table, each held to a plain
// version (naive_*, kept here): at every length past the widest step, at
// every offset, with the bytes the program treats specially at every
// position; texts sit in blocks of their exact size, so that a read past
// them shows under the sanitizers.
#include "blocks/hashing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blocks.h"
#include "support/visible.h"

namespace linechain {
namespace {

// ---- The plain versions

// A word of the eight bytes given, in memory order.
uint64_t naive_word(const unsigned char (&bytes)[8]) {
  uint64_t w;
  std::memcpy(&w, bytes, 8);
  return w;
}

// The hash as its definition reads: starting from n, sixteen bytes a step
// as two words; in the last step the bytes of its last word stand at that
// word's end, zeros before them, and a step of eight bytes or fewer has a
// zero second word. A text under eight bytes is one word, its bytes first.
uint64_t naive_text_hash(const std::string& text) {
  const size_t n = text.size();
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (n < 8) {
    unsigned char w[8] = {};
    for (size_t k = 0; k < n; ++k) w[k] = byte(k);
    return hash_step(n, naive_word(w), 0);
  }
  uint64_t h = n;
  size_t i = 0;
  while (n - i > 16) {
    unsigned char w[8], v[8];
    for (size_t k = 0; k < 8; ++k) {
      w[k] = byte(i + k);
      v[k] = byte(i + 8 + k);
    }
    h = hash_step(h, naive_word(w), naive_word(v));
    i += 16;
  }
  const size_t left = n - i;  // 1 to 16
  unsigned char w[8] = {}, v[8] = {};
  if (left > 8) {
    for (size_t k = 0; k < 8; ++k) w[k] = byte(i + k);
    for (size_t k = 0; k < left - 8; ++k) v[8 - (left - 8) + k] = byte(i + 8 + k);
  } else {
    for (size_t k = 0; k < left; ++k) w[8 - left + k] = byte(i + k);
  }
  return hash_step(h, naive_word(w), naive_word(v));
}

bool naive_same_body(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// ---- Texts

const char kSpecial[] = {'\n', '\r', '\0', '\x1A', '\xFF', 'T'};

// A point-like text of n bytes whose bytes all differ from their
// neighbours'.
std::string Text(size_t n) {
  std::string t(n, 'T');
  for (size_t i = 1; i < n; ++i) t[i] = static_cast<char>("0123456789. -"[(i * 5 + n) % 13]);
  return t;
}

// The text at `offset` in a heap block that ends where the text ends.
struct Placed {
  Placed(const std::string& text, size_t offset)
      : block(std::make_unique<char[]>(offset + text.size() + 1)), size(text.size()) {
    std::memset(block.get(), 'x', offset);
    std::memcpy(block.get() + offset, text.data(), text.size());
    at = block.get() + offset;
  }
  std::unique_ptr<char[]> block;
  char* at;
  size_t size;
  std::string_view view() const { return {at, size}; }
};

// ---- text_hash

TEST(Hashing, TextHashIsNaiveTextHashAtEveryLengthOffsetAndByte) {
  for (size_t n = 0; n <= 100; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (char c : kSpecial) {
        std::string text = Text(n);
        if (at < n) text[at] = c;  // at == n: the text as it stands
        const uint64_t want = naive_text_hash(text);
        for (size_t offset = 0; offset < 16; ++offset) {
          Placed p(text, offset);
          ASSERT_EQ(text_hash(p.at, n), want)
              << n << " bytes at offset " << offset << ": " << testing::Visible(text, 0, n);
        }
        if (at == n) break;
      }
    }
  }
}

// Every byte counts, once: a text that differs from another in any one byte
// hashes apart from it, whatever the byte (a byte hashed twice, or masked
// out, would let some pairs through).
TEST(Hashing, TextsDifferingInOneByteHashApart) {
  for (size_t n = 1; n <= 100; ++n) {
    const std::string base = Text(n);
    const uint64_t h = text_hash(base.data(), n);
    for (size_t at = 0; at < n; ++at) {
      for (char c : kSpecial) {
        std::string other = base;
        other[at] = c;
        if (other == base) continue;
        ASSERT_NE(text_hash(other.data(), n), h) << n << " bytes, " << int{c} << " at " << at;
      }
    }
  }
}

// Nothing past the text counts: a text hashes alike whatever bytes follow
// it (in the point store, its line end), at every length.
TEST(Hashing, TextHashReadsNoBytePastTheText) {
  for (size_t n = 0; n <= 40; ++n) {
    const std::string text = Text(n);
    const std::string zeros = text + std::string(16, '\0'), ones = text + std::string(16, '\xFF');
    ASSERT_EQ(text_hash(zeros.data(), n), text_hash(ones.data(), n)) << n << " bytes";
  }
}

// ---- same_body

TEST(Hashing, SameBodyIsNaiveSameBodyAtEveryLengthOffsetAndByte) {
  for (size_t n = 0; n <= 100; ++n) {
    const std::string base = Text(n);
    for (size_t offset = 0; offset < 16; ++offset) {
      Placed a(base, offset);
      Placed o(base, (offset * 7) % 16);
      ASSERT_TRUE(same_body(a.view(), o.view())) << n << " bytes at offset " << offset;
      for (size_t at = 0; at < n; ++at) {
        for (char c : kSpecial) {
          o.at[at] = c;
          const bool want = naive_same_body(a.view(), o.view());
          if (same_body(a.view(), o.view()) != want || same_body(o.view(), a.view()) != want) {
            FAIL() << n << " bytes, " << testing::Visible(std::string(1, c), 0, 1) << " at " << at
                   << ", offset " << offset;
          }
        }
        o.at[at] = base[at];
      }
      // A text and its own start or end are not the same.
      if (n > 0) {
        ASSERT_FALSE(same_body(a.view(), a.view().substr(1)));
        ASSERT_FALSE(same_body(a.view().substr(0, n - 1), a.view()));
      }
    }
  }
}

// ---- IdTable

// A table of texts, each a slot, interned with the hash the test chooses.
struct Interned {
  std::vector<std::string> texts;
  IdTable<512> table;
  int32_t intern(size_t slot, uint64_t hash) {
    return table.intern(hash, static_cast<int32_t>(slot), [this](int32_t a, int32_t b) {
      return texts[static_cast<size_t>(a)] == texts[static_cast<size_t>(b)];
    });
  }
};

// With every hash alike, every lookup probes past every id before it and
// compares texts at each: ids must still be given per text, in order of
// first appearance, and found again; clear() must leave no bucket behind.
TEST(Hashing, IdTableGivesIdsPerTextWhenEveryHashCollides) {
  auto t = std::make_unique<Interned>();
  for (int round = 0; round < 3; ++round) {
    t->texts.clear();
    for (int i = 0; i < 170; ++i) t->texts.push_back("T " + std::to_string(round * 1000 + i));
    for (int i = 0; i < 170; ++i) t->texts.push_back("T " + std::to_string(round * 1000 + i));
    for (uint64_t hash : {uint64_t{0}, uint64_t{0x5555}}) {
      for (size_t s = 0; s < t->texts.size(); ++s) {
        const int32_t want = static_cast<int32_t>(s % 170);
        ASSERT_EQ(t->intern(s, hash), want) << "slot " << s << ", round " << round;
      }
      EXPECT_EQ(t->table.size(), 170);
      EXPECT_EQ(t->table.buckets_in_use(), 170);
      t->table.clear();
      EXPECT_EQ(t->table.buckets_in_use(), 0);
    }
  }
}

// The probe wraps around the table's end: hashes that all land on its
// last bucket.
TEST(Hashing, IdTableProbeWrapsAroundTheLastBucket) {
  auto t = std::make_unique<Interned>();
  for (int i = 0; i < 100; ++i) t->texts.push_back("T " + std::to_string(i));
  // Spread maps these hashes wherever it does; choose those that land on
  // the last buckets.
  std::vector<uint64_t> hashes;
  for (uint64_t h = 0; hashes.size() < 100; ++h)
    if ((spread(h) & (IdTable<512>::kBuckets - 1)) >= IdTable<512>::kBuckets - 4)
      hashes.push_back(h);
  for (size_t s = 0; s < 100; ++s) ASSERT_EQ(t->intern(s, hashes[s]), static_cast<int32_t>(s));
  for (size_t s = 0; s < 100; ++s) ASSERT_EQ(t->intern(s, hashes[s]), static_cast<int32_t>(s));
  EXPECT_EQ(t->table.buckets_in_use(), 100);
}

}  // namespace
}  // namespace linechain
