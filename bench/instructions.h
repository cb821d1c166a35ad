// Counting the converter's work: the user-mode instructions it executes on a
// batch, counted by valgrind, and the system calls it makes, counted by
// strace. The count depends on the build and the batch
// alone, not on the machine's speed or load.
#pragma once

#include <cstdint>
#include <filesystem>

namespace linechain_bench {

// Runs `program` under valgrind (cachegrind, no cache simulation) in
// `folder`, a batch folder under the build tree, which also receives the
// console output (console.txt), valgrind's log (valgrind.log) and its counts
// (cachegrind.out). Returns the total instruction count of the run. The
// program starts with an empty environment, since the C library's start-up
// reads every variable and would count differently in every shell.
uint64_t count_instructions(const std::filesystem::path& valgrind,
                            const std::filesystem::path& program,
                            const std::filesystem::path& folder);

// Runs `program` under strace (-c -f) in `folder`, a batch folder whose
// track files do not exist yet, with the console going to console.txt there,
// and returns the number of system calls the run made, start-up included.
// Like the instruction count, it depends on the build and the batch alone.
uint64_t count_system_calls(const std::filesystem::path& strace,
                            const std::filesystem::path& program,
                            const std::filesystem::path& folder);

}  // namespace linechain_bench
