// End-to-end runs of the built program in a fresh folder: console bytes, exit
// status and every file's bytes, against expectations written from the file
// formats and messages, never captured from the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/batch_folder.h"

namespace linechain::testing {
namespace {

namespace fs = std::filesystem;

TEST(EndToEnd, FewBlocksGiveHeaderEntryLineListingAndTwoTracks) {
  BatchFolder b;
  std::string data = Data({{"Ta", "Tb"}, {"Tb", "Tc"}, {"T  x  1", "T  y  2"}, {"T  y  2", "Tz"}});
  b.write("datlist.txt", "road.dat\r\n");
  b.write("road.dat", data);
  RunResult r = b.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 road.dat\r\n" + Listing(0, "Ta", 2) + Listing(2, "Tb", 2) +
                       Listing(4, "T  x  1", 2) + Listing(6, "T  y  2", 2) +
                       "0 REMAIN BLOCK:4\r\n1 REMAIN BLOCK:2\r\n");
  EXPECT_EQ(b.files(),
            (Files{{"datlist.txt", "road.dat\r\n"},
                   {"road.dat", data},
                   {"road.trk", FileHeader() + TrackHeader("road", 1) +
                                    Lines({"Ta", "Tb", "Tb", "Tc"}) + TrackHeader("road", 2) +
                                    Lines({"T  x  1", "T  y  2", "T  y  2", "Tz"})}}));
}

TEST(EndToEnd, RepeatedBlockIsReportedAndLeftOutOfTheTracks) {
  BatchFolder b;
  // Block 1 repeats block 0 backwards; block 3 repeats block 0 too, but the
  // scans stop at block 2, whose size differs, so it stays.
  b.write("datlist.txt", "dup.dat");
  b.write("dup.dat",
          Data({{"Ta", "Tb", "Tc"}, {"Tc", "Tb", "Ta"}, {"Tc", "Td"}, {"Ta", "Tb", "Tc"}}));
  RunResult r = b.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 dup.dat\r\n" + Listing(0, "Ta", 3) + Listing(3, "Tc", 3) +
                       Listing(6, "Tc", 2) + Listing(8, "Ta", 3) +
                       "Tautological data deleted (1)\r\n   1<-  0  \r\n"
                       "0 REMAIN BLOCK:3\r\n");
  // Block 2 appends at Tc; the kept copy then fits only reversed at the head.
  EXPECT_EQ(b.read("dup.trk"), FileHeader() + TrackHeader("dup", 1) +
                                   Lines({"Tc", "Tb", "Ta", "Ta", "Tb", "Tc", "Tc", "Td"}));
}

TEST(EndToEnd, ListNamesAndTrackFileNames) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> data;                            // files holding one block
    std::vector<std::pair<std::string, std::string>> tracks;  // file, base
  } cases[] = {
      {"any white space separates names",
       "a.dat\tb.dat \r\n\v\fc.dat",
       {"a.dat", "b.dat", "c.dat"},
       {{"a.trk", "a"}, {"b.trk", "b"}, {"c.trk", "c"}}},
      {"cut at the first dot", "a.b.dat", {"a.b.dat"}, {{"a.trk", "a"}}},
      {"name without a dot", "plain", {"plain"}, {{"plain.trk", "plain"}}},
      {"directory part kept", "maps/road.dat", {"maps/road.dat"}, {{"maps/road.trk", "maps/road"}}},
      {"dot in the directory part: the track file beside its data file",
       "old.maps/road.dat",
       {"old.maps/road.dat"},
       {{"old.maps/road.trk", "old.maps/road"}}},
      {"folder through ./: the track file beside its data file, not a hidden .trk",
       "./sub/river.dat",
       {"sub/river.dat"},
       {{"sub/river.trk", "./sub/river"}}},
      {"dots in every folder",
       "a.b/c.d/e.f.dat",
       {"a.b/c.d/e.f.dat"},
       {{"a.b/c.d/e.trk", "a.b/c.d/e"}}},
      {"leading dot gives an empty base", ".hidden", {".hidden"}, {{".trk", ""}}},
      {"leading dot in a folder's file", "sub/.hidden", {"sub/.hidden"}, {{"sub/.trk", "sub/"}}},
      {"byte-order mark before the first name is no part of it",
       "\xEF\xBB\xBF"
       "a.dat b.dat",
       {"a.dat", "b.dat"},
       {{"a.trk", "a"}, {"b.trk", "b"}}},
      {"byte-order mark then white space",
       "\xEF\xBB\xBF"
       "\r\na.dat",
       {"a.dat"},
       {{"a.trk", "a"}}},
      {"names longer than 79 characters are used in full",
       std::string(120, 'n') + ".dat",
       {std::string(120, 'n') + ".dat"},
       {{std::string(120, 'n') + ".trk", std::string(120, 'n')}}},
      {"ctrl-z ends the list", "a.dat\x1A b.dat", {"a.dat", "b.dat"}, {{"a.trk", "a"}}},
      {"name outside ASCII, in UTF-8",
       "stra\xC3\x9F"
       "e.dat",
       {"stra\xC3\x9F"
        "e.dat"},
       {{"stra\xC3\x9F"
         "e.trk",
         "stra\xC3\x9F"
         "e"}}},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("datlist.txt", c.list);
    Files want = {{"datlist.txt", c.list}};
    for (const auto& d : c.data) b.write(d, OneBlock()), want[d] = OneBlock();
    std::string console;
    int index = 0;
    for (const auto& [track, base] : c.tracks) {
      want[track] = OneBlockTrack(base);
      std::string listed = c.data[static_cast<size_t>(index)];
      if (c.list.starts_with("./")) listed = "./" + listed;
      console += OneBlockConsole(index, listed);
      ++index;
    }
    RunResult r = b.run();
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, console) << c.name;
    EXPECT_EQ(b.files(), want) << c.name;
  }
}

