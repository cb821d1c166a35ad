// The disk file system of the platform the tests run on: what opens, what is
// created, and which names reach one file.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/batch_folder.h"

namespace linechain {
namespace {

namespace fs = std::filesystem;
using testing::BatchFolder;

std::string ReadAll(ByteSource& source) {
  std::string bytes;
  char buf[7];
  while (size_t n = source.read(buf, sizeof buf)) bytes.append(buf, n);
  return bytes;
}

TEST(DiskFiles, Open) {
  struct Case {
    const char* name;
    std::string path;  // relative to the folder
    bool opens;
  } cases[] = {
      {"file", "x.dat", true},
      {"file in a folder", "maps/y.dat", true},
      {"empty file", "empty.dat", true},
      {"missing file", "none.dat", false},
      {"directory", "maps", false},
      {"directory, spelled with a slash", "maps/", false},
      {"file spelled as a directory", "x.dat/", false},
      {"NUL inside the name", std::string("x.dat\0z", 7), false},
  };
  BatchFolder b;
  b.write("x.dat", "a\r\nb\x1A\r\n");
  b.write("maps/y.dat", "y");
  b.write("empty.dat", "");
  for (const auto& c : cases) {
    DiskFileSystem files;
    std::string path = (b.dir() / "").string() + c.path;
    auto source = files.open(path);
    EXPECT_EQ(source != nullptr, c.opens) << c.name;
    if (!source || !c.opens) continue;
    EXPECT_EQ(ReadAll(*source), b.read(c.path)) << c.name;
    EXPECT_FALSE(source->failed()) << c.name;
  }
}

TEST(DiskFiles, Create) {
  struct Case {
    const char* name;
    std::string path;
    bool creates;
  } cases[] = {
      {"new file", "new.trk", true},
      {"existing file is emptied first", "old.trk", true},
      {"in an existing folder", "maps/new.trk", true},
      {"in a missing folder", "none/new.trk", false},
      {"directory", "maps", false},
      {"NUL inside the name", std::string("new.trk\0z", 9), false},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("old.trk", "old bytes, longer than the new ones");
    fs::create_directory(b.dir() / "maps");
    DiskFileSystem files;
    auto sink = files.create((b.dir() / "").string() + c.path, FilesToKeep{});
    EXPECT_EQ(sink != nullptr, c.creates) << c.name;
    if (!sink || !c.creates) continue;
    EXPECT_TRUE(sink->write("T\r\n", 3)) << c.name;
    EXPECT_TRUE(sink->write("\r\n", 2)) << c.name;
    EXPECT_TRUE(sink->close()) << c.name;
    EXPECT_EQ(b.read(c.path), "T\r\n\r\n") << c.name;
  }
}

// A file to keep (one open for reading) is never created over, by whatever
// name it is reached: nothing is opened for writing, nothing emptied.
TEST(DiskFiles, CreateNeverEmptiesAFileToKeep) {
  struct Case {
    const char* name;
    std::string path, keep;
    bool creates;
  } cases[] = {
      {"same name", "x.dat", "x.dat", false},
      {"another spelling", "maps/../x.dat", "x.dat", false},
      {"hard link", "hard.trk", "x.dat", false},
      {"symbolic link", "soft.trk", "x.dat", false},
      {"symbolic link to a symbolic link", "softer.trk", "x.dat", false},
      {"link to a device, kept by its own name", "null.trk", "null.trk", false},
      {"two links to one device", "null.trk", "devnull.dat", false},
      {"two files with equal bytes", "twin.dat", "x.dat", true},
      {"file to keep missing", "new.trk", "none.dat", true},
      {"dangling link and its target's name", "dangling.trk", "none.dat", true},
      {"a device, keeping another file", "null.trk", "x.dat", true},
  };
  for (const auto& c : cases) {
    BatchFolder b;
    b.write("x.dat", "bytes");
    b.write("twin.dat", "bytes");
    fs::create_directory(b.dir() / "maps");
    fs::create_hard_link(b.dir() / "x.dat", b.dir() / "hard.trk");
    fs::create_symlink("x.dat", b.dir() / "soft.trk");
    fs::create_symlink("soft.trk", b.dir() / "softer.trk");
    fs::create_symlink("none.dat", b.dir() / "dangling.trk");
    fs::create_symlink("/dev/null", b.dir() / "null.trk");
    fs::create_symlink("/dev/null", b.dir() / "devnull.dat");
    DiskFileSystem files;
    std::string dir = (b.dir() / "").string();
    // One file to keep given by itself, the other in the sorted list.
    std::vector<FileId> one, sorted;
    auto other = files.open(dir + "other.dat"), kept = files.open(dir + c.keep);
    if (other) one.push_back(other->id());
    if (kept) sorted.push_back(kept->id());
    auto sink = files.create(dir + c.path, FilesToKeep{one, sorted});
    EXPECT_EQ(sink != nullptr, c.creates) << c.name;
    if (sink) {
      EXPECT_TRUE(sink->write("new", 3) && sink->close()) << c.name;
    }
    EXPECT_EQ(b.read("x.dat"), "bytes") << c.name << ": the file to keep changed";
  }
}

// A file to keep is found wherever it stands in a sorted list of many: ids
// that differ in volume, in file number or in both, at the list's start,
// middle and end. An id the list does not hold, before, between or past its
// ids, and an id that is not known, are found nowhere.
TEST(FilesToKeep, FindsEveryIdOfALongSortedListAndNoOther) {
  auto id = [](uint64_t volume, uint64_t file) { return FileId{volume, file, true}; };
  const std::vector<FileId> one = {id(9, 9)};
  const std::vector<FileId> sorted = {id(1, 5), id(1, 7), id(2, 1), id(2, 6), id(2, 8), id(3, 0)};
  const FilesToKeep keep{one, sorted};
  EXPECT_EQ(keep.find(id(9, 9)), 0);
  for (size_t i = 0; i < sorted.size(); ++i)
    EXPECT_EQ(keep.find(sorted[i]), static_cast<int>(one.size() + i)) << "sorted id " << i;
  for (const FileId& a : {id(0, 5), id(1, 4), id(1, 6), id(1, 8), id(2, 0), id(2, 7), id(3, 1),
                          id(4, 0), FileId{1, 5, false}})
    EXPECT_EQ(keep.find(a), -1) << a.volume << ":" << a.file << (a.known ? "" : " unknown");
}

}  // namespace
}  // namespace linechain
