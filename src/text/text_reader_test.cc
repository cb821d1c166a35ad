#include "text/text_reader.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "blocks/blocks.h"
#include "model/model.h"
#include "support/memory_io.h"
#include "support/visible.h"

namespace linechain {
namespace {

using namespace std::string_literals;

// Every line piece of `raw`, read in raw reads of `chunk` bytes.
std::vector<std::string> Pieces(const std::string& raw, size_t chunk = 1 << 20) {
  TextReader in;
  EXPECT_TRUE(
      in.open(std::make_unique<MemorySource>(raw, MemorySource::Options().reads_of(chunk))));
  std::vector<std::string> out;
  std::string_view piece;
  while (in.read_piece(piece)) out.emplace_back(piece);
  EXPECT_FALSE(in.failed());
  return out;
}

// The same pieces, handed out in bulk by for_each_piece.
std::vector<std::string> BulkPieces(const std::string& raw, size_t chunk) {
  TextReader in;
  EXPECT_TRUE(
      in.open(std::make_unique<MemorySource>(raw, MemorySource::Options().reads_of(chunk))));
  std::vector<std::string> out;
  in.for_each_piece([&](std::string_view piece) {
    out.emplace_back(piece);
    return true;
  });
  return out;
}

// The pieces the reference model's plain reader gives: the raw bytes
// decoded whole, then cut one line read after another.
std::vector<std::string> ModelPieces(const std::string& raw) {
  const std::string text = model::decode_text(raw);
  std::vector<std::string> out;
  for (std::string_view piece : model::read_pieces(text)) out.emplace_back(piece);
  return out;
}

std::string Decoded(const std::string& raw, size_t chunk = 1 << 20) {
  std::string all;
  for (const auto& p : Pieces(raw, chunk)) all += p;
  return all;
}

TEST(TextReader, LineEndsAreDecodedAtEveryBufferBoundary) {
  struct Case {
    const char* name;
    std::string raw;
    std::string text;
  } cases[] = {
      {"crlf becomes lf", "ab\r\ncd\r\n", "ab\ncd\n"},
      {"bare lf stays", "ab\ncd\n", "ab\ncd\n"},
      {"lone cr is a byte", "a\rb\n", "a\rb\n"},
      {"cr cr lf keeps the first cr", "a\r\r\nb\n", "a\r\nb\n"},
      {"ctrl-z ends the text",
       "ab\n\x1A"
       "cd\n",
       "ab\n"},
      {"ctrl-z mid line gets a line end", "ab\x1A\n", "ab\n"},
      {"missing final line end added", "ab\ncd", "ab\ncd\n"},
      {"final cr stays a byte", "ab\r", "ab\r\n"},
      {"cr before ctrl-z stays a byte", "ab\r\x1A", "ab\r\n"},
      {"empty text", "", ""},
      {"only ctrl-z",
       "\x1A"
       "ab\n",
       ""},
      {"nul bytes are kept", std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{1} << 20}) {
      EXPECT_EQ(Decoded(c.raw, chunk), c.text) << c.name << ", raw reads of " << chunk;
    }
  }
}

TEST(TextReader, CrLfSplitAcrossTwoFullBufferFillsIsOneLineEnd) {
  // The CR is the last byte of the first raw read, the LF the first of the
  // next.
  std::string raw(TextReader::kBufferSize - 1, 'x');
  raw += "\r\nT\r\n";
  std::string want(TextReader::kBufferSize - 1, 'x');
  want += "\nT\n";
  EXPECT_EQ(Decoded(raw), want);
}

TEST(TextReader, LongLinesArriveAsPiecesOf255) {
  std::string l255(255, 'a'), l254(254, 'b'), l300(300, 'c');
  auto pieces = Pieces(l254 + "\n" + l255 + "\n" + l300 + "\n");
  std::vector<std::string> want = {l254 + "\n", l255, "\n", std::string(255, 'c'),
                                   std::string(45, 'c') + "\n"};
  EXPECT_EQ(pieces, want);
  // The same across tiny raw reads, where pieces are assembled.
  EXPECT_EQ(Pieces(l254 + "\n" + l255 + "\n" + l300 + "\n", 7), want);
}

TEST(TextReader, LinesAroundThePieceLimitEndAlike) {
  // Every kind of line end after lines of 250 to 260 bytes, so that it falls
  // before, on and after the piece limit; a CR that ends the text (at its
  // physical end or at 0x1A) is an ordinary byte followed by the added line
  // end.
  struct Ending {
    const char* name;
    std::string raw, text;
  } endings[] = {
      {"lf", "\n", "\n"},
      {"cr lf", "\r\n", "\n"},
      {"final cr", "\r", "\r\n"},
      {"cr before ctrl-z",
       "\r\x1A"
       "rest\n",
       "\r\n"},
  };
  for (const auto& e : endings) {
    for (size_t n = 250; n <= 260; ++n) {
      std::string text = std::string(n, 'x') + e.text;
      std::vector<std::string> want;
      for (size_t at = 0; at < text.size(); at += 255) want.push_back(text.substr(at, 255));
      for (size_t chunk : {size_t{1}, size_t{7}, size_t{1} << 20}) {
        EXPECT_EQ(Pieces(std::string(n, 'x') + e.raw, chunk), want)
            << e.name << " after " << n << " bytes, raw reads of " << chunk;
      }
    }
  }
}

TEST(TextReader, AddedFinalLineEndCountsTowardsThePieceLimit) {
  std::string l255(255, 'a');
  std::vector<std::string> want = {l255, "\n"};
  EXPECT_EQ(Pieces(l255), want);
}

TEST(TextReader, WordsAreSplitAtEveryKindOfWhiteSpace) {
  TextReader in;
  std::string raw = " a.dat\tb.dat\r\n\v\fc.dat d\xE9.dat\r\ne\0f x\x1Ag.dat"s;
  ASSERT_TRUE(in.open(std::make_unique<MemorySource>(raw, MemorySource::Options().reads_of(3))));
  std::vector<std::string> words;
  std::string w;
  while (in.read_word(w, 100)) words.push_back(w);
  std::vector<std::string> want = {"a.dat", "b.dat", "c.dat", "d\xE9.dat", std::string("e\0f", 3),
                                   "x"};
  EXPECT_EQ(words, want);
}

// A word is taken a run of bytes at a time: the cut after most + 1 bytes
// must fall in the same place wherever the raw reads end.
TEST(TextReader, LongWordsAreCutAfterMostPlusOneBytesInEveryReadSize) {
  for (size_t chunk = 1; chunk <= 9; ++chunk) {
    TextReader in;
    ASSERT_TRUE(in.open(std::make_unique<MemorySource>("abcdefg hi\r\njklm\x1Anop",
                                                       MemorySource::Options().reads_of(chunk))));
    std::vector<std::string> words;
    std::string w;
    while (in.read_word(w, 3)) words.push_back(w);
    EXPECT_EQ(words, (std::vector<std::string>{"abcd", "efg", "hi", "jklm"}))
        << "reads of " << chunk;
  }
}

// Near the end of the text the bulk loop still cuts the pieces that the
// bytes left decide, but must leave alone the last raw byte when it may be
// the line end added after a lone CR, or a CR whose LF the next read
// brings. Both readers are held to the model's plain reader, which shares
// no code with them.
TEST(TextReader, BulkPiecesNearTheEndOfTheTextAreTheModelsPieces) {
  const std::string ends[] = {"", "\n", "\r", "\r\n", "\r\r", "\n\r", "\r\r\n", "\x1A\r\n"};
  for (size_t before = 0; before <= 40; ++before) {
    for (size_t after = 0; after <= 36; after += 3) {
      for (const std::string& end : ends) {
        const std::string raw =
            "ab\r\n" + std::string(before, 'x') + "\r\n" + std::string(after, 'y') + end;
        const std::vector<std::string> want = ModelPieces(raw);
        for (size_t chunk : {size_t{1}, size_t{5}, size_t{33}, size_t{1} << 20}) {
          ASSERT_EQ(BulkPieces(raw, chunk), want)
              << testing::Visible(raw, 0, raw.size()) << ", raw reads of " << chunk;
          ASSERT_EQ(Pieces(raw, chunk), want)
              << testing::Visible(raw, 0, raw.size()) << ", raw reads of " << chunk;
        }
      }
    }
  }
}

// Where a piece of kLinePiece bytes ends in a CR, the byte after it decides
// whether the CR is a line end (an LF after it) or a byte of the line (the
// line end added after a lone CR at the text's end, or any other byte), in
// every place against the raw reads and the end of the text.
TEST(TextReader, PiecesEndingInACrAtThePieceLimitAreTheModelsPieces) {
  // A CR LF at the limit is one line end also where the text then ends in
  // a lone CR: at 0x1A the whole text may be read before the first cut.
  const std::string afters[] = {"\n",     "",         "\x1A", "x\n",          "\r\n",
                                "\n\r\n", "\n\r\x1A", "\n\r", "\ny\r\x1Az\n", "\ny\r"};
  for (size_t lines = 0; lines <= 2; ++lines) {
    for (size_t n = 252; n <= 258; ++n) {
      for (const std::string& after : afters) {
        std::string raw;
        for (size_t l = 0; l < lines; ++l) raw += std::string(30 + 97 * l, 'a') + "\r\n";
        raw += std::string(n, 'x') + "\r" + after;
        const std::vector<std::string> want = ModelPieces(raw);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{256}, size_t{1} << 20}) {
          ASSERT_EQ(BulkPieces(raw, chunk), want)
              << n << " bytes, then CR " << testing::Visible(after, 0, 9) << ", reads of " << chunk;
          ASSERT_EQ(Pieces(raw, chunk), want)
              << n << " bytes, then CR " << testing::Visible(after, 0, 9) << ", reads of " << chunk;
        }
      }
    }
  }
}

