// Chain building: pass after pass, a chain grows from the lowest-numbered
// block left, greedily at both ends, and is written as one track.
#pragma once

#include <cstdint>
#include <string_view>

#include "blocks/blocks.h"
#include "status.h"
#include "text/text_writer.h"

namespace linechain {

/// Blocks by their end point ids, in table order.
struct EndIndex {
  /// The blocks listed under id p are at[offset[p]] to at[offset[p + 1] - 1].
  int32_t offset[kMaxPoints + 1];
  int32_t at[kMaxBlocks];
  /// The blocks listed under id p before at[taken_before[p]] are all taken.
  int32_t taken_before[kMaxPoints];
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
/// `base` names the tracks.
Status build_chains(const PointStore& store, BlockTable& table, ChainTables& tables,
                    std::string_view base, TextWriter& track, TextWriter& console);

}  // namespace linechain
