// Shared types of the converter: the fixed capacities, the point store that
// holds one data file's point lines, and the block table that cuts them into
// pieces of line.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "text/line_end.h"
#include "text/words.h"

namespace linechain {

/// Lines at the top of every data file that are read and ignored.
inline constexpr int kSkippedLines = 10;
/// Point slots in the point store.
inline constexpr int kMaxPoints = 4685;
/// Bytes of one point slot: a point line of at most 79 characters (its line
/// end included) and a terminator; on disk, where its line end takes two
/// bytes, the same 80.
inline constexpr int kSlotSize = 80;
inline constexpr int kMaxPointLine = kSlotSize - 1;
/// Blocks the block table holds.
inline constexpr int kMaxBlocks = 650;
/// A block number past every block: no block at all.
inline constexpr int32_t kNoBlock = kMaxBlocks;

/// Integer name of a distinct point text within one data file, given to the
/// points that end blocks: two such points are equal exactly when their ids
/// are equal.
using PointId = int32_t;
/// The id of no point: the ends of a block without points.
inline constexpr PointId kNoPoint = -1;

/// The point lines of the current data file in file order. Each is kept as
/// it goes to disk: its body (the line without its line end, NUL bytes and
/// all) and the line end CR LF, one after another, so that a block's points
/// are written with one copy. Only the points that must be told apart often
/// (the ends of blocks) are hashed, on demand, and given ids.
class PointStore {
 public:
  PointStore();
  ~PointStore();
  PointStore(const PointStore&) = delete;
  PointStore& operator=(const PointStore&) = delete;

  /// Forgets every point; called before each data file.
  void clear();
  /// Appends a point line as the reader cuts it: at most kMaxPointLine bytes
  /// ending in its line end, a single LF, with no other LF. Invariant:
  /// size() < kMaxPoints before the call.
  void add(std::string_view line) {
    Appender points(*this);
    points.add(line);
    points.finish();
  }
  /// Appends point lines one after another, the store's end kept in
  /// registers: the reader's loop runs once per point line. The store counts
  /// the points only once finish() is called; meanwhile size() here is the
  /// store's size.
  class Appender {
   public:
    explicit Appender(PointStore& store)
        : store_(store),
          slot_(static_cast<size_t>(store.size_)),
          start_(store.start_[store.size_]) {}
    int size() const { return static_cast<int>(slot_); }
    /// As PointStore::add. Inline: it runs for every point.
    void add(std::string_view line) {
      assert(slot_ < size_t{kMaxPoints} && line.size() <= static_cast<size_t>(kMaxPointLine));
      assert(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
      const size_t n = line.size() - 1;  // the body
      char* to = store_.disk_ + start_;
      static_assert(kMaxPointLine - 1 <= kShortCopyMost);
      copy_short(to, line.data(), n);
      store_word4(to + n, kLineEndWord);
      start_ += static_cast<uint32_t>(n + kLineEndOnDisk);
      store_.start_[++slot_] = start_;
    }
    void finish() { store_.size_ = static_cast<int>(slot_); }

   private:
    PointStore& store_;
    /// Unsigned and of the pointer's width, so that indexing needs no sign
    /// extension in the loop.
    size_t slot_;
    uint32_t start_;
  };

