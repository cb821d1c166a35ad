// The point store: point lines kept as they go to disk, one after another;
// ids for the points asked about, hashed on demand, through a small
// open-addressing hash table.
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

// text_hash() for texts under eight bytes, one byte at a time.
uint64_t PointStore::short_text_hash(const char* from, size_t n) {
  assert(n < 8);
  uint64_t w = 0;
  for (size_t k = 0; k < n; ++k)
    w |= static_cast<uint64_t>(static_cast<unsigned char>(from[k])) << (8 * k);
  return hash_step(n, w, 0);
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
