// One data file, step by step as the driver takes it.
#include "model/model.h"
#include "support/file_header.h"

namespace linechain::model {

// The entry line; the file header; the blocks read and listed (or the
// reader's stop message, the track file keeping only its file header);
// duplicate removal with two blocks or more; chain building.
Conversion convert(int index, std::string_view name, std::string_view raw) {
  Conversion c;
  c.console.append(std::to_string(index)).append(" ").append(name).append("\n");
  c.track = testing::kFileHeaderText;
  std::string text = decode_text(raw);
  Reading reading = read_blocks(name, text);
  if (!reading.failure.empty()) {
    c.console += reading.failure;
    c.stopped = true;
    return c;
  }
  c.console += list_blocks(reading);
  std::vector<Block> blocks = reading.blocks;
  if (blocks.size() >= 2) {
    Duplicates d = remove_duplicates(reading.points, blocks);
    c.console += d.report;
    blocks = std::move(d.left);
  }
  Tracks t = build_chains(reading.points, blocks, base_of(name));
  c.console += t.console;
  c.track += t.track;
  return c;
}

}  // namespace linechain::model
