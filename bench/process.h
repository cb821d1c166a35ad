// Running the programs the benchmark measures: one child process at a time,
// its wall time and peak memory, and where to find a program on PATH.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace linechain_bench {

struct Run {
  double seconds;
  long peak_kib;
};

// Prints "linechain_bench: MESSAGE" on standard error and exits with status 1.
[[noreturn]] void die(const std::string& message);

// What a child's environment holds: the runner's own, or nothing at all
// (where even the size of the environment would change what is measured).
enum class Environment { kInherited, kEmpty };

// Runs `args` (args[0] a path) in `folder` with standard output going to
// `out`, and measures the wall time from start to exit and the peak resident
// set size of that one process. Any exit status but 0 ends the benchmark.
Run run(const std::vector<std::string>& args, const std::filesystem::path& folder,
        const std::filesystem::path& out, Environment environment = Environment::kInherited);

// The first executable file `name` in the folders of PATH, or an empty path.
std::filesystem::path find_on_path(const std::string& name);

}  // namespace linechain_bench
