// The batch driver: walks datlist.txt and converts every data file it names
// into its track file.
#pragma once

#include <string_view>

#include "platform/files.h"
#include "text/line_end.h"

namespace linechain {

/// The line on standard error when memory runs out, with the system's line
/// end.
inline constexpr std::string_view kOutOfMemory =
    kSystemLineEnd.size() == 2 ? "linechain: out of memory\r\n" : "linechain: out of memory\n";

/// Writes "linechain: " and `what` as one line to standard error `errors`,
/// with the system's line end.
void write_error_line(ByteSink& errors, std::string_view what);

/// Runs the whole batch in the working directory of `files`, writing the
/// console output to `console`, and a last line to `errors` where the console
/// cannot carry it (the console broken, a stop signal, memory exhausted).
/// Returns the exit status: 0 after the last entry, 1 at the first failure.
int run_batch(FileSystem& files, ByteSink& console, ByteSink& errors);

}  // namespace linechain
