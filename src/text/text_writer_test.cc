#include "text/text_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "support/memory_io.h"
#include "support/visible.h"

namespace linechain {
namespace {

using namespace std::string_literals;

TEST(TextWriter, EveryLfGoesOutAsCrLfAndNothingElseChanges) {
  std::string out;
  TextWriter w;
  w.open(std::make_unique<MemorySink>(out));
  w << "a\nb\r\n"
    << "\0\r\x1A\n"s << int32_t{-12} << ' ' << Padded{7, 3} << Padded{1234, 3};
  EXPECT_TRUE(w.close());
  EXPECT_EQ(out, "a\r\nb\r\r\n\0\r\x1A\r\n-12   71234"s);
}

// One formatter serves every number the writer takes: streamed, padded and
// in place, each of every length and sign, on both sides of every power of
// ten, against the standard library's.
TEST(TextWriter, NumbersOfEveryLengthAndSignAreTheStandardDigits) {
  std::vector<int32_t> numbers = {0, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (int64_t ten = 1; ten <= 1000000000; ten *= 10) {
    for (int64_t n : {ten - 1, ten, ten + 1, 2 * ten, 9 * ten + 1}) {
      if (n > INT32_MAX) continue;
      numbers.push_back(static_cast<int32_t>(n));
      numbers.push_back(static_cast<int32_t>(-n));
    }
  }
  std::string streamed, padded, in_place, want, want_padded;
  TextWriter a, b, c;
  a.open(std::make_unique<MemorySink>(streamed));
  b.open(std::make_unique<MemorySink>(padded));
  c.open(std::make_unique<MemorySink>(in_place));
  for (int32_t n : numbers) {
    const std::string digits = std::to_string(n);
    want += digits + " ";
    want_padded += std::string(digits.size() < 12 ? 12 - digits.size() : 0, ' ') + digits;
    a << n << ' ';
    b << Padded{n, 12};
    TextWriter::InPlace<TextWriter::kMostDecimal + 2> out(c);
    out << n << encoded(" ");
    out.done();
  }
  EXPECT_TRUE(a.close());
  EXPECT_TRUE(b.close());
  EXPECT_TRUE(c.close());
  EXPECT_EQ(streamed, want);
  EXPECT_EQ(padded, want_padded);
  EXPECT_EQ(in_place, want);
}

// The bytes of `text` as written: every LF as CR LF.
std::string naive_encode(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

// encode() goes eight bytes a step and stores whole words: at every length
// past two steps, at every offset, with an LF (and CR, NUL, 0x1A, 0xFF)
// at every position, it must give the plain encoding, into a room of
// exactly twice the text and its slack that ends where its block ends.
TEST(TextWriter, EncodeIsNaiveEncodeAtEveryLengthOffsetAndPosition) {
  const char special[] = {'\n', '\r', '\0', '\x1A', '\xFF'};
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (char c : special) {
        std::string text(n, 'x');
        for (size_t i = 0; i < n; ++i) text[i] = "ab\ncd\r\nef"[(i * 3 + n) % 10];
        if (at < n) text[at] = c;
        const std::string want = naive_encode(text);
        for (size_t offset = 0; offset < 8; ++offset) {
          const size_t room = 2 * n + TextWriter::EncodeRoom::kSlack;
          auto block = std::make_unique<char[]>(offset + room);
          char* out = block.get() + offset;
          char* end = TextWriter::encode({out, room}, text);
          ASSERT_EQ(std::string(out, end), want)
              << testing::Visible(text, 0, n) << " at offset " << offset;
        }
        if (at == n) break;
      }
    }
  }
}

TEST(TextWriter, LineEndsSurviveManyBufferFlushes) {
  std::string out, want, line = std::string(61, 'x') + "\n";
  TextWriter w;
  w.open(std::make_unique<MemorySink>(out));
  for (int i = 0; i < 5000; ++i) {
    w << line;
    want += std::string(61, 'x') + "\r\n";
  }
  EXPECT_TRUE(w.close());
  EXPECT_EQ(out, want);
}

// Lines written in place must be the bytes the streamed parts make, also
// where they cross the end of a block of the buffer.
TEST(TextWriter, InPlaceLinesAreTheStreamedBytesAcrossBlocks) {
  const int32_t numbers[] = {0, 7, 42, 999, 1000, 9999, 10000, 123456789, INT32_MAX, -1, INT32_MIN};
  std::string in_place, streamed;
  TextWriter a, b;
  a.open(std::make_unique<MemorySink>(in_place));
  b.open(std::make_unique<MemorySink>(streamed));
  // About 140 bytes a line on average.
  const int lines = static_cast<int>(6 * TextWriter::kBufferSize / 140);
  for (int i = 0; i < lines; ++i) {
    int32_t n = numbers[i % std::size(numbers)];
    std::string body(static_cast<size_t>(i % 129), static_cast<char>('a' + i % 26));
    std::string bytes(static_cast<size_t>((i * 7) % 129), '\r');
    // Two labels, a number, a line of at most 128 bytes and its line end,
    // 128 bytes more and a line end.
    TextWriter::InPlace<2 + TextWriter::kMostDecimal + 6 + 128 + 2 + 128 + 2> out(a);
    out << encoded("n ") << n << encoded(" body ");
    out.line(body);
    out.encoded_bytes(bytes);
    out << encoded("\n");
    out.done();
    b << "n " << n << " body " << body << "\n";
    b.put_encoded(bytes);
    b << "\n";
  }
  EXPECT_TRUE(a.close());
  EXPECT_TRUE(b.close());
  EXPECT_GT(in_place.size(), 4 * TextWriter::kBufferSize);
  EXPECT_EQ(in_place, streamed);
}

// Encoded bytes are copied in overlapping word steps: every length, short
// or long, must arrive whole and in order, also one longer than the room
// the buffer has left, which goes out in several blocks (a long block's
// points at once).
TEST(TextWriter, EncodedBytesOfEveryLengthArriveInOrder) {
  std::string streamed, in_place, want_streamed, want_in_place;
  TextWriter a, b;
  a.open(std::make_unique<MemorySink>(streamed));
  b.open(std::make_unique<MemorySink>(in_place));
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (size_t n : {TextWriter::kBufferSize - 1, TextWriter::kBufferSize + 4097, size_t{200000},
                   size_t{200000}, size_t{200000}, 3 * TextWriter::kBufferSize + 5})
    lengths.push_back(n);
  for (size_t n : lengths) {
    std::string bytes(n, '\0');
    for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<char>(k * 7 + n);
    a.put_encoded(bytes);
    want_streamed += bytes;
    if (n > kShortCopyMost) continue;  // the most encoded_bytes takes
    TextWriter::InPlace<kShortCopyMost> out(b);
    out.encoded_bytes(bytes);
    out.done();
    want_in_place += bytes;
  }
  EXPECT_TRUE(a.close());
  EXPECT_TRUE(b.close());
  EXPECT_EQ(streamed.size(), want_streamed.size());
  EXPECT_EQ(testing::FirstDifference(streamed, want_streamed), want_streamed.size());
  EXPECT_EQ(in_place.size(), want_in_place.size());
  EXPECT_EQ(testing::FirstDifference(in_place, want_in_place), want_in_place.size());
}

TEST(TextWriter, FailedWriteIsStickyAndReportedByClose) {
  std::string out;
  TextWriter w;
  w.open(std::make_unique<MemorySink>(out, MemorySink::Options().failing_after(10)));
  w << std::string(TextWriter::kBufferSize, 'x');  // forces a flush that fails
  EXPECT_TRUE(w.failed());
  w << "more\n";
  EXPECT_FALSE(w.close());
  EXPECT_EQ(out, std::string(10, 'x'))
      << "the sink took its 10 bytes, and nothing after the failure";
}

// A writer opened on a new file, after a failure or without a close of the
// old one, starts afresh: the new file gets its own bytes alone, none the
// old file left buffered, and none are dropped for the old file's failure.
TEST(TextWriter, OpenedAgainWritesTheNewFileAloneAndAfresh) {
  struct Case {
    const char* name;
    MemorySink::Options first;
    bool close_first;
  } cases[] = {
      {"after a failed write, closed", MemorySink::Options().failing_after(0), true},
      {"after a failed write, not closed", MemorySink::Options().failing_after(0), false},
      {"after a failed close", MemorySink::Options().failing_close(), true},
      {"without a close", MemorySink::Options(), false},
  };
  for (const auto& c : cases) {
    std::string old_out, new_out;
    TextWriter w;
    w.open(std::make_unique<MemorySink>(old_out, c.first));
    w << "old\n";
    w.flush();
    w << "left\n";
    if (c.close_first) w.close();
    w.open(std::make_unique<MemorySink>(new_out));
    w << "new\n";
    EXPECT_FALSE(w.failed()) << c.name;
    EXPECT_TRUE(w.close()) << c.name;
    EXPECT_EQ(new_out, "new\r\n") << c.name;
  }
}

TEST(TextWriter, FailedCloseIsReported) {
  TextWriter w;
  std::string out;
  w.open(std::make_unique<MemorySink>(out, MemorySink::Options().failing_close()));
  w << "x\n";
  EXPECT_FALSE(w.close());
}

}  // namespace
}  // namespace linechain

namespace linechain {
namespace {

TEST(TextWriter, LineEndsAtEveryOffsetAroundABlockBoundaryAreWhole) {
  // The buffer goes out in blocks of kBufferSize bytes: LFs at every offset
  // against a block's end must give the same bytes, a CR LF pair included,
  // written byte by byte and at once.
  const std::string text = "\n\nab\ncde\n\r\nfghi\n" + std::string(7, '\n') + "j\rk";
  std::string want = "\r\n\r\nab\r\ncde\r\n\r\r\nfghi\r\n";
  for (int i = 0; i < 7; ++i) want += "\r\n";
  want += "j\rk";
  for (size_t before = 0; before <= 40; ++before) {
    std::string filler(TextWriter::kBufferSize - before, 'x'), out;
    TextWriter w;
    w.open(std::make_unique<MemorySink>(out));
    w << filler;
    for (char c : text) w << c;
    w << text;
    EXPECT_TRUE(w.close()) << before << " bytes before the block's end";
    EXPECT_EQ(out, filler + want + want) << before << " bytes before the block's end";
  }
}

}  // namespace
}  // namespace linechain