// On Windows a backslash ends a folder's part of a name as a slash does, so
// the track file goes beside its data file there too; elsewhere it is a
// byte of the name like any other.
TEST(EndToEnd, BackslashEndsAFolderOnlyOnWindows) {
  BatchFolder b;
  const std::string listed = "old.maps\\road.dat";
  b.write("datlist.txt", listed);
  const bool windows = BatchFolder::windows();
  b.write(windows ? "old.maps/road.dat" : listed, OneBlock());
  RunResult r = b.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, OneBlockConsole(0, listed));
  if (windows)
    EXPECT_EQ(b.read("old.maps/road.trk"), OneBlockTrack("old.maps\\road"));
  else
    EXPECT_EQ(b.read("old.trk"), OneBlockTrack("old"));
}

// Two data files whose track files are one file: the later entry ends the
// run before it creates anything, and the earlier track file keeps every
// byte. The same data file named again converts again.
TEST(EndToEnd, TrackFileOfAnEarlierEntryIsNeverReplacedByAnotherDataFile) {
  const Points points = {"Tlong", "Tlonger", "Tlongest"};
  const std::string longer = Data({points});
  auto listing = [&](int index, const std::string& name) {
    return std::to_string(index) + " " + name + "\r\n" + Listing(0, "Tlong", 3) +
           "0 REMAIN BLOCK:1\r\n";
  };
  struct Case {
    const char* name;
    std::string list;
    std::function<void(const BatchFolder&)> set_up;
    std::string second;      // the second entry's name
    std::string refused;     // its track file as the message names it; "" when it converts
    std::string base = "x";  // x.trk's base at the end
    std::string third = "";  // a third entry, refused as entry 1's
  } cases[] = {
      {"another extension, the same base", "x.dat x.txt", [](const BatchFolder&) {}, "x.txt",
       "x.trk"},
      {"another name with the same first dot", "x.dat x.b.dat", [](const BatchFolder&) {},
       "x.b.dat", "x.trk"},
      {"a folder linked to the batch's own", "x.dat l/x.txt",
       [](const BatchFolder& b) { fs::create_directory_symlink(".", b.dir() / "l"); }, "l/x.txt",
       "l/x.trk"},
      {"the same data file named twice", "x.dat x.dat", [](const BatchFolder&) {}, "x.dat", ""},
      {"another data file after the same one named twice", "x.dat x.dat x.txt",
       [](const BatchFolder&) {}, "x.dat", "", "x", "x.txt"},
      {"the same data file by another name", "x.dat ./x.dat", [](const BatchFolder&) {}, "./x.dat",
       "", "./x"},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("datlist.txt", c.list);
    b.write("x.dat", longer);
    b.write("x.txt", OneBlock());
    b.write("x.b.dat", OneBlock());
    c.set_up(b);
    RunResult r = b.run();
    const std::string first = listing(0, "x.dat");
    EXPECT_EQ(b.read("x.trk"), FileHeader() + TrackHeader(c.base, 1) + Lines(points)) << c.name;
    if (c.refused.empty() && !c.third.empty()) {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.out,
                first + listing(1, c.second) + "2 " + c.third + "\r\nFile open error(x.trk)\r\n")
          << c.name;
      // The entry that wrote it last is named.
      EXPECT_EQ(r.err, ErrorLine("cannot create x.trk: entry 1 (x.dat) wrote it in this run"))
          << c.name;
      continue;
    }
    if (c.refused.empty()) {
      EXPECT_EQ(r.status, 0) << c.name;
      EXPECT_EQ(r.out, first + listing(1, c.second)) << c.name;
      EXPECT_EQ(r.err, "") << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, first + "1 " + c.second + "\r\nFile open error(" + c.refused + ")\r\n")
        << c.name;
    EXPECT_EQ(r.err,
              ErrorLine("cannot create " + c.refused + ": entry 0 (x.dat) wrote it in this run"))
        << c.name;
  }
}

