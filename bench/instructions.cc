// Counting the converter's instructions under valgrind (instructions.h).
#include "instructions.h"

#include <fstream>
#include <string>

#include "process.h"

namespace fs = std::filesystem;

namespace linechain_bench {

namespace {

// The total of cachegrind's "summary: N" line.
uint64_t read_summary(const fs::path& counts) {
  std::ifstream in(counts);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("summary: ")) return std::stoull(line.substr(9));
  die("no summary line in " + counts.string());
}

}  // namespace

uint64_t count_instructions(const fs::path& valgrind, const fs::path& program,
                            const fs::path& folder) {
  fs::path counts = folder / "cachegrind.out";
  run({valgrind.string(), "--tool=cachegrind", "--cache-sim=no", "--branch-sim=no",
       "--cachegrind-out-file=" + counts.string(),
       "--log-file=" + (folder / "valgrind.log").string(), program.string()},
      folder, folder / "console.txt", Environment::kEmpty);
  return read_summary(counts);
}

}  // namespace linechain_bench
