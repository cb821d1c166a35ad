// Duplicate block removal: the scan from each block, the compaction of the
// table, and the report.
#include <cstdio>

#include "model/model.h"

namespace linechain::model {
namespace {

int point(const Points& points, const Block& b, int m) {
  return points.number[static_cast<size_t>(b.nstart + m)];
}

// Forward comparison: the positions m at which point m of block i equals
// point m of block j.
int forward_matches(const Points& points, const Block& i, const Block& j) {
  int count = 0;
  for (int m = 0; m < i.ndata; ++m) count += point(points, i, m) == point(points, j, m);
  return count;
}

// Reverse comparison: the positions m at which point ndata - 1 - m of block i
// equals point m of block j.
int reverse_matches(const Points& points, const Block& i, const Block& j) {
  int count = 0;
  for (int m = 0; m < i.ndata; ++m)
    count += point(points, i, i.ndata - 1 - m) == point(points, j, m);
  return count;
}

// " %3d<-%3d  " per dropped block, a line end after every 10th entry and one
// after the last.
std::string report(const std::vector<int>& dupof, int dropped) {
  std::string text = "Tautological data deleted (" + std::to_string(dropped) + ")\n";
  int entries = 0;
  for (size_t b = 0; b < dupof.size(); ++b) {
    if (dupof[b] < 0) continue;
    char entry[32];
    std::snprintf(entry, sizeof entry, " %3d<-%3d  ", static_cast<int>(b), dupof[b]);
    text += entry;
    if (++entries % 10 == 0) text += '\n';
  }
  return text + '\n';
}

}  // namespace

// The scan for each block i but the last, marked or not, walks the later
// blocks j in order. It stops at a marked j and at a j of another size;
// otherwise j is marked as a repeat of i, and the scan stops, when all its
// points match i's forwards or all match backwards. Block 0 is never marked,
// so a block always stays and the guard against an empty table never fires.
Duplicates remove_duplicates(const Points& points, const std::vector<Block>& blocks) {
  int ntotal = static_cast<int>(blocks.size());
  Duplicates d;
  d.dupof.assign(blocks.size(), -1);
  auto marked = [&](int b) { return d.dupof[static_cast<size_t>(b)] >= 0; };
  for (int i = 0; i + 1 < ntotal; ++i) {
    const Block& a = blocks[static_cast<size_t>(i)];
    for (int j = i + 1; j < ntotal; ++j) {
      const Block& b = blocks[static_cast<size_t>(j)];
      if (marked(j) || b.ndata != a.ndata) break;
      if (forward_matches(points, a, b) == b.ndata || reverse_matches(points, a, b) == b.ndata) {
        d.dupof[static_cast<size_t>(j)] = i;
        break;
      }
    }
  }
  // Compaction: the blocks not marked move to the front, in their order.
  d.left.reserve(blocks.size());
  for (int b = 0; b < ntotal; ++b)
    if (!marked(b)) d.left.push_back(blocks[static_cast<size_t>(b)]);
  int dropped = ntotal - static_cast<int>(d.left.size());
  if (dropped > 0) d.report = report(d.dupof, dropped);
  return d;
}

}  // namespace linechain::model