// The 405 names a run converts, and what it does with more: it ends with a
// failure that names the first entry left out, so that no entry is lost with
// status 0.
TEST(EndToEnd, MoreThan405NamesEndTheRunWithTooManyEntries) {
  for (int names : {405, 406, 410}) {
    BatchFolder b;
    std::string list, console;
    for (int i = 0; i < names; ++i) {
      std::string name = "f" + std::to_string(i) + ".dat";
      list += name + "\n";
      if (i < 405) b.write(name, OneBlock()), console += OneBlockConsole(i, name);
    }
    b.write("datlist.txt", list);  // the names past 405 do not even exist
    RunResult r = b.run();
    EXPECT_EQ(b.read("f404.trk"), OneBlockTrack("f404")) << names;
    EXPECT_FALSE(fs::exists(b.dir() / "f405.trk")) << names;
    if (names == 405) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, console);
      continue;
    }
    EXPECT_EQ(r.status, 1) << names;
    EXPECT_EQ(r.out, console + "Too many entries (datlist.txt)\r\n") << names;
    EXPECT_EQ(r.err, ErrorLine("datlist.txt names more than 405 data files; f405.dat and every "
                               "name after it were not converted"))
        << names;
  }
}

TEST(EndToEnd, ListFailures) {
  enum Kind { kNone, kDirectory, kFile };
  struct Case {
    const char* name;
    Kind kind;
    std::string list;
    std::string console;
    std::string reason;  // then the system's words, where Linux gives them
    std::string system_words = "";
  } cases[] = {
      {"no list", kNone, "", "File open error (datlist.txt)\r\n",
       "cannot open datlist.txt: ", "No such file or directory"},
      {"list is a directory", kDirectory, "", "File open error (datlist.txt)\r\n",
       "cannot open datlist.txt: ", "Is a directory"},
      {"empty list", kFile, "", "datlist.txt holds no file name\r\n",
       "datlist.txt names no data file"},
      {"only white space", kFile,
       " \r\n\t\x1A"
       "a.dat",
       "datlist.txt holds no file name\r\n", "datlist.txt names no data file"},
      {"only a byte-order mark", kFile, "\xEF\xBB\xBF", "datlist.txt holds no file name\r\n",
       "datlist.txt names no data file"},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    if (c.kind == kDirectory) fs::create_directory(b.dir() / "datlist.txt");
    if (c.kind == kFile) b.write("datlist.txt", c.list);
    Files before = b.files();
    RunResult r = b.run();
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.console) << c.name;
    if (c.system_words.empty() || !BatchFolder::windows())
      EXPECT_EQ(r.err, ErrorLine(c.reason + c.system_words)) << c.name;
    else
      EXPECT_TRUE(r.err.starts_with("linechain: " + c.reason)) << c.name << ": " << r.err;
    EXPECT_EQ(b.files(), before) << c.name;
  }
}

