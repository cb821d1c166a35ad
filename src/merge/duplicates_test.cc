#include "merge/duplicates.h"

#include <gtest/gtest.h>

#include "support/merge_runs.h"
#include "support/merge_runs_fixtures.h"

namespace linechain::testing {
namespace {

using Table = std::vector<std::pair<int, int>>;

std::string Entries(int from, int to) {  // " %3d<-%3d  " for i<-i-1, i = from..to
  std::string s;
  for (int i = from; i <= to; ++i) {
    std::string a = std::to_string(i), b = std::to_string(i - 1);
    s +=
        " " + std::string(3 - a.size(), ' ') + a + "<-" + std::string(3 - b.size(), ' ') + b + "  ";
  }
  return s;
}

TEST(Duplicates, ScanMarksRepeatsAndStopsWhereItMust) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::string console;
    Table left;
  } cases[] = {
      {"forward copy",
       {"abc", "abc"},
       "Tautological data deleted (1)\r\n   1<-  0  \r\n",
       {{0, 3}}},
      {"reverse copy",
       {"pqr", "rqp"},
       "Tautological data deleted (1)\r\n   1<-  0  \r\n",
       {{0, 3}}},
      {"scan stops at a block of another size",
       {"abcde", "abc", "abcde"},
       "",
       {{0, 5}, {5, 3}, {8, 5}}},
      {"three equal blocks chain their marks",
       {"ab", "ab", "ab"},
       "Tautological data deleted (2)\r\n   1<-  0     2<-  1  \r\n",
       {{0, 2}}},
      {"scan passes a non-copy, next scan stops at the marked block",
       {"ab", "ab", "cd", "ab"},
       "Tautological data deleted (2)\r\n   1<-  0     3<-  1  \r\n",
       {{0, 2}, {4, 2}}},
      {"one position differs", {"abc", "abd", "cbx"}, "", {{0, 3}, {3, 3}, {6, 3}}},
      {"same ends, another point between", {"abc", "axc"}, "", {{0, 3}, {3, 3}}},
      {"swapped ends, another point between", {"abc", "cxa"}, "", {{0, 3}, {3, 3}}},
      {"a block with the same ends is passed, the copy after it marked",
       {"abc", "axc", "cba"},
       "Tautological data deleted (1)\r\n   2<-  0  \r\n",
       {{0, 3}, {3, 3}}},
      {"a marked block stops a later scan: the repeat past it stays",
       {"ab", "cd", "ab", "cd"},
       "Tautological data deleted (1)\r\n   2<-  0  \r\n",
       {{0, 2}, {2, 2}, {6, 2}}},
      {"scan from a marked block still marks",
       {"ab", "ab", "ba"},
       "Tautological data deleted (2)\r\n   1<-  0     2<-  1  \r\n",
       {{0, 2}}},
      {"empty blocks side by side",
       {"", ""},
       "Tautological data deleted (1)\r\n   1<-  0  \r\n",
       {{0, 0}}},
      {"empty blocks apart", {"", "a", ""}, "", {{0, 0}, {0, 1}, {1, 0}}},
      {"eleven repeats: ten entries, then one",
       std::vector<std::string>(12, "a"),
       "Tautological data deleted (11)\r\n" + Entries(1, 10) + "\r\n" + Entries(11, 11) + "\r\n",
       {{0, 1}}},
      {"ten repeats end with an empty line",
       std::vector<std::string>(11, "a"),
       "Tautological data deleted (10)\r\n" + Entries(1, 10) + "\r\n\r\n",
       {{0, 1}}},
  };
  for (const auto& c : cases) {
    Letters l = FromLetters(c.blocks);
    MergeRun r = RunProgram(l.points, l.sizes, Stages::kDuplicates);
    EXPECT_EQ(r.console, c.console) << c.name;
    EXPECT_EQ(r.table, c.left) << c.name;
    EXPECT_EQ(r.failure, "") << c.name;
    EXPECT_EQ(r, RunModel(l.points, l.sizes, Stages::kDuplicates)) << c.name;
  }
}

