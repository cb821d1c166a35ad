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
namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Sixteen bytes (two words, w first) into the hash h: one add, one
// multiply by an odd number and one xor, so that h changes whenever either
// word does.
inline uint64_t hash_step(uint64_t h, uint64_t w, uint64_t v) { return ((h + w) * kMultiplier) ^ v; }

// Copies the n bytes at `from` to `to` and hashes them on the way, every byte
// counted (NUL bytes included), sixteen bytes a step. The copy may store up
// to 16 bytes past `to + n`; nothing past `from + n` is read, as the last
// sixteen (or eight) bytes are loaded whole even where they overlap the
// words before. Texts under eight bytes go byte by byte.
uint64_t copy_and_hash(char* to, const char* from, size_t n) {
  uint64_t h = n;
  if (n > 16) {
    for (size_t i = 0; i + 16 < n; i += 16) {
      uint64_t w = load_word(from + i), v = load_word(from + i + 8);
      store_word(to + i, w);
      store_word(to + i + 8, v);
      h = hash_step(h, w, v);
    }
    uint64_t w = load_word(from + n - 16), v = load_word(from + n - 8);
    store_word(to + n - 16, w);
    store_word(to + n - 8, v);
    h = hash_step(h, w, v);
  } else if (n >= 8) {
    uint64_t w = load_word(from), v = load_word(from + n - 8);
    store_word(to, w);
    store_word(to + n - 8, v);
    h = hash_step(h, w, v);
  } else {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) {
      to[i] = from[i];
      w |= static_cast<uint64_t>(static_cast<unsigned char>(from[i])) << (8 * i);
    }
    h = hash_step(h, w, 0);
  }
  return h;
}

// Spreads every bit of a point's hash over all bits, for a bucket index.
uint64_t spread(uint64_t h) {
  h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

}  // namespace

// Compared a word at a time.
bool PointStore::same_body(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) return std::memcmp(a.data(), b.data(), n) == 0;
  for (size_t i = 0; i + 8 < n; i += 8)
    if (load_word(a.data() + i) != load_word(b.data() + i)) return false;
  return load_word(a.data() + n - 8) == load_word(b.data() + n - 8);
}

void PointStore::Free::operator()(Bucket* b) const { std::free(b); }

PointStore::PointStore()
    : buckets_(static_cast<Bucket*>(std::calloc(kBuckets, sizeof(Bucket)))) {
  if (!buckets_) throw std::bad_alloc();
  start_[0] = 0;
}

PointStore::~PointStore() = default;

void PointStore::clear() {
  for (int id = 0; id < distinct_; ++id) buckets_[bucket_of_[id]] = Bucket{0, 0};
  size_ = 0;
  distinct_ = 0;
}

PointId PointStore::intern(int slot) {
  assert(slot >= 0 && slot < size_);
  const uint64_t h = spread(hash_[slot]);
  const uint32_t check = static_cast<uint32_t>(h >> 32);
  Bucket* buckets = buckets_.get();
  for (uint32_t i = static_cast<uint32_t>(h) & (kBuckets - 1);; i = (i + 1) & (kBuckets - 1)) {
    Bucket b = buckets[i];
    if (b.id_plus_one == 0) {
      PointId id = distinct_++;
      buckets[i] = Bucket{check, id + 1};
      first_slot_[id] = slot;
      bucket_of_[id] = static_cast<uint16_t>(i);
      return id;
    }
    PointId id = b.id_plus_one - 1;
    if (b.check == check && same(first_slot_[id], slot)) return id;
  }
}

void PointStore::add(std::string_view line) {
  assert(size_ < kMaxPoints && line.size() <= static_cast<size_t>(kMaxPointLine));
  assert(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
  const int slot = size_;
  const size_t n = line.size() - 1;  // the body
  const uint32_t start = start_[slot];
  char* to = disk_ + start;
  hash_[slot] = copy_and_hash(to, line.data(), n);
  std::memcpy(to + n, kLineEnd, kLineEndOnDisk);
  start_[slot + 1] = start + static_cast<uint32_t>(n + kLineEndOnDisk);
  size_ = slot + 1;
}

}  // namespace linechain