// The loop that hands pieces in bulk takes shortcuts that read_piece does
// not: both must give the model's pieces, whatever the line ends and
// wherever the raw reads end.
TEST(TextReader, BulkAndSinglePiecesAreTheModelsPiecesOnRandomTexts) {
  std::mt19937 rng(20261212);
  const std::string bytes[] = {"\n",  "\r", "\r\n", "\r\r\n", "T", "x", std::string(1, '\0'),
                               "\x1A"};
  for (int round = 0; round < 300; ++round) {
    std::string raw;
    size_t size = rng() % 3000;
    while (raw.size() < size) {
      unsigned pick = rng() % 100;
      if (pick < 70) {
        raw += std::string(rng() % 40, 'a' + static_cast<char>(rng() % 26));
      } else if (pick < 72) {
        raw += std::string(240 + rng() % 30, 'L');  // around the piece limit
      } else {
        // The text ends at 0x1A only rarely, so that most rounds run long.
        unsigned which = rng() % (pick == 99 ? 8 : 7);
        raw += bytes[which];
      }
    }
    size_t chunk = round % 3 == 0 ? 1 << 20 : 1 + rng() % 700;
    const std::vector<std::string> want = ModelPieces(raw);
    ASSERT_EQ(BulkPieces(raw, chunk), want) << "round " << round << ", raw reads of " << chunk;
    ASSERT_EQ(Pieces(raw, chunk), want) << "round " << round << ", raw reads of " << chunk;
  }
}

