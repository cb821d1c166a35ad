// The duplicate scan. Each block gets a fingerprint of its size and the ids
// of its first and last points, and one with the two ids swapped, as the
// block reads backwards. Block j can be a duplicate of block i only when j's
// forward fingerprint is i's forward or backward one, so the scan for i looks
// up the blocks with those fingerprints instead of walking every later block,
// and compares point by point only those that lie before the block where the
// scan stops: the first later block that is marked or of another size. Blocks
// that share their size and ends but differ elsewhere are told apart by the
// comparison, which mostly ends at their second point. The marking itself
// follows the scan rules exactly.
#include "merge/duplicates.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace linechain {
namespace {

// A fingerprint with one more value (a size or a point id) folded in.
uint64_t fold(uint64_t h, uint64_t value) { return (h ^ value) * 0x9E3779B97F4A7C15ull; }

int bucket_of(const DuplicateScan& fp, uint64_t key) {
  int s = static_cast<int>((key ^ (key >> 29)) & fp.mask);
  while (fp.lowest[s] != DuplicateScan::kUnused && fp.key[s] != key) s = (s + 1) & fp.mask;
  return s;
}

// True when block j is a duplicate of block i, forwards or backwards,
// position by position over block i's points (blocks of one size only).
bool is_duplicate(const PointStore& store, const BlockTable& table, int i, int j) {
  assert(i < j && table.ndata[i] == table.ndata[j]);
  int n = table.ndata[i], a = table.nstart[i], b = table.nstart[j];
  bool forward = true, backward = true;
  for (int m = 0; m < n && (forward || backward); ++m) {
    forward = forward && store.same(a + m, b + m);
    backward = backward && store.same(a + n - 1 - m, b + m);
  }
  return forward || backward;
}

void fingerprint(const BlockTable& table, DuplicateScan& fp) {
  int n = table.ntotal;
  for (int b = n - 1; b >= 0; --b)
    fp.size_end[b] = b + 1 < n && table.ndata[b + 1] == table.ndata[b] ? fp.size_end[b + 1] : b + 1;
  fp.mask = 3;
  while (fp.mask < 2 * n) fp.mask = 2 * fp.mask + 1;
  assert(fp.mask < DuplicateScan::kBuckets);
  for (int s = 0; s <= fp.mask; ++s) fp.lowest[s] = DuplicateScan::kUnused;
  for (int b = n - 1; b >= 0; --b) {  // from the back, so each list is in increasing order
    // A block whose neighbours both have other sizes is compared with none:
    // no scan goes past a block of another size.
    if (fp.size_end[b] == b + 1 && (b == 0 || table.ndata[b - 1] != table.ndata[b])) continue;
    const uint64_t size = fold(1, static_cast<uint64_t>(table.ndata[b]));
    const auto head = static_cast<uint64_t>(table.first_id[b]);
    const auto tail = static_cast<uint64_t>(table.last_id[b]);
    const uint64_t f = fold(fold(size, head), tail);
    const uint64_t r = fold(fold(size, tail), head);
    fp.forward[b] = f;
    fp.backward[b] = r;
    int s = bucket_of(fp, f);
    fp.next_same[b] = fp.lowest[s] == DuplicateScan::kUnused ? kNoBlock : fp.lowest[s];
    fp.key[s] = f;
    fp.lowest[s] = b;
  }
  std::memset(fp.marked, 0, sizeof fp.marked);
}

// The first block after i whose forward fingerprint is `key`, or kNoBlock. The
// scans come in increasing order of i, so the blocks passed over here are
// dropped from the list for good.
int first_after(DuplicateScan& fp, uint64_t key, int i) {
  int s = bucket_of(fp, key);
  if (fp.lowest[s] == DuplicateScan::kUnused) return kNoBlock;
  int32_t& b = fp.lowest[s];
  while (b <= i) b = fp.next_same[b];
  return b;
}

// The first marked block after i, or `limit` when there is none before it.
int first_marked_after(const DuplicateScan& fp, int i, int limit) {
  for (int w = (i + 1) / 64; w * 64 < limit; ++w) {
    uint64_t bits = fp.marked[w];
    if (w == (i + 1) / 64) bits &= ~uint64_t{0} << ((i + 1) % 64);
    if (bits != 0) {
      int b = w * 64 + std::countr_zero(bits);
      return b < limit ? b : limit;
    }
  }
  return limit;
}

// The scan for block i: stops at the first block already marked or of another
// size, and marks at most one block, the first before that one that is a
// duplicate of block i.
void scan(const PointStore& store, BlockTable& table, DuplicateScan& fp, int i) {
  if (fp.size_end[i] == i + 1) return;  // the next block has another size: the usual case
  int a = first_after(fp, fp.forward[i], i);
  int b = fp.backward[i] == fp.forward[i] ? kNoBlock : first_after(fp, fp.backward[i], i);
  // Most blocks have no later block with their fingerprint: then the marks
  // need not be looked at.
  if ((a < b ? a : b) >= fp.size_end[i]) return;
  int stop = first_marked_after(fp, i, fp.size_end[i]);
  for (;;) {
    int j = a < b ? a : b;
    if (j >= stop) return;
    if (is_duplicate(store, table, i, j)) {
      table.flag[j] = 1;
      table.dupof[j] = i;
      fp.marked[j / 64] |= uint64_t{1} << (j % 64);
      return;
    }
    if (j == a)
      a = fp.next_same[a];
    else
      b = fp.next_same[b];
  }
}

void report(const BlockTable& table, int before, int dropped, TextWriter& console) {
  console << encoded("Tautological data deleted (") << dropped << encoded(")\n");
  int entries = 0;
  for (int i = 0; i < before; ++i) {
    if (table.flag[i] != 1) continue;
    console << encoded(" ") << Padded{i, 3} << encoded("<-") << Padded{table.dupof[i], 3}
            << encoded("  ");
    if (++entries % 10 == 0) console << encoded("\n");
  }
  console << encoded("\n");
}

// Compacts the table to the blocks not marked as duplicates, reports them, and
// sets `nblock` and `ntotal` to the blocks left.
Status drop_duplicates(BlockTable& table, TextWriter& console) {
  int before = table.ntotal;
  int left = table.compact(before, [&](int b) { return table.flag[b] != 1; });
  if (left == 0) {
    std::string message = "Tautological Delete ERROR\n";
    for (int b = 0; b < before; ++b)
      message += "flag[" + std::to_string(b) + "]=" + std::to_string(table.flag[b]) + "\n";
    return Status::Failed(message);
  }
  if (left < before) report(table, before, before - left, console);
  table.nblock = table.ntotal = left;
  return Status::OK();
}

}  // namespace

Status remove_duplicates(const PointStore& store, BlockTable& table, DuplicateScan& fp,
                         TextWriter& console) {
  for (int b = 0; b < table.ntotal; ++b) table.flag[b] = 0;
  fingerprint(table, fp);
  for (int i = 0; i + 1 < table.ntotal; ++i) scan(store, table, fp, i);
  return drop_duplicates(table, console);
}

}  // namespace linechain
