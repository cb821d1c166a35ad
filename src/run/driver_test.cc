/*
 * Tests run_batch end to end over an in-memory file system. They check the exact console bytes,
 * the standard error line, the exit status and the whole file map after each run. Each case seeds
 * datlist.txt and its data files, sets failure hooks on chosen names, and runs the batch through
 * RunBatch. Expected track files are built from the shared file header and TrackHeader, so a case
 * can cut the expected bytes at any count. Case tables run in loops, each on a fresh file system,
 * with the case name streamed into every failed expectation.
 */
#include "run/driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/model.h"
#include "support/file_header.h"
#include "support/memory_files.h"
#include "support/memory_io.h"

namespace linechain {
namespace {

const std::string kTen = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
// The bytes each track file opens with; a track file that was created but failed before its first
// track holds exactly these.
const std::string kHeader(testing::kFileHeaderBytes);

// Everything one run leaves behind: the exit status and the full text of both sinks.
struct Outcome {
  int status;
  std::string console;
  std::string errors;  // standard error
};

Outcome RunBatch(MemoryFileSystem& files) {
  Outcome o;
  // Both sinks append to the Outcome's strings, so whatever the run wrote before a failure is
  // still there to compare.
  MemorySink console(o.console), errors(o.errors);
  o.status = run_batch(files, console, errors);
  return o;
}

TEST(Driver, ListReadErrorIsNotTakenForTheEndOfTheList) {
  MemoryFileSystem files;
  // One word after 100000 spaces, with reads failing after 70000 bytes, puts the failure inside
  // the leading white space. A reader that took the failure for the end of the list would find no
  // word and end with status 0; the test expects the read error and status 1.
  files.files["datlist.txt"] = std::string(100000, ' ') + "x.dat";
  files.read_fails_after["datlist.txt"] = 70000;
  Outcome o = RunBatch(files);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.console, "File read error (datlist.txt)\r\n");
}

TEST(Driver, NulByteInAListWordNamesNoFile) {
  MemoryFileSystem files;
  // The file "a" exists, so a name cut at the NUL would open it and write a.trk; the word must
  // fail to open as a whole.
  files.files["datlist.txt"] = std::string("a\0b.dat", 7);
  files.files["a"] = kTen + "Ta\n";
  Outcome o = RunBatch(files);
  EXPECT_EQ(o.status, 1);
  // The length 27 keeps the NUL inside the expected string.
  EXPECT_EQ(o.console, std::string("File open error (a\0b.dat)\r\n", 27));
  EXPECT_EQ(files.files.count("a.trk"), 0u);
}

}  // namespace
}  // namespace linechain

