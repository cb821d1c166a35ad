// The point store: point lines kept whole in fixed slots, each given the id of
// its text through a small open-addressing hash table.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "blocks/blocks.h"
#include "text/words.h"

namespace linechain {
namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Copies the line into its slot and hashes it on the way, every byte counted
// (line end and NUL bytes included), sixteen bytes a step in two lanes: one
// add and one multiply by an odd number a word, so two texts of one length
// that differ anywhere in a lane before its last word never hash alike in
// it. The last sixteen (or eight) bytes are moved whole even where they
// overlap the words before, so nothing past the line is read or written;
// lines under eight bytes go byte by byte.
uint64_t copy_and_hash(char* to, const char* from, size_t n) {
  uint64_t h = (n + 1) * kMultiplier, g = n;
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) {
      uint64_t w = load_word(from + i), v = load_word(from + i + 8);
      store_word(to + i, w);
      store_word(to + i + 8, v);
      h = (h + w) * kMultiplier;
      g = (g + v) * kMultiplier;
    }
    uint64_t w = load_word(from + n - 16), v = load_word(from + n - 8);
    store_word(to + n - 16, w);
    store_word(to + n - 8, v);
    h = (h + w) * kMultiplier;
    g = (g + v) * kMultiplier;
  } else if (n >= 8) {
    uint64_t w = load_word(from), v = load_word(from + n - 8);
    store_word(to, w);
    store_word(to + n - 8, v);
    h = (h + w) * kMultiplier;
    g = (g + v) * kMultiplier;
  } else {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) {
      to[i] = from[i];
      w |= static_cast<uint64_t>(static_cast<unsigned char>(from[i])) << (8 * i);
    }
    h = (h + w) * kMultiplier;
  }
  // Every bit of the result depends on every bit of both lanes.
  h ^= g + (h >> 32);
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

// True when slots a and b hold the same n bytes, compared a word at a time.
bool same_text(const char* a, const char* b, size_t n) {
  if (n < 8) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i + 8 < n; i += 8)
    if (load_word(a + i) != load_word(b + i)) return false;
  return load_word(a + n - 8) == load_word(b + n - 8);
}

}  // namespace

void PointStore::Free::operator()(Bucket* b) const { std::free(b); }

PointStore::PointStore()
    : buckets_(static_cast<Bucket*>(std::calloc(kBuckets, sizeof(Bucket)))) {
  if (!buckets_) throw std::bad_alloc();
}

PointStore::~PointStore() = default;

void PointStore::clear() {
  for (int id = 0; id < distinct_; ++id) buckets_[bucket_of_[id]] = Bucket{0, 0};
  size_ = 0;
  distinct_ = 0;
}

// Defined before its one caller, so that it is compiled into it.
inline PointId PointStore::intern(int slot, uint64_t h) {
  const uint32_t check = static_cast<uint32_t>(h >> 32);
  const size_t n = len_[slot];
  for (uint32_t i = static_cast<uint32_t>(h) & (kBuckets - 1);; i = (i + 1) & (kBuckets - 1)) {
    Bucket b = buckets_[i];
    if (b.id_plus_one == 0) {
      PointId id = distinct_++;
      buckets_[i] = Bucket{check, id + 1};
      first_slot_[id] = slot;
      bucket_of_[id] = static_cast<uint16_t>(i);
      return id;
    }
    PointId id = b.id_plus_one - 1;
    int first = first_slot_[id];
    if (b.check == check && len_[first] == n && same_text(slots_[first], slots_[slot], n))
      return id;
  }
}

void PointStore::add(std::string_view line) {
  assert(size_ < kMaxPoints && line.size() <= static_cast<size_t>(kMaxPointLine));
  assert(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
  int slot = size_++;
  size_t n = line.size();
  uint64_t h = copy_and_hash(slots_[slot], line.data(), n);
  slots_[slot][n] = '\0';
  len_[slot] = static_cast<uint8_t>(n);
  id_[slot] = intern(slot, h);
}

}  // namespace linechain
