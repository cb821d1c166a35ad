// Chain building: pass after pass, a chain grows from the lowest-numbered
// block left and is written as one track.
#include <algorithm>
#include <numeric>

#include "model/model.h"

namespace linechain::model {
namespace {

/// One pass's view of the table and of the point store as chain building
/// changes it: a reversed block's points stay reversed in `at`, where slot s
/// holds the point read into slot at[s].
struct Pass {
  const Points& points;
  std::vector<int>& at;
  const std::vector<Block>& table;
  std::vector<int> flag;   // 1 = in the chain
  std::vector<int> order;  // the chain's blocks, first to last
  int head = 0, tail = 0;  // the numbers of the chain's first and last point

  int first(int k) const { return number(block(k).nstart); }
  int last(int k) const { return number(block(k).nstart + block(k).ndata - 1); }
  const Block& block(int k) const { return table[static_cast<size_t>(k)]; }
  int number(int slot) const { return points.number[static_cast<size_t>(at[static_cast<size_t>(slot)])]; }
  // The points of block k in reverse order, the block keeping its slots.
  void reverse(int k) {
    auto from = at.begin() + block(k).nstart;
    std::reverse(from, from + block(k).ndata);
  }
};

// One attempt: walks the free blocks k in table order and carries out on the
// first one that passes any test the first test that passes: tail = first
// point of k (append), head = last point of k (prepend), head = first point
// of k (reverse, prepend), tail = last point of k (reverse, append). Returns
// whether a block was taken.
bool attempt(Pass& p) {
  for (int k = 0; k < static_cast<int>(p.table.size()); ++k) {
    if (p.flag[static_cast<size_t>(k)] != 0) continue;
    if (p.tail == p.first(k)) {
      p.tail = p.last(k);
      p.order.push_back(k);
    } else if (p.head == p.last(k)) {
      p.head = p.first(k);
      p.order.insert(p.order.begin(), k);
    } else if (p.head == p.first(k)) {
      p.reverse(k);
      p.head = p.first(k);
      p.order.insert(p.order.begin(), k);
    } else if (p.tail == p.last(k)) {
      p.reverse(k);
      p.tail = p.last(k);
      p.order.push_back(k);
    } else {
      continue;
    }
    p.flag[static_cast<size_t>(k)] = 1;
    return true;
  }
  return false;
}

std::string track_header(std::string_view base, int number) {
  std::string header = "\nH ";
  header += base;
  return header + "(" + std::to_string(number) + ")\n\nH  Latitude     Longitude\n";
}

}  // namespace

// Each pass prints "%d REMAIN BLOCK:%d\n" (tracks so far, blocks left),
// writes the next track header, seeds the chain with block 0 and makes
// nblock - 1 attempts, writes the chain's blocks front to back, and keeps the
// blocks not taken, in their order, for the next pass. Blocks without points
// have no end point to compare: they take no part, as the program leaves
// them out before the first pass.
Tracks build_chains(const Points& points, const std::vector<Block>& blocks, std::string_view base) {
  std::vector<Block> table;
  for (const Block& b : blocks)
    if (b.ndata > 0) table.push_back(b);
  std::vector<int> at(points.number.size());
  std::iota(at.begin(), at.end(), 0);
  Tracks out;
  int tracks = 0;
  while (!table.empty()) {
    int nblock = static_cast<int>(table.size());
    out.console += std::to_string(tracks) + " REMAIN BLOCK:" + std::to_string(nblock) + "\n";
    out.track += track_header(base, ++tracks);
    Pass p{points, at, table, std::vector<int>(table.size(), 0), {0}};
    p.flag[0] = 1;
    p.head = p.first(0);
    p.tail = p.last(0);
    // An attempt that takes nothing changes nothing, so the attempts after
    // it would take nothing either.
    for (int a = 1; a < nblock && attempt(p); ++a) {
    }
    for (int k : p.order) {
      const Block& b = p.block(k);
      for (int m = 0; m < b.ndata; ++m)
        out.track += points.text[static_cast<size_t>(at[static_cast<size_t>(b.nstart + m)])];
    }
    std::vector<Block> free;
    for (int k = 0; k < nblock; ++k)
      if (p.flag[static_cast<size_t>(k)] == 0) free.push_back(p.block(k));
    table = std::move(free);
  }
  return out;
}

}  // namespace linechain::model
