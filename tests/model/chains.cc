// Chain building: pass after pass, a chain grows from the lowest-numbered
// block left and is written as one track.
#include <algorithm>
#include <numeric>

#include "model/model.h"

namespace linechain::model {
namespace {

/// An entry of the table: a block and the numbers of its first and last
/// point as they now stand.
struct Entry {
  Block block;
  int first = 0, last = 0;
};

/// Chain building's state for one data file.
struct Chaining {
  /// The point store as chain building changes it: slot s holds the point
  /// read into slot at[s]. A reversed block's points stay reversed.
  std::vector<int> at;
  /// The blocks in play, in table order.
  std::vector<Entry> table;
  /// Per entry of the table: 1 = in the current chain, 0 = free.
  std::vector<int> flag;
  /// The current chain's blocks, first to last.
  std::vector<int> order;
  /// The numbers of the chain's first and last point.
  int head = 0, tail = 0;

  // The points of entry k in reverse order, the block keeping its slots.
  void reverse(size_t k) {
    auto from = at.begin() + table[k].block.nstart;
    std::reverse(from, from + table[k].block.ndata);
    std::swap(table[k].first, table[k].last);
  }
};

// One attempt: walks the free blocks k in table order and carries out on the
// first one that passes any test the first test that passes: tail = first
// point of k (append), head = last point of k (prepend), head = first point
// of k (reverse, prepend), tail = last point of k (reverse, append). Returns
// whether a block was taken.
bool attempt(Chaining& c) {
  for (size_t k = 0; k < c.table.size(); ++k) {
    if (c.flag[k] != 0) continue;
    const Entry& e = c.table[k];
    int taken = static_cast<int>(k);
    if (c.tail == e.first) {
      c.tail = e.last;
      c.order.push_back(taken);
    } else if (c.head == e.last) {
      c.head = e.first;
      c.order.insert(c.order.begin(), taken);
    } else if (c.head == e.first) {
      c.reverse(k);
      c.head = e.first;
      c.order.insert(c.order.begin(), taken);
    } else if (c.tail == e.last) {
      c.reverse(k);
      c.tail = e.last;
      c.order.push_back(taken);
    } else {
      continue;
    }
    c.flag[k] = 1;
    return true;
  }
  return false;
}

}  // namespace

// Each pass prints "%d REMAIN BLOCK:%d\n" (tracks so far, blocks left),
// writes the track header "\nH %s(%d)\n\nH  Latitude     Longitude\n",
// seeds the chain with block 0 and makes nblock - 1 attempts, writes the
// chain's blocks front to back, and keeps the blocks not taken, in their
// order, for the next pass. Blocks without points have no end point to
// compare: they take no part, as the program leaves them out before the
// first pass.
Tracks build_chains(const Points& points, const std::vector<Block>& blocks, std::string_view base) {
  Chaining c{std::vector<int>(points.number.size()), {}, {}, {}};
  std::iota(c.at.begin(), c.at.end(), 0);
  auto number = [&](int slot) { return points.number[static_cast<size_t>(slot)]; };
  for (const Block& b : blocks)
    if (b.ndata > 0) c.table.push_back({b, number(b.nstart), number(b.nstart + b.ndata - 1)});
  Tracks out;
  int tracks = 0;
  while (!c.table.empty()) {
    size_t nblock = c.table.size();
    out.console.append(std::to_string(tracks)).append(" REMAIN BLOCK:");
    out.console.append(std::to_string(nblock)).append("\n");
    out.track.append("\nH ").append(base).append("(").append(std::to_string(++tracks));
    out.track.append(")\n\nH  Latitude     Longitude\n");
    c.flag.assign(nblock, 0);
    c.order.assign(1, 0);
    c.flag[0] = 1;
    c.head = c.table[0].first;
    c.tail = c.table[0].last;
    // An attempt that takes nothing changes nothing, so the attempts after
    // it would take nothing either.
    for (size_t a = 1; a < nblock && attempt(c); ++a) {
    }
    for (int k : c.order) {
      const Block& b = c.table[static_cast<size_t>(k)].block;
      for (int m = 0; m < b.ndata; ++m)
        out.track.append(points.text[static_cast<size_t>(c.at[static_cast<size_t>(b.nstart + m)])]);
    }
    size_t left = 0;
    for (size_t k = 0; k < nblock; ++k)
      if (c.flag[k] == 0) c.table[left++] = c.table[k];
    c.table.resize(left);
  }
  return out;
}

}  // namespace linechain::model
