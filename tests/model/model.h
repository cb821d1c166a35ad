// The reference model of converting one data file, which the unit tests and
// the fuzz targets hold the program against. It is written from the rules as
// they read, as plainly as they read: it shares nothing with the program (no
// header of src/ is on its include path, and it links nothing of it), keeps
// its own copy of every limit, decodes a file whole, and in chain building
// walks every free block on every attempt. Points are compared by number:
// each distinct text is numbered once, so that equal numbers mean texts equal
// byte for byte.
//
// Texts handed out here have LF line ends, as the program holds them in
// memory; encode_text gives the bytes a file or the console receives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linechain::model {

// ---- Text files

/// What a reader sees of a file's bytes: nothing from the first Ctrl-Z (0x1A)
/// on, every CR LF as one LF, and a last line without a line end given one.
std::string decode_text(std::string_view raw);
/// The bytes written for a text: every LF as CR LF, nothing else changed.
std::string encode_text(std::string_view text);

/// The pieces of a decoded text, one bounded line read after another: each
/// up to and including the next line end, but at most 255 characters.
std::vector<std::string_view> read_pieces(std::string_view text);

/// The words of a list file, as the driver reads names from it: runs of bytes
/// other than blank, tab, LF, vertical tab, form feed and CR, up to a Ctrl-Z,
/// after a byte-order mark (EF BB BF) if the list starts with one.
std::vector<std::string> list_words(std::string_view raw);
/// A data file name up to, not including, the first '.' of its last part
/// (after the last '/'; the whole name when that part has none).
std::string base_of(std::string_view name);

// ---- Points and blocks

/// The point store: point texts in file order, each with the number of its
/// text. The texts are views into strings the caller keeps.
struct Points {
  std::vector<std::string_view> text;
  std::vector<int> number;
};
/// Numbers the texts: two slots get the same number exactly when their texts
/// are equal byte for byte, line end and NUL bytes included.
Points number_points(std::vector<std::string_view> texts);

/// Block b of a table: the points nstart to nstart + ndata - 1.
struct Block {
  int nstart = 0;
  int ndata = 0;
};
/// Blocks of the given sizes, one after another in the point store, as the
/// reader lays them out.
std::vector<Block> blocks_of_sizes(const std::vector<int>& sizes);

// ---- The stages

/// What the reader leaves of one data file.
struct Reading {
  /// The reader's stop message ("" when it read the file to its end).
  std::string failure;
  /// Views into the decoded text the caller passed in.
  Points points;
  /// The block table as read.
  std::vector<Block> blocks;
};
/// Reads the decoded text of the data file `name` (see decode_text).
Reading read_blocks(std::string_view name, std::string_view text);
/// The listing of the blocks: two console lines per block.
std::string list_blocks(const Reading& reading);

/// What duplicate removal leaves.
struct Duplicates {
  /// Per block of the table it was given: the earlier block it repeats, or
  /// -1 for a block that stays.
  std::vector<int> dupof;
  /// The blocks that stay, in table order.
  std::vector<Block> left;
  /// Its report on the console ("" when nothing was dropped).
  std::string report;
};
Duplicates remove_duplicates(const Points& points, const std::vector<Block>& blocks);

/// What chain building prints and writes.
struct Tracks {
  /// One pass line per track.
  std::string console;
  /// Track headers and point lines, after the file header.
  std::string track;
};
/// Chains the blocks left after duplicate removal; `base` names the tracks.
Tracks build_chains(const Points& points, const std::vector<Block>& blocks, std::string_view base);

// ---- One data file

/// One data file converted as entry `index` of the list.
struct Conversion {
  /// From the entry line on, a stop message included.
  std::string console;
  /// From the file header on.
  std::string track;
  /// The reader stopped the run (exit status 1, the track file holding only
  /// its file header).
  bool stopped = false;
};
/// Converts the data file `name` whose bytes are `raw`, with the driver's
/// steps: entry line, file header, reading and listing, duplicate removal
/// for two blocks or more, chain building.
Conversion convert(int index, std::string_view name, std::string_view raw);

}  // namespace linechain::model