TEST(TextReader, ReadErrorIsReportedNotTakenForTheEnd) {
  TextReader in;
  std::string text;
  for (int i = 0; i < 20; ++i) text += "TTTTTTTTT\n";
  EXPECT_FALSE(
      in.open(std::make_unique<MemorySource>(text, MemorySource::Options().failing_after(0))))
      << "fails at once";
  ASSERT_TRUE(
      in.open(std::make_unique<MemorySource>(text, MemorySource::Options().failing_after(100))));
  std::string_view piece;
  int lines = 0;
  while (in.read_piece(piece)) ++lines;
  EXPECT_EQ(lines, 10);
  EXPECT_TRUE(in.failed());
}

// Opening takes the first raw read, and more only while all it gave is a
// lone CR, which may start a line end: a read that fails after text has come
// is a read error of that text, not a failed open, wherever the raw reads
// end. No source at all is a failed open.
TEST(TextReader, ReadErrorAfterTheFirstReadIsNoFailedOpen) {
  struct Case {
    std::string raw;  // read before the error, in one raw read
  } cases[] = {{"a"}, {"ab"}, {"\r\n"}, {"\r\nT"}, {"Ta\n"}};
  for (const auto& c : cases) {
    TextReader in;
    EXPECT_TRUE(in.open(std::make_unique<MemorySource>(
        c.raw + "Tb\n",
        MemorySource::Options().reads_of(c.raw.size()).failing_after(c.raw.size()))))
        << testing::Visible(c.raw, 0, c.raw.size());
    std::string_view piece;
    while (in.read_piece(piece)) {
    }
    EXPECT_TRUE(in.failed()) << testing::Visible(c.raw, 0, c.raw.size());
  }
  TextReader in;
  EXPECT_FALSE(in.open(nullptr));
  std::string_view piece;
  EXPECT_FALSE(in.read_piece(piece));
}

// A read error right after a CR: the CR may have started a line end, so the
// unfinished line is lost with it, even where it would fill a whole piece;
// a whole piece that ends in another byte is handed out.
TEST(TextReader, ReadErrorAfterACrLosesTheUnfinishedLineEvenAtThePieceLimit) {
  const std::string x254(254, 'x');
  struct Case {
    std::string raw;  // read before the error
    std::vector<std::string> pieces;
  } cases[] = {
      {x254 + "\r", {}},
      {"Ta\n" + x254 + "\r", {"Ta\n"}},
      {x254 + "y", {x254 + "y"}},
  };
  for (const auto& c : cases) {
    TextReader in;
    ASSERT_TRUE(in.open(std::make_unique<MemorySource>(
        c.raw + "\nT\n", MemorySource::Options().failing_after(c.raw.size()))));
    std::vector<std::string> pieces;
    std::string_view piece;
    while (in.read_piece(piece)) pieces.emplace_back(piece);
    EXPECT_EQ(pieces, c.pieces) << testing::Visible(c.raw, 0, c.raw.size());
    EXPECT_TRUE(in.failed());
  }
}