  int size() const { return size_; }
  /// The point's line without its line end.
  std::string_view body(int slot) const {
    return {disk_ + start_[slot], start_[slot + 1] - start_[slot] - kLineEndOnDisk};
  }
  /// The points slot to slot + count - 1 as they go to disk.
  std::string_view on_disk(int slot, int count) const {
    return {disk_ + start_[slot], start_[slot + count] - start_[slot]};
  }
  /// Point s's line as on disk is [line_start(s), line_start(s + 1)) of
  /// disk_bytes(): for walks where the compiler cannot keep on_disk()'s
  /// loads out of a loop that writes bytes.
  const char* disk_bytes() const { return disk_; }
  uint32_t line_start(int slot) const { return start_[slot]; }
  /// Equal hashes for equal texts; unequal hashes for unequal texts but for
  /// rare collisions. Taken from the text on every call: the store keeps no
  /// hashes, as most points are never asked about.
  uint64_t hash(int slot) const {
    assert(slot >= 0 && slot < size_);
    const std::string_view b = body(slot);
    return text_hash(b.data(), b.size());
  }
  /// True when the two points' texts are equal, byte for byte.
  bool same(int a, int b) const { return same_body(body(a), body(b)); }
  /// The id of the point's text: the same for every point of that text.
  /// Inline: it runs for both ends of every block (name_block_ends()).
  PointId intern(int slot) {
    assert(slot >= 0 && slot < size_);
    const uint64_t h = spread(hash(slot));
    const auto check = static_cast<uint32_t>(h >> 32);
    Bucket* buckets = buckets_.get();
    for (auto i = static_cast<uint32_t>(h) & (kBuckets - 1);; i = (i + 1) & (kBuckets - 1)) {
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

 private:
  static constexpr size_t kLineEndOnDisk = sizeof kLineEnd;
  /// The line end's bytes and two zeros, stored as one 32-bit word: an
  /// immediate the store instruction holds. The zeros past the line end
  /// are overwritten by the next point or fall in the store's spare bytes.
  static constexpr uint32_t kLineEndWord =
      std::bit_cast<uint32_t>(std::array<char, 4>{kLineEnd[0], kLineEnd[1], 0, 0});
  static void store_word4(char* p, uint32_t w) { std::memcpy(p, &w, 4); }
  /// A bucket of the hash table that finds the id of a text: the id + 1 (0
  /// for an empty bucket) and 32 bits of the text's hash, so that a probe
  /// rarely compares texts and reads one cache line.
  struct Bucket {
    uint32_t check;
    int32_t id_plus_one;
  };
  static constexpr int kBucketBits = 14;
  static constexpr int kBuckets = 1 << kBucketBits;
  static_assert(kBuckets > 3 * kMaxPoints, "buckets stay less than a third full");
  struct Free {
    void operator()(Bucket* b) const;
  };

  static bool same_body(std::string_view a, std::string_view b);
  // Spreads every bit of a point's hash over all bits, for a bucket index.
  static uint64_t spread(uint64_t h) {
    h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
  }

  /// Odd, and a 32-bit number sign-extended, so that it fits in the multiply
  /// instruction itself instead of taking a register.
  static constexpr uint64_t kMultiplier = 0xFFFFFFFF9E3779B1ull;
  // Sixteen bytes (two words, w first) into the hash h: one add, one
  // multiply by an odd number and one xor, so that h changes whenever either
  // word does.
  static uint64_t hash_step(uint64_t h, uint64_t w, uint64_t v) {
    return ((h + w) * kMultiplier) ^ v;
  }
  // Masks that keep the last k bytes of a word (in memory order), for k
  // from 1 to 8.
  static constexpr auto kKeepLast = [] {
    struct Table {
      uint64_t mask[9];
    } t{};
    for (int k = 1; k <= 8; ++k) {
      uint64_t low = k == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * k)) - 1;
      t.mask[k] = std::endian::native == std::endian::little ? low << (8 * (8 - k)) : low;
    }
    return t;
  }();
  // Word w without its first `drop` bytes (0 to 7, hashed already): zeros
  // in their place.
  static uint64_t without_first(uint64_t w, size_t drop) {
    assert(drop < 8);
    return w & kKeepLast.mask[8 - drop];
  }
  // Hashes the n bytes at `from`, every byte once (NUL bytes included),
  // sixteen bytes a step. Nothing past `from + n` is read: the last 16 or 8
  // bytes are loaded whole, and the bytes among them that a step before has
  // hashed are masked out. (Hashed twice, once xored and then added, they
  // would cancel: points along one meridian would nearly all hash alike.)
  // Inline, as it runs for both ends of every block; texts of 17 to 32
  // bytes, the usual point lines, take the loop's two steps written out,
  // and texts under eight bytes go byte by byte in a call.
  static uint64_t text_hash(const char* from, size_t n) {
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
  static uint64_t short_text_hash(const char* from, size_t n);

  int size_ = 0;
  int distinct_ = 0;
  /// The points as on disk: point s is disk_[start_[s], start_[s + 1]). A
  /// point takes at most kSlotSize bytes there (a body of kMaxPointLine - 1
  /// bytes and CR LF); the spare bytes after the last take the two zeros
  /// that its line end's word store leaves past it.
  char disk_[kMaxPoints * kSlotSize + 16];
  uint32_t start_[kMaxPoints + 1];
  /// Per id: the slot of its first point, and its bucket (emptied again by
  /// clear(), which so touches only the buckets in use).
  int32_t first_slot_[kMaxPoints];
  uint16_t bucket_of_[kMaxPoints];
  static_assert(kBuckets <= 65536);
  /// Made zero by calloc, which costs nothing for memory fresh from the
  /// system; after that only clear() empties buckets.
  std::unique_ptr<Bucket[], Free> buckets_;
};

/// One data file's blocks: block b is the points nstart[b] to
/// nstart[b] + ndata[b] - 1 of the point store.
struct BlockTable {
  int32_t nstart[kMaxBlocks];
  int32_t ndata[kMaxBlocks];
  /// The ids of block b's first and last points (name_block_ends()), or
  /// kNoPoint for a block without points.
  PointId first_id[kMaxBlocks];
  PointId last_id[kMaxBlocks];
  /// 1 = taken (a duplicate, or already in a chain), 0 = free.
  int32_t flag[kMaxBlocks];
  /// For a block marked as a duplicate, the earlier block it repeats.
  int32_t dupof[kMaxBlocks];
  /// Blocks in play.
  int32_t nblock = 0;
  /// Blocks left after duplicate removal.
  int32_t ntotal = 0;

  /// Moves the `nstart`, `ndata` and end ids of the blocks 0 to n - 1 that
  /// `keep` accepts to the front, in their order; returns how many were
  /// kept.
  template <typename Keep>
  int32_t compact(int32_t n, Keep keep) {
    assert(n >= 0 && n <= kMaxBlocks);
    int32_t b = 0;
    while (b < n && keep(b)) ++b;  // the blocks before the first dropped stay in place
    int32_t left = b;
    for (; b < n; ++b) {
      if (!keep(b)) continue;
      nstart[left] = nstart[b];
      ndata[left] = ndata[b];
      first_id[left] = first_id[b];
      last_id[left] = last_id[b];
      ++left;
    }
    return left;
  }

  /// The slots of block b's first and last points.
  int first_slot(int b) const { return nstart[b]; }
  int last_slot(int b) const { return nstart[b] + ndata[b] - 1; }
};

/// Gives the first and last points of blocks 0 to ntotal - 1 their ids, once
/// a file's blocks are read: the duplicate scan and chain building both
/// match blocks by their ends.
inline void name_block_ends(PointStore& store, BlockTable& table) {
  for (int32_t b = 0; b < table.ntotal; ++b) {
    const bool has_points = table.ndata[b] > 0;
    table.first_id[b] = has_points ? store.intern(table.first_slot(b)) : kNoPoint;
    table.last_id[b] = has_points ? store.intern(table.last_slot(b)) : kNoPoint;
  }
}

}  // namespace linechain
