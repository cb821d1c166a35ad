// Duplicate block removal: a block that repeats an earlier one point for
// point, forwards or backwards, is dropped when the earlier block's scan
// reaches it.
#pragma once

#include <cstdint>

#include "blocks/blocks.h"
#include "status.h"
#include "text/text_writer.h"

namespace linechain {

/// The duplicate scan's working tables, kept with the run's other tables
/// rather than on the stack. Each block gets a fingerprint of its size and
/// the ids of its first and last points, and one with the two swapped; the
/// scan looks up blocks by fingerprint.
struct DuplicateScan {
  uint64_t forward[kMaxBlocks];
  uint64_t backward[kMaxBlocks];
  /// The first block after b that has another size, or ntotal.
  int32_t size_end[kMaxBlocks];
  /// Blocks that share a forward fingerprint, linked in increasing order
  /// and ended by kNoBlock.
  int32_t next_same[kMaxBlocks];
  /// Open-addressing hash table of the distinct forward fingerprints;
  /// `lowest` is the first block of each one's list not yet passed by the
  /// scans (kNoBlock when all are), kUnused for an empty bucket.
  /// Buckets in use for the current file: a power of two, more than twice
  /// the blocks, so the first `mask + 1` entries are all a file clears.
  static constexpr int kBuckets = 2048;
  static_assert(kBuckets > 2 * kMaxBlocks);
  int32_t mask = 0;
  static constexpr int32_t kUnused = -1;
  uint64_t key[kBuckets];
  int32_t lowest[kBuckets];
  /// Marked blocks, one bit each.
  uint64_t marked[(kMaxBlocks + 63) / 64];
};

/// Marks duplicates in `flag` and `dupof` (numbers of the table as read),
/// compacts the table, reports what was dropped on the console and sets
/// `nblock` and `ntotal` to the blocks left. Fails only if no block would be
/// left, which the scan rules never allow. The blocks' ends have their ids
/// (name_block_ends()).
Status remove_duplicates(const PointStore& store, BlockTable& table, DuplicateScan& scan,
                         TextWriter& console);

}  // namespace linechain