namespace linechain {
namespace {

// For example, ("x", 2) gives "\r\nH x(2)\r\n\r\nH  Latitude     Longitude\r\n".
std::string TrackHeader(const std::string& base, int number) {
  return "\r\nH " + base + "(" + std::to_string(number) + ")\r\n\r\nH  Latitude     Longitude\r\n";
}

// A batch of three: a.dat converts, x.dat's track file fails, y.dat must not
// be reached. x.dat's blocks make two tracks.
struct StagedBatch {
  // Built fresh for each case; `data` keeps the seeded bytes so a test can check, after the run,
  // that no input file changed.
  MemoryFileSystem files;
  std::map<std::string, std::string> data;
  StagedBatch() {
    data["datlist.txt"] = "a.dat x.dat y.dat";
    data["a.dat"] = kTen + "Ta\n";
    // Two blocks, each opened by two H lines and holding two point lines; they give the two tracks
    // that the expected console and x.trk bytes show.
    data["x.dat"] = kTen + "H\nH\nTa\nTb\nH\nH\nTc\nTd\n";
    data["y.dat"] = kTen + "Ty\n";
    files.files = data;
  }
};

TEST(Driver, TrackWriteFailingAtEachStageStopsTheRunAndKeepsWhatWasWritten) {
  const std::string a_track = kHeader + TrackHeader("a", 1) + "Ta\r\n";
  const std::string track1 = TrackHeader("x", 1) + "Ta\r\nTb\r\n";
  const std::string track2 = TrackHeader("x", 2) + "Tc\r\nTd\r\n";
  const std::string full = kHeader + track1 + track2;
  struct Case {
    const char* stage;
    // SIZE_MAX means writes never fail, which leaves the close as the only failing step.
    size_t fails_after;  // bytes that reach x.trk
    bool close_fails;
  } cases[] = {
      {"first byte of the file header", 0, false},
      {"file header", 10, false},
      {"line end that ends the file header", kHeader.size() - 1, false},
      {"first track header", kHeader.size() + 5, false},
      {"point line of the first track", kHeader.size() + track1.size() - 3, false},
      {"second track header", kHeader.size() + track1.size() + 4, false},
      {"last point line", full.size() - 1, false},
      {"close", SIZE_MAX, true},
  };
  for (const auto& c : cases) {
    StagedBatch b;
    b.files.write_fails_after["x.trk"] = c.fails_after;
    if (c.close_fails) b.files.close_fails["x.trk"] = true;
    Outcome o = RunBatch(b.files);
    EXPECT_EQ(o.status, 1) << c.stage;
    // In every case the listing for x.dat is expected to be complete before the write error is
    // reported, whichever byte of x.trk failed.
    std::string console =
        "0 a.dat\r\nnstart 0  data Ta\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n"
        "1 x.dat\r\nnstart 0  data Ta\r\n  ndata 2\r\nnstart 2  data Tc\r\n  ndata 2\r\n"
        "0 REMAIN BLOCK:2\r\n1 REMAIN BLOCK:1\r\n";
    EXPECT_EQ(o.console, console + "File write error(x.trk)\r\n") << c.stage;
    EXPECT_EQ(o.errors, c.close_fails ? "linechain: cannot write x.trk: Input/output error\n"
                                      : "linechain: cannot write x.trk: No space left on device\n")
        << c.stage;
    // substr with SIZE_MAX yields the whole of `full`, which is what the close case expects.
    EXPECT_EQ(b.files.files["x.trk"], full.substr(0, c.fails_after)) << c.stage;
    EXPECT_EQ(b.files.files["a.trk"], a_track) << c.stage << ": earlier track file";
    EXPECT_EQ(b.files.files.count("y.trk"), 0u) << c.stage << ": later entry converted";
    // Failing output must never touch the list or any data file.
    for (const auto& [name, bytes] : b.data)
      EXPECT_EQ(b.files.files[name], bytes) << c.stage << ": " << name << " changed";
  }
}

TEST(Driver, DataFileFailuresStopTheRunWithEarlierFilesIntact) {
  const std::string a_track = kHeader + TrackHeader("a", 1) + "Ta\r\n";
  struct Case {
    const char* name;
    void (*set_up)(MemoryFileSystem&);
    std::string console;  // after a.dat's entry
    // Only the mid-file read error and the too-long or too-many-point failures come after x.trk
    // was created.
    bool track_created;   // x.trk then holds the file header only
    std::string reason;   // on standard error
  } cases[] = {
      {"missing", [](MemoryFileSystem& f) { f.files.erase("x.dat"); },
       "File open error (x.dat)\r\n", false, "cannot open x.dat: No such file or directory"},
      {"unreadable", [](MemoryFileSystem& f) { f.unreadable["x.dat"] = true; },
       "File open error (x.dat)\r\n", false, "cannot open x.dat: Permission denied"},
      {"read error in the middle",
       [](MemoryFileSystem& f) { f.read_fails_after["x.dat"] = kTen.size() + 6; },
       "1 x.dat\r\nFile read error (x.dat)\r\n", true, "cannot read x.dat: Input/output error"},
      {"first read fails", [](MemoryFileSystem& f) { f.read_fails_after["x.dat"] = 0; },
       "File open error (x.dat)\r\n", false, "cannot read x.dat: Input/output error"},
      {"track file cannot be created", [](MemoryFileSystem& f) { f.uncreatable["x.trk"] = true; },
       "1 x.dat\r\nFile open error(x.trk)\r\n", false, "cannot create x.trk: Permission denied"},
      {"data file is a link to its track file",
       [](MemoryFileSystem& f) {
         // x.dat is a link to x.trk, so creating x.trk would truncate the very file being read;
         // the track file must be refused instead.
         f.files["x.trk"] = "";
         f.aliases["x.dat"] = "x.trk";
       },
       "1 x.dat\r\nFile open error(x.trk)\r\n", false,
       "cannot create x.trk: it is the data file x.dat itself"},
      {"list is the track file",
       [](MemoryFileSystem& f) {
         // Here x.trk is a link to datlist.txt, so writing it would destroy the list still being
         // walked.
         f.files["x.trk"] = "";
         f.aliases["x.trk"] = "datlist.txt";
       },
       "1 x.dat\r\nFile open error(x.trk)\r\n", false, "cannot create x.trk: it is datlist.txt"},
      {"point line too long, found again by its line",
       [](MemoryFileSystem& f) {
         // The last line is "T" and 78 x's: 79 characters, and 80 with the LF that its CR LF
         // decodes to. Reads of 7 bytes move the raw-read boundaries through it. The driver reads
         // the file again to find the number 15: kTen's 10 lines, then H, H, Ta, an empty line and
         // this one.
         f.files["x.dat"] = kTen + "H\nH\nTa\r\n\nT" + std::string(78, 'x') + "\r\n";
         f.read_chunk = 7;
       },
       "1 x.dat\r\nPoint line too long (x.dat)\r\n", true,
       "x.dat, line 15: a point line longer than 79 characters, line end included"},
      {"point line too long in a stream, which is not read again",
       [](MemoryFileSystem& f) {
         f.files["x.dat"] = kTen + "H\nH\nTa\r\n\nT" + std::string(78, 'x') + "\r\n";
         // A stream cannot be read a second time, so the reason carries no line number.
         f.streams.insert("x.dat");
       },
       "1 x.dat\r\nPoint line too long (x.dat)\r\n", true,
       "x.dat: a point line longer than 79 characters, line end included"},
      {"point line too long, gone when the changed file is read again",
       [](MemoryFileSystem& f) {
         f.files["x.dat"] = kTen + "H\nH\nTa\r\n\nT" + std::string(78, 'x') + "\r\n";
         // The second read sees content without the long line, so no line number can be found and
         // the reason goes without one.
         f.reopened_as["x.dat"] = kTen + "H\nH\nTa\n";
       },
       "1 x.dat\r\nPoint line too long (x.dat)\r\n", true,
       "x.dat: a point line longer than 79 characters, line end included"},
      {"one point too many, after a line longer than a piece",
       [](MemoryFileSystem& f) {
         std::string data = kTen + "X" + std::string(600, 'y') + "\nH\nH\n";
         for (int i = 0; i < 4686; ++i) data += "T" + std::to_string(i) + "\n";
         f.files["x.dat"] = data;
       },
       "1 x.dat\r\nToo many points (x.dat)\r\n", true,
       "x.dat, line 4699: a point line past the 4685 a data file may hold"},
  };
  for (const auto& c : cases) {
    StagedBatch b;
    c.set_up(b.files);
    // Snapshot taken after the case's own set-up, so the expected map differs from it only in
    // a.trk and, where created, x.trk.
    std::map<std::string, std::string> before = b.files.files;
    Outcome o = RunBatch(b.files);
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.console,
              "0 a.dat\r\nnstart 0  data Ta\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n" + c.console)
        << c.name;
    EXPECT_EQ(o.errors, "linechain: " + c.reason + "\n") << c.name;
    std::map<std::string, std::string> after = before;
    after["a.trk"] = a_track;
    if (c.track_created) after["x.trk"] = kHeader;
    EXPECT_EQ(b.files.files, after) << c.name;
  }
}

// Where the console cannot carry the last word (memory exhausted, a stop
// signal), it goes to standard error; everything written before stays.
TEST(Driver, OutOfMemoryAndStopSignalsEndTheRunWithEverythingWrittenOut) {
  const std::string a_console = "0 a.dat\r\nnstart 0  data Ta\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n";
  struct Case {
    const char* name;
    void (*set_up)(MemoryFileSystem&);
    std::string console;  // after a.dat's entry
    std::string errors;
    bool track_created;  // x.trk then holds the file header only
  } cases[] = {
      {"memory runs out opening a data file",
       [](MemoryFileSystem& f) { f.out_of_memory.insert("x.dat"); }, "",
       "linechain: out of memory\n", false},
      {"memory runs out creating a track file",
       [](MemoryFileSystem& f) { f.out_of_memory.insert("x.trk"); }, "1 x.dat\r\n",
       "linechain: out of memory\n", false},
      {"stop signal while a data file is read",
       [](MemoryFileSystem& f) { f.stop_signal_after["x.dat"] = kTen.size() + 3; }, "1 x.dat\r\n",
       "linechain: interrupted; x.trk is incomplete\n", true},
      {"stop signal as an entry's complete track file closes: no later entry starts",
       [](MemoryFileSystem& f) { f.stop_signal_at_close.insert("a.trk"); }, "",
       "linechain: interrupted\n", false},
  };
  for (const auto& c : cases) {
    StagedBatch b;
    c.set_up(b.files);
    Outcome o = RunBatch(b.files);
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.console, a_console + c.console) << c.name;
    EXPECT_EQ(o.errors, c.errors) << c.name;
    std::map<std::string, std::string> want = b.data;
    want["a.trk"] = kHeader + TrackHeader("a", 1) + "Ta\r\n";
    if (c.track_created) want["x.trk"] = kHeader;
    EXPECT_EQ(b.files.files, want) << c.name;
  }
}

