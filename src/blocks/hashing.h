// Point texts told apart quickly: their hash, their comparison a word at a
// time, and the open-addressing table that gives each distinct text an id.
// Internal to blocks/: the point store (blocks.h) is its one user, and
// hashing_test.cc holds each step against a plain version.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "text/words.h"

namespace linechain {

/// Odd, and a 32-bit number sign-extended, so that it fits in the multiply
/// instruction itself instead of taking a register.
inline constexpr uint64_t kHashMultiplier = 0xFFFFFFFF9E3779B1ull;

/// Sixteen bytes (two words, w first) into the hash h: one add, one multiply
/// by an odd number and one xor, so that h changes whenever either word does.
inline uint64_t hash_step(uint64_t h, uint64_t w, uint64_t v) {
  return ((h + w) * kHashMultiplier) ^ v;
}

/// Masks that keep the last k bytes of a word (in memory order), for k from
/// 1 to 8.
inline constexpr auto kKeepLastBytes = [] {
  struct Table {
    uint64_t mask[9];
  } t{};
  for (int k = 1; k <= 8; ++k) {
    uint64_t low = k == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * k)) - 1;
    t.mask[k] = std::endian::native == std::endian::little ? low << (8 * (8 - k)) : low;
  }
  return t;
}();

/// Word w without its first `drop` bytes (0 to 7, hashed already): zeros in
/// their place.
inline uint64_t without_first(uint64_t w, size_t drop) {
  assert(drop < 8);
  return w & kKeepLastBytes.mask[8 - drop];
}

/// text_hash() for texts under eight bytes, one byte at a time.
uint64_t short_text_hash(const char* from, size_t n);

/// Hashes the n bytes at `from`, every byte once (NUL bytes included),
/// sixteen bytes a step, starting from n. The last step takes the last 16
/// or 8 bytes whole, with zeros in place of the bytes a step before has
/// hashed (hashed twice, once xored and then added, they would cancel:
/// points along one meridian would nearly all hash alike); nothing past
/// `from + n` is read. Texts under eight bytes go byte by byte into one
/// word, in a call. Inline, as it runs for both ends of every block; texts
/// of 17 to 32 bytes, the usual point lines, take the loop's two steps
/// written out.
inline uint64_t text_hash(const char* from, size_t n) {
  if (n - 17 <= 15) {
    const uint64_t h = hash_step(n, load_word(from), load_word(from + 8));
    const uint64_t last = load_word(from + n - 8);
    if (n <= 24) return hash_step(h, without_first(last, 24 - n), 0);
    return hash_step(h, load_word(from + 16), without_first(last, 32 - n));
  }
  if (n < 8) return short_text_hash(from, n);
  uint64_t h = n;
  size_t i = 0;
  for (; n - i > 16; i += 16) h = hash_step(h, load_word(from + i), load_word(from + i + 8));
  const size_t left = n - i;  // 1 to 16
  const uint64_t last = load_word(from + n - 8);
  if (left > 8) return hash_step(h, load_word(from + i), without_first(last, 16 - left));
  return hash_step(h, without_first(last, 8 - left), 0);
}

/// Spreads every bit of a text's hash over all bits, for a bucket index and
/// a check.
inline uint64_t spread(uint64_t h) {
  h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

/// True when the texts are equal, byte for byte; compared a word at a time.
bool same_body(std::string_view a, std::string_view b);

/// Gives each distinct text an id, counting from 0, through an
/// open-addressing table of buckets that hold the id and 32 bits of the
/// text's spread hash, so that a probe rarely compares texts and reads one
/// cache line. Texts are known by the slots of a store; the table keeps the
/// first slot of each id. At most MaxIds ids between two clear() calls.
template <int32_t MaxIds>
class IdTable {
 public:
  static constexpr uint32_t kBuckets = std::bit_ceil(uint32_t{3} * MaxIds + 1);
  static_assert(kBuckets > 3 * MaxIds, "buckets stay less than a third full");
  static_assert(kBuckets <= 65536, "a bucket's number fits in 16 bits");

  IdTable() : buckets_(static_cast<Bucket*>(std::calloc(kBuckets, sizeof(Bucket)))) {
    if (!buckets_) throw std::bad_alloc();
  }

  /// The id of the text in `slot`, whose hash is h: the id of an earlier
  /// slot for which `same(earlier_slot, slot)` holds, else a new one.
  template <typename Same>
  int32_t intern(uint64_t h, int32_t slot, Same same) {
    const uint64_t mixed = spread(h);
    const auto check = static_cast<uint32_t>(mixed >> 32);
    Bucket* buckets = buckets_.get();
    [[maybe_unused]] uint32_t probes = 0;
    for (auto i = static_cast<uint32_t>(mixed) & (kBuckets - 1);; i = (i + 1) & (kBuckets - 1)) {
      assert(++probes <= kBuckets && "a full table would be probed for ever");
      const Bucket b = buckets[i];
      if (b.id_plus_one == 0) {
        assert(distinct_ < MaxIds);
        const int32_t id = distinct_++;
        buckets[i] = Bucket{check, id + 1};
        first_slot_[id] = slot;
        bucket_of_[id] = static_cast<uint16_t>(i);
        return id;
      }
      const int32_t id = b.id_plus_one - 1;
      if (b.check == check && same(first_slot_[id], slot)) return id;
    }
  }

  /// Forgets every id. Only the buckets in use are emptied, so that the
  /// table, zero from calloc, is never walked whole.
  void clear() {
    for (int32_t id = 0; id < distinct_; ++id) buckets_[bucket_of_[id]] = Bucket{0, 0};
    distinct_ = 0;
  }

  /// Ids given since clear().
  int32_t size() const { return distinct_; }
  /// Buckets that hold an id: size() unless buckets are left over. A walk
  /// of the whole table, for checks.
  int32_t buckets_in_use() const {
    int32_t n = 0;
    for (const Bucket& b : std::span(buckets_.get(), kBuckets)) n += b.id_plus_one != 0;
    return n;
  }

 private:
  /// The id + 1 (0 for an empty bucket) and 32 bits of the spread hash.
  struct Bucket {
    uint32_t check;
    int32_t id_plus_one;
  };
  struct Free {
    void operator()(Bucket* b) const { std::free(b); }
  };

  /// Made zero by calloc, which costs nothing for memory fresh from the
  /// system; after that only clear() empties buckets.
  std::unique_ptr<Bucket[], Free> buckets_;
  int32_t distinct_ = 0;
  /// Per id: the slot of its first text, and its bucket (for clear()).
  int32_t first_slot_[MaxIds];
  uint16_t bucket_of_[MaxIds];
};

}  // namespace linechain
