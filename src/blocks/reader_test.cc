#include "blocks/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "support/memory_io.h"

namespace linechain {
namespace {

using namespace std::string_literals;

const std::string kTenLines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

struct Read {
  std::string failure;                      // the message of a failed read, "" when it completed
  std::vector<std::pair<int, int>> blocks;  // (nstart, ndata)
  std::string listing;
};

// Reads a data file into the given store and table, which a test may reuse
// across files as the driver does.
Read ReadFile(const std::string& text, PointStore& store, BlockTable& table) {
  TextReader in;
  EXPECT_TRUE(in.open(std::make_unique<MemorySource>(text)));
  Read r;
  Status st = read_blocks(in, "f.dat", store, table);
  EXPECT_FALSE(in.is_open()) << "the reader closes the data file";
  if (!st.ok()) {
    r.failure = st.failure().message;
    return r;
  }
  for (int b = 0; b < table.nblock; ++b) r.blocks.emplace_back(table.nstart[b], table.ndata[b]);
  TextWriter console;
  console.open(std::make_unique<MemorySink>(r.listing));
  list_blocks(console, store, table);
  console.close();
  return r;
}

Read ReadBody(const std::string& body) {
  auto store = std::make_unique<PointStore>();
  auto table = std::make_unique<BlockTable>();
  return ReadFile(kTenLines + body, *store, *table);
}

using Blocks = std::vector<std::pair<int, int>>;

TEST(Reader, BlockNumbersFollowEveryEvenHeaderFromTheFourth) {
  struct Case {
    const char* name;
    std::string body;
    Blocks blocks;
  } cases[] = {
      {"two pairs", "H\nH\nTa\nTb\nTc\nTd\nTe\nH\nH\nTf\nTg\nTh\n", {{0, 5}, {5, 3}}},
      {"points before the first header", "Ta\nH\nH\nTb\nH\nH\nTc\n", {{0, 2}, {2, 1}}},
      {"points between 3rd and 4th header", "H\nH\nTa\nH\nTb\nH\nTc\n", {{0, 2}, {2, 1}}},
      {"lone 5th header only counts", "H\nH\nTa\nH\nH\nTb\nH\n", {{0, 1}, {1, 1}}},
      {"one header", "H\nTa\nTb\n", {{0, 2}}},
      {"no header forms block 0", "Ta\nTb\n", {{0, 2}}},
      {"nothing after the skipped lines", "", {{0, 0}}},
      {"other lines are ignored", "H\nH\ntx\n Tx\nhx\n\nX\nTa\n", {{0, 1}}},
      {"empty blocks in between and at the end",
       "H\nH\nH\nH\nTa\nH\nH\nH\nH\n",
       {{0, 0}, {0, 1}, {1, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    Read r = ReadBody(c.body);
    EXPECT_EQ(r.failure, "") << c.name;
    EXPECT_EQ(r.blocks, c.blocks) << c.name;
  }
}

TEST(Reader, ListingShowsFirstPointAndSizeOnTwoLines) {
  Read r = ReadBody("H\nH\nT 1  2\nTb\nH\nH\nH\nH\nT c\n");
  EXPECT_EQ(r.listing,
            "nstart 0  data T 1  2\r\n  ndata 2\r\n"
            "nstart 2  data \r\n  ndata 0\r\n"
            "nstart 2  data T c\r\n  ndata 1\r\n");
}

TEST(Reader, EmptyBlockNeverShowsAPointAnEarlierFileLeft) {
  auto store = std::make_unique<PointStore>();
  auto table = std::make_unique<BlockTable>();
  ReadFile(kTenLines + "Tstale\nTstale2\n", *store, *table);
  Read r = ReadFile(kTenLines + "H\nH\nTa\nH\nH\n", *store, *table);
  EXPECT_EQ(r.listing, "nstart 0  data Ta\r\n  ndata 1\r\nnstart 1  data \r\n  ndata 0\r\n");
}

TEST(Reader, SkippedLinesCountLongLinesAsSeveral) {
  // A 300-character line is two of the ten skipped lines, so only eight
  // more are skipped and the 10th line "Tx" is a point.
  std::string file = std::string(300, 'y') + "\n3\n4\n5\n6\n7\n8\n9\nTx\nTy\n";
  auto store = std::make_unique<PointStore>();
  auto table = std::make_unique<BlockTable>();
  Read r = ReadFile(file, *store, *table);
  EXPECT_EQ(r.blocks, (Blocks{{0, 1}}));
  EXPECT_EQ(store->body(0), "Ty");
}

// The ten skipped lines are skipped whatever they hold, header and point
// lines too: in a short file, and in one long enough to be read in bulk
// past them.
TEST(Reader, SkippedHeaderAndPointLinesNeverCount) {
  for (int points : {1, 5, 100}) {
    std::string body = "H\nH\n";
    for (int i = 0; i < points; ++i) body += "T  35." + std::to_string(i) + "  139.66\n";
    auto store = std::make_unique<PointStore>();
    auto table = std::make_unique<BlockTable>();
    Read r = ReadFile("H\nT1\nH\nT2\nH\nH\nT3\nT4\nH\nH\n" + body, *store, *table);
    EXPECT_EQ(r.failure, "") << points;
    EXPECT_EQ(r.blocks, (Blocks{{0, points}})) << points;
    EXPECT_EQ(store->body(0), "T  35.0  139.66") << points;
  }
}

TEST(Reader, LastLineWithoutLineEndIsStoredWithOne) {
  auto store = std::make_unique<PointStore>();
  auto table = std::make_unique<BlockTable>();
  ReadFile(kTenLines + "Ta\r\nTb\r", *store, *table);
  EXPECT_EQ(store->body(0), "Ta");
  EXPECT_EQ(store->body(1), "Tb\r");
}

TEST(Reader, NulBytesStayInsideThePoint) {
  auto store = std::make_unique<PointStore>();
  auto table = std::make_unique<BlockTable>();
  Read r = ReadFile(kTenLines + "Ta\0b\nTa\0c\n"s, *store, *table);
  EXPECT_EQ(store->body(0), "Ta\0b"s);
  EXPECT_FALSE(store->same(0, 1));
  EXPECT_EQ(r.listing, "nstart 0  data Ta\0b\r\n  ndata 2\r\n"s);
}

// Points are copied in overlapping 16- and 32-byte moves: every length a
// point line can have must arrive whole, and no copy may spill into the
// point before it.
TEST(Reader, PointsOfEveryLengthAreStoredByteForByte) {
  auto store = std::make_unique<PointStore>();
  std::string want;
  for (size_t n = 1; n < static_cast<size_t>(kMaxPointLine); ++n) {
    std::string body(n, 'T');
    for (size_t j = 1; j < n; ++j) body[j] = static_cast<char>('a' + (n + 3 * j) % 26);
    store->add(body + "\n");
    want += body + "\r\n";
  }
  ASSERT_EQ(store->size(), kMaxPointLine - 1);
  EXPECT_EQ(store->on_disk(0, store->size()), want);
}

// Distinct texts that a weak hash takes for one another: points along one
// meridian (the same first and last eight bytes), a grid of points, and
// texts of every length whose bytes change in pairs eight apart. The store
// tells them apart by bytes anyway; hashes that collide here make the
// lookups of a file of such points slow.
TEST(Reader, PointsOnAMeridianOrAGridHashApart) {
  std::vector<std::vector<std::string>> sets(3);
  char line[64];
  for (int i = 0; i < 4000; ++i) {
    std::snprintf(line, sizeof line, "T  35.31%04d  139.665245\n", i);
    sets[0].push_back(line);
  }
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 60; ++j) {
      std::snprintf(line, sizeof line, "T  35.%06d  139.%06d\n", 316000 + 7 * i, 665000 + 3 * j);
      sets[1].push_back(line);
    }
  }
  for (size_t n = 1; n < 79; ++n) {
    for (int k = 0; k < 50; ++k) {
      std::string text(n, 'T');
      for (size_t j = 1; j < n; ++j) text[j] = static_cast<char>('0' + ((k >> (j % 8)) & 7));
      sets[2].push_back(text + "\n");
    }
  }
  const char* names[] = {"meridian", "grid", "every length"};
  for (size_t s = 0; s < sets.size(); ++s) {
    auto store = std::make_unique<PointStore>();
    std::set<std::string> texts;
    std::set<uint64_t> hashes;
    for (const auto& p : sets[s]) {
      if (!texts.insert(p).second) continue;
      store->add(p);
      hashes.insert(store->hash(store->size() - 1));
    }
    EXPECT_EQ(hashes.size(), texts.size()) << names[s];
  }
}

// The store and the table serve every file of a run, as the driver uses
// them. Each file here ends 650 blocks in 1300 points of its own, none of
// them in an earlier file: if a file's buckets were left behind, the id
// table (16384 buckets) would be full after 13 files and the next lookup
// would probe it for ever. Each file's ids start from 0 again and take its
// own buckets only, checked after every file, so that a leak fails at the
// second file instead of hanging at the fourteenth.
TEST(Reader, StoreReusedForManyFilesOfDistinctPointsNeitherGrowsNorHangs) {
  auto store = std::make_unique<PointStore>();
  auto table = std::make_unique<BlockTable>();
  for (int file = 0; file < 20; ++file) {
    std::string text = kTenLines;
    for (int b = 0; b < 650; ++b) {
      const std::string point = "T  " + std::to_string(file) + "." + std::to_string(b);
      text += "H\nH\n" + point + "1  139.66\n" + point + "2  139.66\n";
    }
    Read r = ReadFile(text, *store, *table);
    ASSERT_EQ(r.failure, "") << "file " << file;
    ASSERT_EQ(r.blocks.size(), 650u) << "file " << file;
    ASSERT_EQ(store->buckets_in_use(), 1300) << "file " << file;
    for (int b = 0; b < 650; ++b) {
      ASSERT_EQ(table->first_id[b], 2 * b) << "file " << file << ", block " << b;
      ASSERT_EQ(table->last_id[b], 2 * b + 1) << "file " << file << ", block " << b;
    }
  }
}

// A store made where other bytes were before (memory the run reused, not
// fresh from the system, which is zero) starts empty all the same: none of
// its state may be taken for zero. Its first point is stored at the start.
TEST(Reader, StoreMadeInMemoryThatHeldOtherBytesStartsEmpty) {
  auto memory = std::make_unique<unsigned char[]>(sizeof(PointStore));
  std::memset(memory.get(), 0xA5, sizeof(PointStore));
  static_assert(alignof(PointStore) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  auto* store = new (memory.get()) PointStore;
  auto table = std::make_unique<BlockTable>();
  Read r = ReadFile(kTenLines + "H\nH\nTa\nTb\n", *store, *table);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.listing, "nstart 0  data Ta\r\n  ndata 2\r\n");
  EXPECT_EQ(store->on_disk(0, 2), "Ta\r\nTb\r\n");
  store->~PointStore();
}

std::string Points(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "T" + std::to_string(i) + "\n";
  return s;
}

std::string OnePointBlocks(int nblocks) {
  std::string s;
  for (int b = 0; b < nblocks; ++b) s += "H\nH\nT" + std::to_string(b) + "\n";
  return s;
}

// The fixed capacities, at and one past each: a point line of 79 characters
// (its line end included), 4685 points and 650 blocks fit; one more stops the
// read with its message, a too-long line before too many points.
TEST(Reader, CapacitiesHoldUpToTheirLimitAndStopOnePast) {
  struct Case {
    const char* name;
    std::string body;
    std::string failure;
    size_t blocks;  // when the read completes
    std::pair<int, int> last;
  } cases[] = {
      {"79 characters", "T" + std::string(77, 'x') + "\n", "", 1, {0, 1}},
      {"80 characters", "T" + std::string(78, 'x') + "\n", "Point line too long (f.dat)\n", 0, {}},
      {"80 with the line end added to the last line",
       "T" + std::string(78, 'x'),
       "Point line too long (f.dat)\n",
       0,
       {}},
      {"4685 points", Points(4685), "", 1, {0, 4685}},
      {"4686 points", Points(4686), "Too many points (f.dat)\n", 0, {}},
      {"a too-long line as the 4686th point",
       Points(4685) + "T" + std::string(90, 'x') + "\n",
       "Point line too long (f.dat)\n",
       0,
       {}},
      {"650 blocks", OnePointBlocks(650), "", 650, {649, 1}},
      {"651 blocks", OnePointBlocks(651), "nblock > 650   (651)\n", 0, {}},
      {"700 blocks", OnePointBlocks(700), "nblock > 650   (700)\n", 0, {}},
  };
  for (const auto& c : cases) {
    Read r = ReadBody(c.body);
    EXPECT_EQ(r.failure, c.failure) << c.name;
    EXPECT_EQ(r.blocks.size(), c.blocks) << c.name;
    if (!r.blocks.empty()) {
      EXPECT_EQ(r.blocks.back(), c.last) << c.name;
    }
  }
}

// The line a failed read names: the first point line too long for its slot
// or past the points a file may hold, counted from 1 over every line (the
// skipped ones, and a long one read as several pieces, once each).
TEST(Reader, PointFaultLineIsTheFirstPointLineThatFails) {
  const std::string fits = "T" + std::string(77, 'x') + "\n";  // 79 characters
  const std::string too_long = "T" + std::string(78, 'y') + "\n";
  struct Case {
    const char* name;
    std::string body;
    int64_t line;
  } cases[] = {
      {"none", "H\nTa\n" + fits, 0},
      {"the first line after the skipped ones", too_long, 11},
      {"after a point line that just fits", fits + too_long, 12},
      {"the first of two", "Ta\n" + too_long + "Tb\n" + too_long, 12},
      {"after a header line read as two pieces", "H" + std::string(300, 'h') + "\n" + too_long, 12},
      {"the first point past the limit", Points(4685) + "Tq\nTr\n", 10 + 4685 + 1},
  };
  for (const auto& c : cases) {
    TextReader in;
    ASSERT_TRUE(in.open(std::make_unique<MemorySource>(kTenLines + c.body)));
    EXPECT_EQ(point_fault_line(in), c.line) << c.name;
  }
}

}  // namespace
}  // namespace linechain