// Standard output takes its last bytes as it closes, after every entry: a
// close that fails, or a stop signal that comes then, ends the run with
// status 1 and says why on standard error.
TEST(Driver, ConsoleCloseThatFailsOrMeetsAStopSignalIsReported) {
  // Runs twice: once with a close of standard output that fails, once with a stop signal arriving
  // at that close.
  for (bool stop : {false, true}) {
    MemoryFileSystem files;
    files.files["datlist.txt"] = "a.dat";
    files.files["a.dat"] = kTen + "Ta\n";
    std::string console, errors;
    MemorySink out(console, stop ? files.stop_signal_at_close_of_sink()
                                 : MemorySink::Options().failing_close());
    MemorySink err(errors);
    EXPECT_EQ(run_batch(files, out, err), 1) << stop;
    EXPECT_EQ(console, "0 a.dat\r\nnstart 0  data Ta\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n") << stop;
    // Neither reason can go to the console, so both go to standard error; the console keeps the
    // full listing.
    EXPECT_EQ(errors,
              stop ? "linechain: interrupted\n" : "linechain: standard output cannot be written\n");
  }
}

// One run converts file after file with the same tables. Here 14 files of
// 650 blocks, each with end points of its own: were any file's ids left in
// the point store's table (16384 buckets, 1300 more a file), the 14th
// would find it full and the run would never end. Every file converts as
// it would alone.
TEST(Driver, ManyFilesOfDistinctPointsInOneRunEachConvertAsAlone) {
  MemoryFileSystem files;
  std::string list, want_console;
  std::map<std::string, std::string> want;
  // Fourteen files of 650 blocks, two end points a block, add 1300 ids each, 18200 in all against
  // 16384 buckets; the run can only finish if each file's ids are cleared after it.
  for (int f = 0; f < 14; ++f) {
    const std::string name = "f" + std::to_string(f) + ".dat";
    std::string raw = kTen;
    for (int b = 0; b < 650; ++b) {
      // For file 3, block 7 the two lines are "T  3.71  139.66" and "T  3.72  139.66".
      const std::string point = "T  " + std::to_string(f) + "." + std::to_string(b);
      raw += "H\nH\n" + point + "1  139.66\n" + point + "2  139.66\n";
    }
    list += name + "\n";
    files.files[name] = raw;
    // model::convert is the reference for one file converted alone; encode_text gives its expected
    // bytes with CR LF line ends.
    model::Conversion c = model::convert(f, name, raw);
    want_console += c.console;
    want["f" + std::to_string(f) + ".trk"] = model::encode_text(c.track);
  }
  files.files["datlist.txt"] = list;
  Outcome o = RunBatch(files);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.console, model::encode_text(want_console));
  for (const auto& [name, bytes] : want) EXPECT_EQ(files.files[name], bytes) << name;
}