TEST(EndToEnd, ReservedDeviceNamesAreNoDataFiles) {
  // Elsewhere these name files that do not exist; on Windows they reach the
  // null device, which would convert as an empty data file.
  struct Case {
    const char* name;
    std::string entry;
  } cases[] = {
      {"bare", "nul"},
      {"capitals and an extension", "NUL.dat"},
      {"named like its own track file", "Nul.trk"},
      {"in a folder", "maps/nul.dat"},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("datlist.txt", "a.dat " + c.entry);
    b.write("a.dat", OneBlock());
    fs::create_directory(b.dir() / "maps");
    RunResult r = b.run();
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, OneBlockConsole(0, "a.dat") + "File open error (" + c.entry + ")\r\n")
        << c.name;
    EXPECT_EQ(b.files(), (Files{{"datlist.txt", "a.dat " + c.entry},
                                {"a.dat", OneBlock()},
                                {"a.trk", OneBlockTrack("a")}}))
        << c.name;
  }
}

TEST(EndToEnd, FullDiskIsAWriteErrorNotSuccess) {
  if (BatchFolder::emulated()) GTEST_SKIP() << "a link to /dev/full is a POSIX set-up";
  BatchFolder b;
  b.write("datlist.txt", "x.dat y.dat");
  b.write("x.dat", OneBlock());
  b.write("y.dat", OneBlock());
  fs::create_symlink("/dev/full", b.dir() / "x.trk");
  RunResult r = b.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, OneBlockConsole(0, "x.dat") + "File write error(x.trk)\r\n");
  EXPECT_EQ(r.err, ErrorLine("cannot write x.trk: No space left on device"));
  EXPECT_FALSE(fs::exists(b.dir() / "y.trk"));
}

TEST(EndToEnd, UnwritableStandardOutputFailsWithAMessageOnStandardError) {
  // The shell that starts the program hands it a standard output on a full
  // device; under an emulator as well, the program only sees its writes fail.
  BatchFolder b;
  b.write("datlist.txt", "a.dat");
  b.write("a.dat", OneBlock());
  RunOptions to_full_device;
  to_full_device.out_path = "/dev/full";
  RunResult r = b.run(to_full_device);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ErrorLine("standard output cannot be written"));
  EXPECT_EQ(b.read("a.trk"), OneBlockTrack("a"));
}