TEST(Duplicates, MatchesTheModelOnRandomTables) {
  Random random(20261211);
  for (int round = 0; round < 3000; ++round) {
    Letters l = RandomLetters(random, 40);
    MergeRun program = RunProgram(l.points, l.sizes, Stages::kDuplicates);
    MergeRun model = RunModel(l.points, l.sizes, Stages::kDuplicates);
    ASSERT_EQ(program, model) << "round " << round;
  }
}

// Points are compared a word at a time: two blocks with the same ends whose
// middle points differ in one digit of their latitude, bytes that lie in
// neither the first nor the last word of the text, are two blocks. A compare
// that skipped the words between its first and last would drop the second
// one as a duplicate, and the user's data with it.
TEST(Duplicates, BlocksWhoseMiddlePointsDifferInOneLatitudeDigitAreBothKept) {
  const std::vector<std::string> points = {
      "T  35.310000  139.665245\n", "T  35.310001  139.665245\n", "T  35.310009  139.665245\n",
      "T  35.310000  139.665245\n", "T  35.310002  139.665245\n", "T  35.310009  139.665245\n",
  };
  for (uint64_t hash_bits : {~uint64_t{0}, uint64_t{0}}) {
    MergeRun r = RunProgram(points, {3, 3}, Stages::kBoth, hash_bits);
    EXPECT_EQ(r.table, (Table{{0, 3}, {3, 3}})) << "hash bits " << hash_bits;
    EXPECT_EQ(r.console.find("Tautological"), std::string::npos) << r.console;
    EXPECT_EQ(r, RunModel(points, {3, 3}, Stages::kBoth));
  }
}

// The same tables as above with point lines as data files hold them, which
// differ only in their middle bytes; and once more with every hash alike,
// so that every id is found through the probe's compare of texts.
TEST(Duplicates, MatchesTheModelOnRandomTablesOfLatitudesAlsoWhenEveryHashCollides) {
  Random random(20261213);
  for (int round = 0; round < 1000; ++round) {
    Letters l = AsLatitudes(RandomLetters(random, 40));
    MergeRun model = RunModel(l.points, l.sizes, Stages::kBoth);
    for (uint64_t hash_bits : {~uint64_t{0}, uint64_t{0}}) {
      MergeRun program = RunProgram(l.points, l.sizes, Stages::kBoth, hash_bits);
      ASSERT_EQ(program, model) << "round " << round << ", hash bits " << hash_bits;
    }
  }
}

// The driver keeps one set of tables for every file of a batch: nothing a
// file leaves in them (buckets of its fingerprints, lists, marks) may reach
// the next, whatever the sizes of the two.
TEST(Duplicates, TablesLeftByEarlierFilesChangeNothing) {
  EXPECT_TRUE(EachRunAfterAnotherIsTheModels(Stages::kDuplicates, 20261213, 2000));
}

TEST(Duplicates, MatchesTheModelOnTheLongestScans) {
  // 650 blocks of one size sharing all but their last point: every scan runs
  // to the end of the table, and nothing repeats.
  std::vector<std::string> points;
  std::vector<int> sizes;
  for (int b = 0; b < 650; ++b) {
    for (int m = 0; m < 6; ++m) points.push_back("T shared " + std::to_string(m) + "\n");
    points.push_back("T last " + std::to_string(b) + "\n");
    sizes.push_back(7);
  }
  MergeRun program = RunProgram(points, sizes, Stages::kDuplicates);
  EXPECT_EQ(program.console, "");
  EXPECT_EQ(program, RunModel(points, sizes, Stages::kDuplicates));
}

TEST(Duplicates, MatchesTheModelWhenEveryBlockSharesItsEnds) {
  // 650 blocks of one size from one point to another, each by a point of its
  // own: every later block is a candidate of every scan, and none repeats.
  std::vector<std::string> points;
  std::vector<int> sizes;
  for (int b = 0; b < 650; ++b) {
    points.insert(points.end(), {"T from\n", "T by " + std::to_string(b) + "\n", "T to\n"});
    sizes.push_back(3);
  }
  MergeRun program = RunProgram(points, sizes, Stages::kDuplicates);
  EXPECT_EQ(program.console, "");
  EXPECT_EQ(program, RunModel(points, sizes, Stages::kDuplicates));
}

}  // namespace
}  // namespace linechain::testing
