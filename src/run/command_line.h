// The program's arguments: help, version, a folder to run in, and nothing
// else. They are all looked at before any file is opened.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace linechain {

/// What the arguments ask for.
struct CommandLine {
  enum class Action {
    kRun,      // convert the batch (in `directories`, entered in order)
    kHelp,     // print the help
    kVersion,  // print the version
    kRefuse,   // an argument the program does not take: `refusal` says which
  };
  Action action = Action::kRun;
  std::vector<std::string> directories;
  std::string refusal;
};

/// Reads the arguments after the program's name. A help or version option
/// answers at once, whatever follows it; the first argument that is no
/// option of the program refuses the whole line.
CommandLine parse_command_line(std::span<const std::string_view> args);

/// The help text, with the system's line ends.
std::string help_text();

/// Runs the program as its command line says: the help or the version on
/// `out`, a refusal on `errors` (status 2), or the batch in the working
/// directory of `files` after entering every folder given (status 1 and the
/// reason on `errors` where one cannot be entered, before any file is
/// opened). Returns the exit status.
int run_program(std::span<const std::string_view> args, FileSystem& files, ByteSink& out,
                ByteSink& errors);

}  // namespace linechain