// Every way a data file can stop the run, as the second entry of three: the
// message, status 1, the first entry's track file as written, the third never
// reached, and every data file (and the list) byte for byte as before.
TEST(EndToEnd, EachStopLeavesEarlierTrackFilesAndEveryDataFileAsTheyWere) {
  std::string many_blocks = TenLines(), many_points = TenLines() + "H\r\nH\r\n";
  for (int i = 0; i < 651; ++i) many_blocks += "H\r\nH\r\nT" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 4686; ++i) many_points += "T " + std::to_string(i) + "\r\n";
  const std::string long_line = Data({{"Ta", "T" + std::string(78, 'x')}});
  enum Track { kNoTrack, kHeaderOnly, kUntouched };
  struct Case {
    const char* name;
    std::string entry;
    std::function<void(const BatchFolder&)> set_up;
    std::string message;  // after the entry line, if one is printed
    bool entry_line;
    std::string track;  // the entry's track file
    Track after;
    /// Standard error: "linechain: " and this, then the system's words
    /// below (checked where the system is Linux) or nothing more.
    std::string reason;
    std::string system_words = "";
  } cases[] = {
      {"missing data file", "m.dat", [](const BatchFolder&) {}, "File open error (m.dat)", false,
       "m.trk", kNoTrack, "cannot open m.dat: ", "No such file or directory"},
      {"directory as data file", "d.dat",
       [](const BatchFolder& b) { fs::create_directory(b.dir() / "d.dat"); },
       "File open error (d.dat)", false, "d.trk", kNoTrack,
       "cannot open d.dat: ", "Is a directory"},
      {"track file cannot be created", "x.dat",
       [&](const BatchFolder& b) {
         b.write("x.dat", OneBlock());
         fs::create_directory(b.dir() / "x.trk");
       },
       "File open error(x.trk)", true, "x.trk", kNoTrack,
       "cannot create x.trk: ", "Is a directory"},
      {"own track file by name", "x.trk",
       [&](const BatchFolder& b) { b.write("x.trk", OneBlock()); }, "File open error(x.trk)", true,
       "x.trk", kUntouched, "cannot create x.trk: it is the data file x.trk itself"},
      {"own track file through ./", "./.trk",
       [&](const BatchFolder& b) { b.write(".trk", OneBlock()); }, "File open error(./.trk)", true,
       ".trk", kUntouched, "cannot create ./.trk: it is the data file ./.trk itself"},
      {"own track file through a hard link", "x.dat",
       [&](const BatchFolder& b) {
         b.write("x.dat", OneBlock());
         fs::create_hard_link(b.dir() / "x.dat", b.dir() / "x.trk");
       },
       "File open error(x.trk)", true, "x.trk", kUntouched,
       "cannot create x.trk: it is the data file x.dat itself"},
      {"own track file through a symbolic link", "x.dat",
       [&](const BatchFolder& b) {
         b.write("x.dat", OneBlock());
         fs::create_symlink("x.dat", b.dir() / "x.trk");
       },
       "File open error(x.trk)", true, "x.trk", kUntouched,
       "cannot create x.trk: it is the data file x.dat itself"},
      {"own track file through a link to a name without a dot", "x",
       [&](const BatchFolder& b) {
         b.write("x", OneBlock());
         fs::create_symlink("x", b.dir() / "x.trk");
       },
       "File open error(x.trk)", true, "x.trk", kUntouched,
       "cannot create x.trk: it is the data file x itself"},
      {"own track file by a name outside ASCII", "\xC3\xA9t\xC3\xA9.trk",
       [&](const BatchFolder& b) { b.write("\xC3\xA9t\xC3\xA9.trk", OneBlock()); },
       "File open error(\xC3\xA9t\xC3\xA9.trk)", true, "\xC3\xA9t\xC3\xA9.trk", kUntouched,
       "cannot create \xC3\xA9t\xC3\xA9.trk: it is the data file \xC3\xA9t\xC3\xA9.trk itself"},
      {"own track file through a hard link, names outside ASCII", "r\xC3\xA9seau.dat",
       [&](const BatchFolder& b) {
         b.write("r\xC3\xA9seau.dat", OneBlock());
         fs::create_hard_link(b.dir() / "r\xC3\xA9seau.dat", b.dir() / "r\xC3\xA9seau.trk");
       },
       "File open error(r\xC3\xA9seau.trk)", true, "r\xC3\xA9seau.trk", kUntouched,
       "cannot create r\xC3\xA9seau.trk: it is the data file r\xC3\xA9seau.dat itself"},
      {"too many blocks", "x.dat", [&](const BatchFolder& b) { b.write("x.dat", many_blocks); },
       "nblock > 650   (651)", true, "x.trk", kHeaderOnly,
       "x.dat holds 651 blocks, more than the 650 a data file may hold"},
      {"too many points", "x.dat", [&](const BatchFolder& b) { b.write("x.dat", many_points); },
       "Too many points (x.dat)", true, "x.trk", kHeaderOnly,
       "x.dat, line 4698: a point line past the 4685 a data file may hold"},
      {"point line too long", "x.dat", [&](const BatchFolder& b) { b.write("x.dat", long_line); },
       "Point line too long (x.dat)", true, "x.trk", kHeaderOnly,
       "x.dat, line 14: a point line longer than 79 characters, line end included"},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("datlist.txt", "a.dat " + c.entry + " z.dat");
    b.write("a.dat", OneBlock());
    b.write("z.dat", OneBlock());
    c.set_up(b);
    Files before = b.files();
    RunResult r = b.run();
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, OneBlockConsole(0, "a.dat") + (c.entry_line ? "1 " + c.entry + "\r\n" : "") +
                         c.message + "\r\n")
        << c.name;
    if (c.system_words.empty() || !BatchFolder::windows())
      EXPECT_EQ(r.err, ErrorLine(c.reason + c.system_words)) << c.name;
    else
      EXPECT_TRUE(r.err.starts_with("linechain: " + c.reason)) << c.name << ": " << r.err;
    Files want = before;
    want["a.trk"] = OneBlockTrack("a");
    if (c.after == kHeaderOnly) want[c.track] = FileHeader();
    EXPECT_EQ(b.files(), want) << c.name;
    if (c.after == kNoTrack) {
      EXPECT_FALSE(fs::is_regular_file(b.dir() / c.track)) << c.name;
    }
  }
}

}  // namespace
}  // namespace linechain::testing