// A prefix is skipped only where the text starts with it, wherever the raw
// reads end; anything else leaves the text as it was.
TEST(TextReader, SkipIfNextTakesTheBytesOnlyWhereTheTextStartsWithThem) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string raw;
    bool skipped;
    std::string word;  // the first word after
  } cases[] = {
      {mark + "ab", true, "ab"},
      {mark + " ab", true, "ab"},
      {mark, true, ""},
      {" " + mark + "ab", false, mark + "ab"},
      {"\xEF\xBB", false, "\xEF\xBB"},
      {"\xEF\xBB\xBE", false, "\xEF\xBB\xBE"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{1} << 20}) {
      TextReader in;
      ASSERT_TRUE(
          in.open(std::make_unique<MemorySource>(c.raw, MemorySource::Options().reads_of(chunk))));
      EXPECT_EQ(in.skip_if_next(mark), c.skipped)
          << testing::Visible(c.raw, 0, c.raw.size()) << ", reads of " << chunk;
      std::string word;
      EXPECT_EQ(in.read_word(word, 100), !c.word.empty());
      EXPECT_EQ(word, c.word) << testing::Visible(c.raw, 0, c.raw.size()) << ", reads of " << chunk;
    }
  }
}

// Words follow the rule of pieces: a read error right after a CR loses the
// word before it with the unfinished line, while a word that another white
// space ended is taken before the error is reported.
TEST(TextReader, ReadErrorAfterACrLosesTheWordBeforeIt) {
  struct Case {
    std::string raw;  // read before the error
    std::vector<std::string> words;
  } cases[] = {
      {"a.dat\r", {}},          {"a.dat\rb", {"a.dat"}},      {"a.dat ", {"a.dat"}},
      {"a.dat\r\n", {"a.dat"}}, {"x.dat a.dat\r", {"x.dat"}},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, c.raw.size()}) {
      TextReader in;
      ASSERT_TRUE(in.open(std::make_unique<MemorySource>(
          c.raw + "\nb.dat\n",
          MemorySource::Options().reads_of(chunk).failing_after(c.raw.size()))));
      std::vector<std::string> words;
      for (std::string word; in.read_word(word, 100);) words.push_back(word);
      EXPECT_EQ(words, c.words) << testing::Visible(c.raw, 0, c.raw.size()) << ", reads of "
                                << chunk;
      EXPECT_TRUE(in.failed()) << testing::Visible(c.raw, 0, c.raw.size());
    }
  }
}

// The byte before the buffer is set, never taken from the memory the buffer
// came in: a reader whose memory held CRs (here every new byte is one) reads
// a text that starts with an LF as any other.
TEST(TextReader, MemoryThatHeldCrsChangesNoPiece) {
#if defined(__GLIBC__)
  auto pieces_in_memory_of_crs = [] {
    mallopt(M_MMAP_THRESHOLD, 16 << 20);  // the buffer from the heap, which M_PERTURB fills
    mallopt(M_PERTURB, 0xFF ^ '\r');      // every byte malloc hands out is a CR
    const std::vector<std::string> want = {"\n", "Ta\n", "\n"};
    return Pieces("\nTa\n\r\n", 1) == want && Pieces("\nTa\n\r\n") == want;
  };
  EXPECT_EXIT(std::exit(pieces_in_memory_of_crs() ? 0 : 1), ::testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "needs the GNU C library's malloc options";
#endif
}

// A reader closed, or opened on another text, before its text ends hands
// out none of the old text's bytes, by any of its reads.
TEST(TextReader, ClosedOrOpenedAgainBeforeTheEndHandsOutNothingOfTheOldText) {
  TextReader in;
  std::string_view piece;
  ASSERT_TRUE(in.open(std::make_unique<MemorySource>("Ta\nTb\nTc\n")));
  ASSERT_TRUE(in.read_piece(piece));
  in.close();
  EXPECT_FALSE(in.read_piece(piece));
  std::string word;
  EXPECT_FALSE(in.read_word(word, 10));
  int pieces = 0;
  in.for_each_piece([&](std::string_view) {
    ++pieces;
    return true;
  });
  EXPECT_EQ(pieces, 0);
  ASSERT_TRUE(in.open(std::make_unique<MemorySource>("Td\nTe\n")));
  ASSERT_TRUE(in.read_piece(piece));
  EXPECT_EQ(piece, "Td\n");
  // Opened again without a close.
  ASSERT_TRUE(in.open(std::make_unique<MemorySource>("Tf\n")));
  ASSERT_TRUE(in.read_piece(piece));
  EXPECT_EQ(piece, "Tf\n");
  EXPECT_FALSE(in.read_piece(piece));
}

}  // namespace
}  // namespace linechain
