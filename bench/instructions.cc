// Counting the converter's instructions under valgrind and its system calls
// under strace (instructions.h).
#include "instructions.h"

#include <fstream>
#include <sstream>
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

// The calls column of the "total" line that ends strace's summary table.
uint64_t read_total_calls(const fs::path& summary) {
  std::ifstream in(summary);
  std::string line, last_total;
  while (std::getline(in, line))
    if (line.ends_with(" total")) last_total = line;
  std::istringstream fields(last_total);
  std::string percent, seconds, per_call, calls;
  if (!(fields >> percent >> seconds >> per_call >> calls))
    die("no total line in " + summary.string());
  return std::stoull(calls);
}

}  // namespace

uint64_t count_system_calls(const fs::path& strace, const fs::path& program,
                            const fs::path& folder) {
  fs::path summary = folder / "strace.txt";
  run({strace.string(), "-c", "-f", "-o", summary.string(), program.string()}, folder,
      folder / "console.txt", Environment::kEmpty);
  return read_total_calls(summary);
}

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
