// The command line: options in the usual short and long forms, parsed in
// one pass before anything else is done.
#include "run/command_line.h"

#include "run/driver.h"
#include "run/version.h"
#include "text/line_end.h"

namespace linechain {
namespace {

// Builds a refusal; `directories` stays empty and `refusal` carries the text that run_program
// prints.
CommandLine refuse(std::string why) {
  CommandLine c;
  c.action = CommandLine::Action::kRefuse;
  c.refusal = std::move(why);
  return c;
}

// The help, one line per entry; each gets the system's line end.
constexpr std::string_view kHelp[] = {
    "Usage: linechain [OPTION]...",
    "Convert every data file named in datlist.txt into a track file: blocks",
    "that repeat an earlier block are dropped, the rest are chained end to end,",
    "and each chain is written as one track. The listing goes to standard",
    "output; a track file is written beside its data file.",
    "",
    "  -C, --directory=DIR  run in DIR instead of the working directory",
    "  -h, --help           print this help and exit",
    "  -V, --version        print the version and exit",
    "On Windows, /? prints this help too.",
    "",
    "Exit status: 0 when every name of the list was converted, 1 when a failure",
    "ended the run (its message in the listing, its reason on standard error),",
    "2 for an argument the program does not take. A stop signal ends the run",
    "by that signal.",
    "",
    "Full documentation: man linechain",
};

}  // namespace

// One pass from left to right. Help or version returns at once, so "-C x -h" prints the help and
// the gathered directory is never entered. A directory option may be written "-C DIR", "-CDIR" or
// "--directory=DIR", and it may repeat.
CommandLine parse_command_line(std::span<const std::string_view> args) {
  CommandLine c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "-h" || a == "--help" || (kSlashAsksForHelp && a == "/?")) {
      c.action = CommandLine::Action::kHelp;
      return c;
    }
    if (a == "-V" || a == "--version") {
      c.action = CommandLine::Action::kVersion;
      return c;
    }
    if (a == "-C" || a == "--directory") {
      // The option is the last argument, so there is nothing to take: {"-C"} has i = 0 and size 1,
      // so it is refused.
      if (i + 1 == args.size()) return refuse("option '" + std::string(a) + "' needs a directory");
      // The pre-increment consumes the value so the loop never tests it as an option: "-C -h"
      // enters a directory named "-h" instead of printing help.
      c.directories.emplace_back(args[++i]);
    } else if (a.starts_with("--directory=")) {
      c.directories.emplace_back(a.substr(std::string_view("--directory=").size()));
    } else if (a.starts_with("-C")) {
      // Exactly "-C" was caught above, so this is the joined form and the rest after the two bytes
      // is the directory.
      c.directories.emplace_back(a.substr(2));
    } else {
      return refuse("unexpected argument '" + std::string(a) + "'");
    }
  }
  // Reached only when every argument was taken; no arguments at all means a plain run with no
  // directories.
  return c;
}

std::string help_text() {
  std::string text;
  // Every entry, the empty ones too, ends in the system's line end.
  for (std::string_view line : kHelp) text.append(line).append(kSystemLineEnd);
  return text;
}

int run_program(std::span<const std::string_view> args, FileSystem& files, ByteSink& out,
                ByteSink& errors) {
  const CommandLine c = parse_command_line(args);
  switch (c.action) {
    case CommandLine::Action::kHelp: {
      const std::string text = help_text();
      // A help that cannot be written out ends with status 1.
      return out.write(text.data(), text.size()) ? 0 : 1;
    }
    case CommandLine::Action::kVersion: {
      std::string text = std::string("linechain ") + kVersion;
      text.append(kSystemLineEnd);
      return out.write(text.data(), text.size()) ? 0 : 1;
    }
    case CommandLine::Action::kRefuse: {
      write_error_line(errors, c.refusal);
      std::string hint = "Try 'linechain --help'.";
      hint.append(kSystemLineEnd);
      // The result of writing the hint is not checked; the status stays 2 either way.
      errors.write(hint.data(), hint.size());
      return 2;
    }
    case CommandLine::Action::kRun:
      break;
  }
  // Directories are entered in the order given. The first one that fails ends the run before the
  // batch opens any file.
  for (const std::string& dir : c.directories) {
    if (!files.change_directory(dir)) {
      write_error_line(errors, "cannot change to directory " + dir + ": " +
                                   describe_error(files.last_failure().error));
      return 1;
    }
  }
  return run_batch(files, out, errors);
}

}  // namespace linechain
