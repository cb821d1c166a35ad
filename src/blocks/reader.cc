// Block reading: header lines count, every even one from the 4th on closes the
// open block; point lines fill the store in file order. A line longer than a
// piece is read as several pieces, each taken as a line of its own.
#include "blocks/reader.h"

#include <cassert>
#include <string>

#include "platform/files.h"

namespace linechain {
namespace {

/// What the reader counts while it walks one file.
struct Counts {
  /// `H` lines seen after the skipped lines: 64 bits, as a file may hold
  /// more than 2^32 of them.
  int64_t headers = 0;
  /// The slot of the open block's first point: its points are those from
  /// here to the last stored.
  int open_start = 0;
};

// Records the open block as block b (blocks past the table are only counted).
void close_block(int64_t b, const Counts& counts, int size, BlockTable& table) {
  assert(b >= 0);
  if (b >= kMaxBlocks) return;
  table.nstart[b] = counts.open_start;
  table.ndata[b] = size - counts.open_start;
}

/// Why a point line cannot be stored, if it cannot.
enum class PointFault { kNone, kTooLong, kTooMany };

PointFault take_point(std::string_view piece, PointStore::Appender& points) {
  if (piece.size() > static_cast<size_t>(kMaxPointLine)) return PointFault::kTooLong;
  if (points.size() == kMaxPoints) return PointFault::kTooMany;
  points.add(piece);
  return PointFault::kNone;
}

void take_header(Counts& counts, int size, BlockTable& table) {
  ++counts.headers;
  if (counts.headers >= 4 && counts.headers % 2 == 0) {
    close_block((counts.headers - 4) / 2, counts, size, table);
    counts.open_start = size;
  }
}

// Skips the lines before the blocks, in bulk too, as a data file is often
// short. Out of line, so that the loop that stores the points keeps its
// registers.
[[gnu::noinline]] void skip_lines(TextReader& in) {
  static_assert(kSkippedLines > 0);
  int skipped = 0;
  in.for_each_piece([&](std::string_view) { return ++skipped < kSkippedLines; });
}

Status read_pieces(TextReader& in, const std::string& name, Counts& counts, PointStore& store,
                   BlockTable& table) {
  skip_lines(in);
  PointFault fault = PointFault::kNone;
  Counts local = counts;  // in registers while the loop stores points
  PointStore::Appender points(store);
  in.for_each_piece([&](std::string_view piece) {
    if (piece[0] == 'T') {
      fault = take_point(piece, points);
    } else if (piece[0] == 'H') {
      take_header(local, points.size(), table);
    }
    return fault == PointFault::kNone;
  });
  points.finish();
  counts = local;
  static_assert(kMaxPointLine == 79 && kMaxPoints == 4685, "the reasons name the limits");
  if (fault == PointFault::kTooLong)
    return Status::FailedAtPointLine("Point line too long (" + name + ")\n",
                                     "a point line longer than 79 characters, line end included");
  if (fault == PointFault::kTooMany)
    return Status::FailedAtPointLine("Too many points (" + name + ")\n",
                                     "a point line past the 4685 a data file may hold");
  if (in.failed())
    return Status::Failed("File read error (" + name + ")\n",
                          "cannot read " + name + ": " + describe_error(in.error()));
  return Status::OK();
}

}  // namespace

int64_t point_fault_line(TextReader& in) {
  // The pieces as read_pieces() takes them, with the line ends counted.
  int64_t ended = 0, found = 0;
  int skipped = 0, points = 0;
  in.for_each_piece([&](std::string_view piece) {
    const bool skip = skipped < kSkippedLines;
    if (skip) {
      ++skipped;
    } else if (piece[0] == 'T') {
      if (piece.size() > static_cast<size_t>(kMaxPointLine) || points == kMaxPoints) {
        found = ended + 1;
        return false;
      }
      ++points;
    }
    ended += piece.back() == '\n';
    return true;
  });
  in.close();
  return found;
}

Status read_blocks(TextReader& in, const std::string& name, PointStore& store, BlockTable& table) {
  store.clear();
  Counts counts;
  Status st = read_pieces(in, name, counts, store, table);
  in.close();
  if (!st.ok()) return st;
  // With no header line at all, the points form block 0 as with 1 to 3.
  int64_t last = counts.headers == 0 ? 0 : (counts.headers - 2) / 2;
  close_block(last, counts, store.size(), table);
  static_assert(kMaxBlocks == 650, "the message names the limit");
  if (last + 1 > kMaxBlocks)
    return Status::Failed("nblock > 650   (" + std::to_string(last + 1) + ")\n",
                          name + " holds " + std::to_string(last + 1) +
                              " blocks, more than the 650 a data file may hold");
  table.nblock = table.ntotal = static_cast<int32_t>(last + 1);
  name_block_ends(store, table);
  return Status::OK();
}

// The listing's labels, made once: a text encoded in the loop would be
// built on the stack for every block.
constexpr auto kNstartLabel = encoded("nstart ");
constexpr auto kDataLabel = encoded("  data ");
constexpr auto kNdataLabel = encoded("  ndata ");
constexpr auto kListingEnd = encoded("\n");
/// The two lines of a block: two numbers, three labels, a point's body of
/// at most kMaxPointLine - 1 bytes and two line ends.
constexpr size_t kListingMost = kNstartLabel.size + TextWriter::kMostDecimal + kDataLabel.size +
                                (kMaxPointLine - 1) + sizeof kLineEnd + kNdataLabel.size +
                                TextWriter::kMostDecimal + kListingEnd.size;

void list_blocks(TextWriter& console, const PointStore& store, const BlockTable& table) {
  for (int i = 0; i < table.nblock; ++i) {
    // A block without points shows an empty point text, still on two lines.
    std::string_view first = table.ndata[i] > 0 ? store.body(table.nstart[i]) : "";
    TextWriter::InPlace<kListingMost> out(console);
    out << kNstartLabel << table.nstart[i] << kDataLabel;
    out.line(first);
    out << kNdataLabel << table.ndata[i] << kListingEnd;
    out.done();
  }
}

}  // namespace linechain
