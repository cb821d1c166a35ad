// The program's arguments, as a user types them: help and version answer
// without touching a file, an argument the program does not take is refused
// before anything is opened, and -C runs the batch in another folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/version.h"
#include "support/batch_folder.h"

namespace linechain::testing {
namespace {

namespace fs = std::filesystem;

// A batch whose track file a user edited by hand: any run that converts
// would replace it.
BatchFolder EditedBatch() {
  BatchFolder b;
  b.write("datlist.txt", "road.dat");
  b.write("road.dat", OneBlock());
  b.write("road.trk", "edited by hand\n");
  return b;
}

TEST(CommandLine, HelpVersionAndUnknownArgumentsNeverConvert) {
  const std::string version = SystemLine(std::string("linechain ") + kVersion);
  const std::string refused = "Try 'linechain --help'.";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // "" for the help, checked apart
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "", ""},
      {{"-h"}, 0, "", ""},
      {{"--help", "--no-such-option"}, 0, "", ""},
      {{"--version"}, 0, version, ""},
      {{"-V"}, 0, version, ""},
      {{"-V", "-C", "nowhere"}, 0, version, ""},
      {{"road.dat"}, 2, "", ErrorLine("unexpected argument 'road.dat'") + SystemLine(refused)},
      {{"--verbose"}, 2, "", ErrorLine("unexpected argument '--verbose'") + SystemLine(refused)},
      {{"-C", ".", "extra"}, 2, "", ErrorLine("unexpected argument 'extra'") + SystemLine(refused)},
      {{"--Help"}, 2, "", ErrorLine("unexpected argument '--Help'") + SystemLine(refused)},
      {{"-"}, 2, "", ErrorLine("unexpected argument '-'") + SystemLine(refused)},
      {{"-C"}, 2, "", ErrorLine("option '-C' needs a directory") + SystemLine(refused)},
      {{"--directory"},
       2,
       "",
       ErrorLine("option '--directory' needs a directory") + SystemLine(refused)},
      {{"/?"},
       BatchFolder::windows() ? 0 : 2,
       "",
       BatchFolder::windows() ? "" : ErrorLine("unexpected argument '/?'") + SystemLine(refused)},
  };
  for (const auto& c : cases) {
    std::string name = "linechain";
    for (const auto& a : c.args) name += " " + a;
    BatchFolder b = EditedBatch();
    Files before = b.files();
    RunOptions options;
    options.args = c.args;
    RunResult r = b.run(options);
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.err, c.err) << name;
    if (c.status == 0 && c.out.empty()) {
      EXPECT_TRUE(r.out.starts_with(SystemLine("Usage: linechain [OPTION]..."))) << name;
      EXPECT_NE(r.out.find("--directory"), std::string::npos) << name;
    } else {
      EXPECT_EQ(r.out, c.out) << name;
    }
    EXPECT_EQ(b.files(), before) << name;
  }
}

// -C DIR in each of its spellings runs the batch in DIR, as `cd DIR` would;
// several are entered one after the other.
TEST(CommandLine, DirectoryOptionRunsTheBatchInThatFolder) {
  const std::vector<std::vector<std::string>> spellings = {
      {"-C", "maps"},          {"-Cmaps"},  {"--directory=maps"},
      {"--directory", "maps"}, {"-C", "."}, {"-C", "m", "-C", "../maps"}};
  for (const auto& args : spellings) {
    std::string name = "linechain";
    for (const auto& a : args) name += " " + a;
    BatchFolder b;
    fs::create_directory(b.dir() / "m");
    b.write("maps/datlist.txt", "road.dat");
    b.write("maps/road.dat", OneBlock());
    RunOptions options;
    options.args = args;
    if (args.size() > 1 && args[1] == ".") options.start_in = "maps";
    RunResult r = b.run(options);
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, OneBlockConsole(0, "road.dat")) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(b.read("maps/road.trk"), OneBlockTrack("road")) << name;
  }
}

// A folder that cannot be entered ends the run with the reason, status 1,
// and nothing opened: not even the list of the folder the program started
// in.
TEST(CommandLine, DirectoryThatCannotBeEnteredEndsTheRunBeforeAnythingIsOpened) {
  BatchFolder b = EditedBatch();
  b.write("file", "not a folder");
  Files before = b.files();
  struct Case {
    std::string dir, reason;
  } cases[] = {
      {"missing", "No such file or directory"},
      {"file", "Not a directory"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.args = {"-C", c.dir};
    RunResult r = b.run(options);
    EXPECT_EQ(r.status, 1) << c.dir;
    EXPECT_EQ(r.out, "") << c.dir;
    const std::string start = "linechain: cannot change to directory " + c.dir + ": ";
    if (BatchFolder::windows())
      EXPECT_TRUE(r.err.starts_with(start)) << r.err;
    else
      EXPECT_EQ(r.err, ErrorLine("cannot change to directory " + c.dir + ": " + c.reason));
    EXPECT_EQ(b.files(), before) << c.dir;
  }
}

}  // namespace
}  // namespace linechain::testing
