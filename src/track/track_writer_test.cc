#include "track/track_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/file_header.h"
#include "support/memory_io.h"
#include "track/track_format.h"

namespace linechain {
namespace {

// The points written from a store, each `rounds` times over.
std::string Written(const std::vector<std::string>& points, int rounds = 1) {
  auto store = std::make_unique<PointStore>();
  for (const auto& p : points) store->add(p);
  std::string out;
  TextWriter w;
  w.open(std::make_unique<MemorySink>(out));
  for (int r = 0; r < rounds; ++r) {
    // The first point alone, then the rest as one block.
    write_point_lines(w, *store, 0, 1);
    write_point_lines(w, *store, 1, store->size() - 1);
  }
  w.close();
  return out;
}

// Every LF as CR LF, nothing else changed.
std::string OnDisk(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(TrackWriter, FileHeaderThenTracksAsOnDisk) {
  auto store = std::make_unique<PointStore>();
  store->add("T  35.1  139.2\n");
  store->add("T x\r\n");
  std::string out;
  TextWriter w;
  w.open(std::make_unique<MemorySink>(out));
  write_file_header(w);
  TrackHeaders("road").write(w, 1);
  write_point_lines(w, *store, 0, 1);
  TrackHeaders("").write(w, 12);
  write_point_lines(w, *store, 1, 1);
  ASSERT_TRUE(w.close());
  EXPECT_EQ(out, std::string(testing::kFileHeaderBytes) +
                     "\r\n"
                     "H road(1)\r\n"
                     "\r\n"
                     "H  Latitude     Longitude\r\n"
                     "T  35.1  139.2\r\n"
                     "\r\n"
                     "H (12)\r\n"
                     "\r\n"
                     "H  Latitude     Longitude\r\n"
                     "T x\r\r\n");
  EXPECT_EQ(kFileHeaderOnDisk, testing::kFileHeaderBytes.size())
      << "the program's count of the file header's bytes on disk";
}

TEST(TrackWriter, TrackHeadersOfEveryBaseLengthAreTheSameBytes) {
  // Bases short enough to go in place and longer ones, with an LF (which
  // goes out as CR LF) in some, over several buffer blocks.
  std::string out, want;
  TextWriter w;
  w.open(std::make_unique<MemorySink>(out));
  int number = 1;
  // An opening (LF, "H ", the base, "(") of up to 128 bytes on disk is
  // encoded once; a base of 124 bytes, or of 62 with an LF, is the longest.
  for (size_t n : {0, 1, 61, 62, 63, 123, 124, 125, 256, 4095}) {
    for (const std::string& base :
         {std::string(n, 'b'), n > 0 ? "\n" + std::string(n - 1, 'l') : ""}) {
      const TrackHeaders headers(base);
      for (int r = 0; r < 120; ++r, number += 997) {
        headers.write(w, number);
        want += OnDisk("\nH " + base + "(" + std::to_string(number) +
                       ")\n\nH  Latitude     Longitude\n");
      }
    }
  }
  ASSERT_TRUE(w.close());
  EXPECT_GT(out.size(), 2 * TextWriter::kBufferSize);
  EXPECT_EQ(out, want);
}

TEST(TrackWriter, StoredPointsGoOutWithTheirLineEndAsCrLf) {
  struct Case {
    const char* name;
    std::string point;
  } cases[] = {
      {"a whole line", "T  35.1  139.2\n"},
      {"under eight bytes", "T 1\n"},
      {"seven bytes", "T 1234\n"},
      {"eight bytes", "T 12345\n"},
      {"nine bytes", "T 123456\n"},
      {"just a line end", "\n"},
      {"cr before the line end", "T 1\r\n"},
      {"nul bytes inside", std::string("T\0 1\0\n", 6)},
      {"79 bytes", "T" + std::string(77, 'x') + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written({c.point}), OnDisk(c.point)) << c.name;
}

TEST(TrackWriter, StoredPointsSurviveManyBufferBlocks) {
  // Lines of several lengths, so the writer's blocks end at every offset.
  std::vector<std::string> points;
  std::string text;
  for (int n = 1; n < 79; ++n) points.push_back("T" + std::string(n - 1, 'x') + "\n");
  const int rounds = static_cast<int>(4 * TextWriter::kBufferSize / (78 * 40));
  for (int r = 0; r < rounds; ++r)
    for (const auto& p : points) text += p;
  std::string out = Written(points, rounds);
  EXPECT_GT(out.size(), 3 * TextWriter::kBufferSize);
  EXPECT_EQ(out, OnDisk(text));
}

TEST(TrackWriter, PointsWrittenBackwardsAreTheSameLinesLastFirst) {
  // More points than go in one step, of every length, over many blocks.
  auto store = std::make_unique<PointStore>();
  std::vector<std::string> points;
  for (int n = 1; n < 79; ++n) points.push_back("T" + std::string(n - 1, 'a' + n % 26) + "\n");
  for (const auto& p : points) store->add(p);
  std::string out, want;
  TextWriter w;
  w.open(std::make_unique<MemorySink>(out));
  const int runs = static_cast<int>(3 * TextWriter::kBufferSize / (39 * 40));
  for (int r = 0; r < runs; ++r) {
    // Runs of 1 to all points, from the first, second or third on.
    int first = r % 3, count = 1 + r % (store->size() - first);
    write_point_lines_backwards(w, *store, first, count);
    for (int m = first + count - 1; m >= first; --m) want += OnDisk(points[static_cast<size_t>(m)]);
  }
  ASSERT_TRUE(w.close());
  EXPECT_GT(out.size(), 2 * TextWriter::kBufferSize);
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace linechain
