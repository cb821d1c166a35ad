// Chain building without walking every free block on every attempt.
//
// An attempt takes the lowest-numbered free block that passes any of the four
// tests (tail = its first point, head = its last point, head = its first
// point, tail = its last point), and on that block the first test in this
// order that passes. Only blocks whose first or last point is the head or the
// tail can pass, so lists of the blocks that start and that end at each point
// id, in table order, give the candidates; the lowest free entry of the four
// lists in question is the block the attempt takes. Taken blocks are skipped
// lazily: each block is passed over at most once per list and data file.
//
// A block reversed to fit is written backwards. It leaves the table in the same
// pass, so no later pass sees it again.
#include "merge/chain.h"

#include <cassert>

#include "track/track_writer.h"

namespace linechain {
namespace {

/// What chain building works on for one data file: the store, the table,
/// its working tables and the current chain.
struct Chains {
  const PointStore& store;
  BlockTable& table;
  ChainTables& w;
  int lo = 0, hi = 0;
  PointId head = 0, tail = 0;

  PointId first(int b) const { return table.first_id[b]; }
  PointId last(int b) const { return table.last_id[b]; }
};

// Lists every block under the id end_of(b). The lists of all end point ids
// start empty, as the head and tail of a chain are looked up in both indexes;
// the work follows the blocks, not the points.
template <typename EndOf>
void build_index(EndIndex& index, const Chains& ch, int nblock, EndOf end_of) {
  for (int b = 0; b < nblock; ++b) index.first[ch.first(b)] = index.first[ch.last(b)] = kNoBlock;
  for (int b = nblock - 1; b >= 0; --b) {  // from the back, so each list is in table order
    PointId p = end_of(b);
    index.next[b] = index.first[p];
    index.first[p] = b;
  }
}

// The lowest-numbered free block listed under id p, or kNoBlock. Taken
// blocks stay taken for the rest of the file, so they leave the list.
int lowest_free(EndIndex& index, const BlockTable& table, PointId p) {
  int32_t& b = index.first[p];
  while (b != kNoBlock && table.flag[b] != 0) b = index.next[b];
  return b;
}

int next_block(Chains& ch) {
  int k = lowest_free(ch.w.starts, ch.table, ch.tail);
  int c = lowest_free(ch.w.ends, ch.table, ch.head);
  if (c < k) k = c;
  c = lowest_free(ch.w.starts, ch.table, ch.head);
  if (c < k) k = c;
  c = lowest_free(ch.w.ends, ch.table, ch.tail);
  return c < k ? c : k;
}

// Carries out on block k the first of the four tests that passes.
void attach(Chains& ch, int k) {
  // Blocks without points left the table before the passes; a chain holds
  // each block once, so it grows at most kMaxBlocks - 1 places either way.
  assert(ch.table.ndata[k] > 0 && ch.table.flag[k] == 0);
  assert(ch.lo > 0 && ch.hi < 2 * kMaxBlocks);
  ch.table.flag[k] = 1;
  if (ch.first(k) == ch.tail) {
    ch.tail = ch.last(k);
    ch.w.order[ch.hi++] = k;
  } else if (ch.last(k) == ch.head) {
    ch.head = ch.first(k);
    ch.w.order[--ch.lo] = k;
  } else if (ch.first(k) == ch.head) {
    ch.w.reversed[k] = true;
    ch.head = ch.last(k);
    ch.w.order[--ch.lo] = k;
  } else {
    ch.w.reversed[k] = true;
    ch.tail = ch.first(k);
    ch.w.order[ch.hi++] = k;
  }
}

void grow(Chains& ch, int seed, int nblock) {
  ch.lo = ch.hi = kMaxBlocks;
  ch.w.order[ch.hi++] = seed;
  ch.table.flag[seed] = 1;
  ch.head = ch.first(seed);
  ch.tail = ch.last(seed);
  for (int attempt = 1; attempt < nblock; ++attempt) {
    int k = next_block(ch);
    if (k == kNoBlock) break;  // the remaining attempts find nothing either
    attach(ch, k);
  }
}

void write_chain(const Chains& ch, TextWriter& track) {
  for (int e = ch.lo; e < ch.hi; ++e) {
    int b = ch.w.order[e], start = ch.table.nstart[b], n = ch.table.ndata[b];
    if (ch.w.reversed[b]) {
      write_point_lines_backwards(track, ch.store, start, n);
    } else {
      write_point_lines(track, ch.store, start, n);
    }
  }
}

/// The line that opens each track on the console: the track count, the
/// label, the blocks left and a line end.
constexpr auto kRemainLabel = encoded(" REMAIN BLOCK:");
constexpr auto kRemainEnd = encoded("\n");
constexpr size_t kRemainLineMost =
    TextWriter::kMostDecimal + kRemainLabel.size + TextWriter::kMostDecimal + kRemainEnd.size;

Status run_passes(Chains& ch, std::string_view base, TextWriter& track, TextWriter& console) {
  BlockTable& t = ch.table;
  const TrackHeaders headers(base);
  int32_t tracks = 0, seed = 0;
  while (t.nblock > 0) {
    while (t.flag[seed] != 0) ++seed;  // the lowest-numbered block left
    TextWriter::InPlace<kRemainLineMost> line(console);
    line << tracks << kRemainLabel << t.nblock << kRemainEnd;
    line.done();
    headers.write(track, ++tracks);
    grow(ch, seed, t.nblock);
    int32_t ncount = ch.hi - ch.lo;
    if (ncount == 0) return Status::Failed("ncount=0 ERROR\n");
    write_chain(ch, track);
    if (track.failed()) return Status::OK();  // the driver reports it when closing
    t.nblock -= ncount;
  }
  return Status::OK();
}

// Blocks without points have no end to join: they leave the table, the
// order of the others kept.
void drop_empty_blocks(BlockTable& table) {
  table.nblock = table.ntotal =
      table.compact(table.nblock, [&](int b) { return table.ndata[b] != 0; });
}

}  // namespace

Status build_chains(const PointStore& store, BlockTable& table, ChainTables& tables,
                    std::string_view base, TextWriter& track, TextWriter& console) {
  drop_empty_blocks(table);
  Chains ch{store, table, tables};
  int n = table.nblock;
  for (int b = 0; b < n; ++b) {
    table.flag[b] = 0;
    tables.reversed[b] = false;
  }
  build_index(ch.w.starts, ch, n, [&](int b) { return ch.first(b); });
  build_index(ch.w.ends, ch, n, [&](int b) { return ch.last(b); });
  return run_passes(ch, base, track, console);
}

}  // namespace linechain
