// Chain building: pass after pass, a chain grows from the lowest-numbered
// block left, greedily at both ends, and is written as one track.
#pragma once

#include <cstdint>
#include <string_view>

#include "blocks/blocks.h"
#include "status.h"
#include "text/text_writer.h"

namespace linechain {

/// Blocks by one of their end point ids: a list per id, in table order.
struct EndIndex {
  /// Per id that is an end of some block (first or last point), the first
  /// block of its list that is not known to be taken, or kNoBlock; the
  /// entries of other ids are not set, and no chain ever asks for them.
  int32_t first[kMaxPoints];
  /// The block after b in b's list, or kNoBlock.
  int32_t next[kMaxBlocks];
};

/// Chain building's working tables, kept with the run's other tables rather
/// than on the stack.
struct ChainTables {
  EndIndex starts, ends;
  /// The current chain, front to back: order[lo] to order[hi - 1] for the lo
  /// and hi of the pass.
  int32_t order[2 * kMaxBlocks];
  bool reversed[kMaxBlocks];
};

/// Writes every block with points into some track of `track`, one track and
/// one console line per pass. Blocks without points are left out first.
/// `base` names the tracks. The blocks' ends have their ids
/// (name_block_ends()).
Status build_chains(const PointStore& store, BlockTable& table, ChainTables& tables,
                    std::string_view base, TextWriter& track, TextWriter& console);

}  // namespace linechain
