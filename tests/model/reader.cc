// The data file reader: 10 skipped lines, then header lines that cut the
// point lines into blocks; and the listing of the blocks.
#include <algorithm>
#include <unordered_map>

#include "model/model.h"

namespace linechain::model {
namespace {

constexpr size_t kSkippedLines = 10;
/// One bounded line read takes at most this many characters, line end
/// included; a longer line arrives as several pieces.
constexpr size_t kPiece = 255;
/// The longest point line the point store holds, line end included.
constexpr size_t kLongestPointLine = 79;
constexpr int kMostPoints = 4685;
constexpr int kMostBlocks = 650;

}  // namespace

// A line read takes the characters up to and including the first line end,
// but at most kPiece of them.
std::vector<std::string_view> read_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    size_t length = lf == std::string_view::npos ? text.size() - at : lf - at + 1;
    pieces.push_back(text.substr(at, std::min(length, kPiece)));
    at += pieces.back().size();
  }
  return pieces;
}

// Equal texts get equal numbers, in the order they first appear.
Points number_points(std::vector<std::string_view> texts) {
  Points points;
  points.text = std::move(texts);
  std::unordered_map<std::string_view, int> number_of;
  for (std::string_view text : points.text)
    points.number.push_back(
        number_of.emplace(text, static_cast<int>(number_of.size())).first->second);
  return points;
}

std::vector<Block> blocks_of_sizes(const std::vector<int>& sizes) {
  std::vector<Block> blocks;
  int nstart = 0;
  for (int ndata : sizes) {
    blocks.push_back({nstart, ndata});
    nstart += ndata;
  }
  return blocks;
}

// The first 10 pieces are skipped. After them a piece that begins with 'H' is
// a header line and one that begins with 'T' a point line; all else is
// ignored. Header lines are counted from 1; the 4th, 6th, 8th... close the
// open block as block (count - 4) / 2 and open the next. At the end the open
// block is closed as the last one, number (count - 2) / 2 (0 with no header
// line at all: the points then form block 0, as with 1 to 3). Blocks past the
// 650th are counted, never stored.
Reading read_blocks(std::string_view name, std::string_view text) {
  Reading r;
  std::vector<std::string_view> stored;
  long long headers = 0;
  int open = 0;  // points in the open block
  auto close_block = [&](long long number) {
    if (number < kMostBlocks) {
      r.blocks.resize(static_cast<size_t>(number) + 1);
      r.blocks[static_cast<size_t>(number)] = {static_cast<int>(stored.size()) - open, open};
    }
    open = 0;
  };
  const std::vector<std::string_view> pieces = read_pieces(text);
  for (size_t i = kSkippedLines; i < pieces.size(); ++i) {
    std::string_view line = pieces[i];
    if (line[0] == 'H') {
      ++headers;
      if (headers >= 4 && headers % 2 == 0) close_block((headers - 4) / 2);
    } else if (line[0] == 'T') {
      if (line.size() > kLongestPointLine) {
        r.failure = "Point line too long (" + std::string(name) + ")\n";
        return r;
      }
      if (stored.size() == kMostPoints) {
        r.failure = "Too many points (" + std::string(name) + ")\n";
        return r;
      }
      stored.push_back(line);
      ++open;
    }
  }
  long long last = headers == 0 ? 0 : (headers - 2) / 2;
  close_block(last);
  r.points = number_points(std::move(stored));
  if (last + 1 > kMostBlocks) r.failure = "nblock > 650   (" + std::to_string(last + 1) + ")\n";
  return r;
}

// "nstart %d  data %s  ndata %d\n" per block, with its first point's text,
// which carries its own line end. A block without points shows an empty
// text, still on two lines.
std::string list_blocks(const Reading& reading) {
  std::string listing;
  for (const Block& b : reading.blocks) {
    std::string_view first =
        b.ndata > 0 ? reading.points.text[static_cast<size_t>(b.nstart)] : "\n";
    listing.append("nstart ").append(std::to_string(b.nstart)).append("  data ");
    listing.append(first).append("  ndata ").append(std::to_string(b.ndata)).append("\n");
  }
  return listing;
}

}  // namespace linechain::model
