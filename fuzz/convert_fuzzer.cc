// Fuzz target: arbitrary bytes as the one data file of a batch, through the
// whole conversion (reader, duplicate removal, chain building, track writing)
// in memory, once per input. Besides the sanitizers' checks, every run is held
// to the reference model (tests/model): the console and track file bytes are
// the model's, and the run ends with status 1 exactly when the model's reader
// stops it. And to what holds for any run: every line of the console and the
// track file ends in CR LF, the track file begins with the file header,
// standard error holds one reason line exactly when the run fails, the data file and the list keep
// every byte, and no other file appears.
//
// Most inputs are served in small raw reads, of a size taken from the input's
// bytes, so that lines and CR LF pairs straddle the reads; the others in
// whole reads. Either way the bytes must be the model's.
#include <cstdint>
#include <string>
#include <string_view>

#include "checks.h"
#include "model/model.h"
#include "run/driver.h"
#include "support/file_header.h"
#include "support/memory_files.h"
#include "support/memory_io.h"

namespace linechain::fuzz {
namespace {

const std::string kList = "datlist.txt";
const std::string kListBytes = "in.dat\r\n";
const std::string kData = "in.dat";
const std::string kTrack = "in.trk";

// Raw reads of 1 to 29 bytes for two inputs in three, whole reads for the
// rest, chosen by the input's first and last bytes and its length, so that
// one mutation can switch an input between them.
size_t read_size_for(std::string_view raw) {
  if (raw.empty()) return SIZE_MAX;
  size_t pick = static_cast<unsigned char>(raw.front()) +
                7 * static_cast<size_t>(static_cast<unsigned char>(raw.back())) + raw.size();
  return pick % 3 == 0 ? SIZE_MAX : 1 + pick % 29;
}

void check_run(std::string_view raw) {
  MemoryFileSystem files;
  files.files[kList] = kListBytes;
  files.files[kData] = raw;
  files.read_chunk = read_size_for(raw);
  std::string console, errors;
  MemorySink console_sink(console), error_sink(errors);
  int status = run_batch(files, console_sink, error_sink);
  std::string reads = files.read_chunk == SIZE_MAX
                          ? std::string(" (whole reads)")
                          : " (raw reads of " + std::to_string(files.read_chunk) + " bytes)";

  expect_reason_line(status, errors);
  if (files.files[kData] != raw) broken("the data file changed");
  if (files.files[kList] != kListBytes) broken("the list file changed");
  if (files.files.size() != 3 || !files.files.count(kTrack))
    broken("files other than in.trk appeared");
  const std::string& track = files.files[kTrack];
  expect_crlf_lines("console" + reads, console);
  expect_crlf_lines("track file" + reads, track);
  if (!track.starts_with(testing::kFileHeaderBytes))
    broken("track file does not begin with the file header" + reads,
           std::string(testing::kFileHeaderBytes),
           track.substr(0, testing::kFileHeaderBytes.size()));

  model::Conversion expected = model::convert(0, kData, raw);
  int expected_status = expected.stopped ? 1 : 0;
  if (status != expected_status)
    broken("exit status" + reads, std::to_string(expected_status), std::to_string(status));
  expect_same("console" + reads, model::encode_text(expected.console), console);
  expect_same("track file" + reads, model::encode_text(expected.track), track);
}

}  // namespace
}  // namespace linechain::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  linechain::fuzz::check_run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