// An earlier entry's track file that a later entry reaches is refused,
// naming the entry that wrote it: where the system cannot identify track
// files, by their names; and where a data file named before comes back by a
// link whose track file is a link to another entry's, or its own track file
// becomes such a link between the two looks at it (the reason names the
// entry whose file it is by then). The same data file named again converts
// again, also where the system identifies it only the first time.
TEST(Driver, EarlierTrackFileIsRefusedNamingTheEntryThatWroteIt) {
  struct Case {
    const char* name;
    std::string list;
    void (*set_up)(MemoryFileSystem&);
    std::string reason;  // "" when every entry converts
  } cases[] = {
      {"no identity: another data file, the same base", "x.dat x.txt",
       [](MemoryFileSystem& f) { f.unidentified = {"x.trk"}; },
       "cannot create x.trk: entry 0 (x.dat) wrote it in this run"},
      {"no identity: the same data file again", "x.dat x.dat",
       [](MemoryFileSystem& f) { f.unidentified = {"x.trk"}; }, ""},
      {"the same data file again, its track file no longer writable", "x.dat x.dat",
       [](MemoryFileSystem& f) { f.uncreatable_once_made = {"x.trk"}; },
       "cannot create x.trk: Permission denied"},
      {"the same data file again, identified only the first time", "x.dat x.dat",
       [](MemoryFileSystem& f) { f.unidentified_when_reopened = {"x.dat"}; }, ""},
      {"no identity for the data file either: the same name again", "x.dat x.dat",
       [](MemoryFileSystem& f) {
         // With no identity for either file, the same name is the only match, and the second entry
         // converts again.
         f.unidentified = {"x.dat", "x.trk"};
       },
       ""},
      {"a data file again by a link, its track file a link to another entry's", "y.dat x.dat l.dat",
       [](MemoryFileSystem& f) {
         // l.dat is a link to y.dat, and l.trk is a link to x.trk, which entry 1 wrote; the
         // refusal must name that entry.
         f.files["l.dat"] = f.files["y.dat"];
         f.aliases["l.dat"] = "y.dat";
         f.files["l.trk"] = "";
         f.aliases["l.trk"] = "x.trk";
       },
       "cannot create l.trk: entry 1 (x.dat) wrote it in this run"},
      {"the same data file again, its track file turned into a link to another entry's between "
       "the two looks",
       "x.dat y.dat x.dat", [](MemoryFileSystem& f) { f.relinked_when_refused["x.trk"] = "y.trk"; },
       "cannot create x.trk: entry 1 (y.dat) wrote it in this run"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.files["datlist.txt"] = c.list;
    files.files["x.dat"] = kTen + "Tx\n";
    files.files["x.txt"] = kTen + "Tt\n";
    files.files["y.dat"] = kTen + "Ty\n";
    c.set_up(files);
    Outcome o = RunBatch(files);
    EXPECT_EQ(o.status, c.reason.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(o.errors, c.reason.empty() ? "" : "linechain: " + c.reason + "\n") << c.name;
    // However a case ends, x.trk must still hold only x.dat's own track, so a refused entry never
    // overwrites it.
    EXPECT_EQ(files.files["x.trk"], kHeader + TrackHeader("x", 1) + "Tx\r\n") << c.name;
  }
}

TEST(Driver, ListWordLongerThanAnyPathEndsTheRunBeforeItsEntryOpensAFile) {
  // A 4095-byte word is a name; a 4096-byte word ends the run before any file opens. A byte-order
  // mark is dropped only at the very start of the list and does not count toward the length.
  const std::string longest(4095, 'n'), too_long(4096, 'n');
  struct Case {
    const char* name;
    std::string list;
    std::string console;
    int status;
  } cases[] = {
      {"first word", too_long, "File name too long (entry 0)\r\n", 1},
      {"second word", "a.dat " + too_long + " a.dat",
       "0 a.dat\r\nnstart 0  data Ta\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n"
       "File name too long (entry 1)\r\n",
       1},
      {"4095 bytes are a name", longest,
       "0 " + longest + "\r\nnstart 0  data Tn\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n", 0},
      {"4095 bytes after a byte-order mark are a name", "\xEF\xBB\xBF" + longest,
       "0 " + longest + "\r\nnstart 0  data Tn\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n", 0},
      {"4096 bytes after a byte-order mark are too long", "\xEF\xBB\xBF" + too_long,
       "File name too long (entry 0)\r\n", 1},
      {"a byte-order mark after white space is part of the first name",
       "\t\xEF\xBB\xBF"
       "a.dat",
       "File open error (\xEF\xBB\xBF"
       "a.dat)\r\n",
       1},
      {"a byte-order mark after the start is part of a name",
       "a.dat \xEF\xBB\xBF"
       "a.dat",
       "0 a.dat\r\nnstart 0  data Ta\r\n  ndata 1\r\n0 REMAIN BLOCK:1\r\n"
       "File open error (\xEF\xBB\xBF"
       "a.dat)\r\n",
       1},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.files["datlist.txt"] = c.list;
    files.files["a.dat"] = kTen + "Ta\n";
    files.files[longest] = kTen + "Tn\n";
    files.files[too_long] = kTen + "Tn\n";
    Outcome o = RunBatch(files);
    EXPECT_EQ(o.status, c.status) << c.name;
    EXPECT_EQ(o.console, c.console) << c.name;
    // No case may ever create a track file for the 4096-byte name.
    EXPECT_EQ(files.files.count(too_long + ".trk"), 0u) << c.name;
  }
}

}  // namespace
}  // namespace linechain
