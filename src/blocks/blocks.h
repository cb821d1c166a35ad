// Shared types of the converter: the fixed capacities, the point store that
// holds one data file's point lines, and the block table that cuts them into
// pieces of line.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "blocks/hashing.h"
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
/// (the ends of blocks) are hashed, on demand, and given ids (hashing.h).
class PointStore {
 public:
  PointStore() { start_[0] = 0; }
  PointStore(const PointStore&) = delete;
  PointStore& operator=(const PointStore&) = delete;

  /// Forgets every point and every id; called before each data file.
  void clear() {
    ids_.clear();
    size_ = 0;
  }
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
    return ids_.intern(hash(slot) & hash_bits_, slot,
                       [this](int first, int s) { return same(first, s); });
  }

  /// Buckets of the id table in use: as many as the current file's ids
  /// unless earlier files left some. Walks the whole table; for tests.
  int buckets_in_use() const { return ids_.buckets_in_use(); }
  /// Keeps only the given bits of every hash intern() looks up, so that
  /// tests can make distinct texts collide (0: all of them) and run the
  /// table's probe through every text it passes.
  void keep_hash_bits_for_testing(uint64_t bits) { hash_bits_ = bits; }

 private:
  static constexpr size_t kLineEndOnDisk = sizeof kLineEnd;
  /// The line end's bytes and two zeros, stored as one 32-bit word: an
  /// immediate the store instruction holds. The zeros past the line end
  /// are overwritten by the next point or fall in the store's spare bytes.
  static constexpr uint32_t kLineEndWord =
      std::bit_cast<uint32_t>(std::array<char, 4>{kLineEnd[0], kLineEnd[1], 0, 0});
  static void store_word4(char* p, uint32_t w) { std::memcpy(p, &w, 4); }

  int size_ = 0;
  /// The points as on disk: point s is disk_[start_[s], start_[s + 1]). A
  /// point takes at most kSlotSize bytes there (a body of kMaxPointLine - 1
  /// bytes and CR LF); the spare bytes after the last take the two zeros
  /// that its line end's word store leaves past it.
  char disk_[kMaxPoints * kSlotSize + 16];
  uint32_t start_[kMaxPoints + 1];
  /// The ids of the points asked about.
  IdTable<kMaxPoints> ids_;
  uint64_t hash_bits_ = ~uint64_t{0};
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
