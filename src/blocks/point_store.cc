// The point store: point lines kept as they go to disk, one after another,
// each with a hash of its text; ids for the points asked about through a
// small open-addressing hash table.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "blocks/blocks.h"
#include "text/words.h"

namespace linechain {

// Compared a word at a time.
bool PointStore::same_body(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) return std::memcmp(a.data(), b.data(), n) == 0;
  for (size_t i = 0; i + 8 < n; i += 8)
    if (load_word(a.data() + i) != load_word(b.data() + i)) return false;
  return load_word(a.data() + n - 8) == load_word(b.data() + n - 8);
}

// copy_and_hash() for any length: whole steps while more than 16 bytes are
// left, then the last 1 to 16 bytes, loaded as the last 16 or 8 of the text.
uint64_t PointStore::copy_and_hash_any(char* to, const char* from, size_t n) {
  uint64_t h = n;
  if (n < 8) {
    uint64_t w = 0;
    for (size_t k = 0; k < n; ++k) {
      to[k] = from[k];
      w |= static_cast<uint64_t>(static_cast<unsigned char>(from[k])) << (8 * k);
    }
    return hash_step(h, w, 0);
  }
  auto step = [&](size_t i) {
    const uint64_t w = load_word(from + i), v = load_word(from + i + 8);
    store_word(to + i, w);
    store_word(to + i + 8, v);
    h = hash_step(h, w, v);
  };
  auto last_step = [&](size_t i) {
    const size_t left = n - i;
    const uint64_t last = load_word(from + n - 8);
    if (left > 8) {
      const uint64_t w = load_word(from + i);
      store_word(to + i, w);
      store_word(to + n - 8, last);
      return hash_step(h, w, without_first(last, 16 - left));
    }
    store_word(to + n - 8, last);
    return hash_step(h, without_first(last, 8 - left), 0);
  };
  // Written out: a body has at most kMaxPointLine - 1 bytes, four steps and
  // the last.
  static_assert(kMaxPointLine - 1 <= 80);
  assert(n <= 80);
  if (n <= 16) return last_step(0);
  step(0);
  if (n <= 32) return last_step(16);
  step(16);
  if (n <= 48) return last_step(32);
  step(32);
  if (n <= 64) return last_step(48);
  step(48);
  return last_step(64);
}

void PointStore::Free::operator()(Bucket* b) const { std::free(b); }

PointStore::PointStore() : buckets_(static_cast<Bucket*>(std::calloc(kBuckets, sizeof(Bucket)))) {
  if (!buckets_) throw std::bad_alloc();
  start_[0] = 0;
}

PointStore::~PointStore() = default;

void PointStore::clear() {
  for (int id = 0; id < distinct_; ++id) buckets_[bucket_of_[id]] = Bucket{0, 0};
  size_ = 0;
  distinct_ = 0;
}

}  // namespace linechain
