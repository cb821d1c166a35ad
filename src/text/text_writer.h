// Writing text with this program's line-end rule: every LF goes out as CR LF
// and no other byte changes. Used for track files and the console alike.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/bytes.h"
#include "text/line_end.h"
#include "text/words.h"

namespace linechain {

/// Text known when the program is built, the line-end rule already applied:
/// written as it stands, with one copy. Made by encoded().
template <size_t Capacity>
struct EncodedText {
  char bytes[Capacity];
  size_t size;
};

/// `text` (a string literal) with every LF turned into kLineEnd, at build
/// time.
template <size_t N>
consteval EncodedText<2 * N> encoded(const char (&text)[N]) {
  EncodedText<2 * N> out{};
  for (size_t i = 0; i + 1 < N; ++i) {  // the literal's terminating NUL stays out
    if (text[i] == '\n') {
      out.bytes[out.size++] = kLineEnd[0];
      out.bytes[out.size++] = kLineEnd[1];
    } else {
      out.bytes[out.size++] = text[i];
    }
  }
  return out;
}

/// Formats n right-aligned in `width` columns, as the console reports do.
struct Padded {
  int32_t n;
  int width;
};

class TextWriter {
 public:
  TextWriter();
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Starts writing to `sink`, which the writer closes.
  void open(std::unique_ptr<ByteSink> sink);
  /// The same for a sink the writer only borrows: it is closed but not
  /// destroyed, and must outlive the writer's use of it.
  void open(ByteSink& sink);
  /// Writes out what is buffered and closes the sink. False when any write,
  /// the flush or the close failed.
  bool close();
  bool is_open() const { return sink_ != nullptr; }
  /// Writes out what is buffered; false when this or an earlier write failed.
  bool flush();
  /// True once a write to the sink failed; later output is dropped.
  bool failed() const { return failed_; }
  /// Why the write or close failed, once failed() (also after close()).
  SystemError error() const { return error_; }
  /// The file written (unknown when none is open or it cannot tell).
  FileId file_id() const { return sink_ ? sink_->id() : FileId{}; }

  /// Text only known when the program runs.
  TextWriter& operator<<(std::string_view text) {
    put(text.data(), text.size());
    return *this;
  }
  TextWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }
  template <size_t Capacity>
  TextWriter& operator<<(const EncodedText<Capacity>& text) {
    put_encoded(text.bytes, text.size);
    return *this;
  }
  /// Bytes to which the line-end rule has been applied already (kLineEnd
  /// for every line end), written as they stand.
  void put_encoded(std::string_view bytes) { put_encoded(bytes.data(), bytes.size()); }
  /// A number right-aligned, with put_decimal() too.
  friend TextWriter& operator<<(TextWriter& out, Padded p);
  /// A number in decimal, as the console reports and track headers show it.
  TextWriter& operator<<(int32_t n) {
    assert(used_ < kBufferSize);
    char* out = buf_.get() + used_;
    advance(static_cast<size_t>(put_decimal(out, n) - out));
    return *this;
  }

  /// Where encode() writes: `size` bytes from `out` on. encode() stores
  /// whole words, so that it may write up to kSlack bytes past the end of
  /// what it encodes; and each byte of the text may take two (an LF becomes
  /// kLineEnd).
  struct EncodeRoom {
    static constexpr size_t kSlack = 8;
    char* out;
    size_t size;
    /// The most text bytes that fit whatever they are.
    size_t fits() const { return size < kSlack ? 0 : (size - kSlack) / 2; }
  };
  /// Copies `text` (at most room.fits() bytes) to room.out with every LF as
  /// kLineEnd and returns the end of the copy.
  static char* encode(EncodeRoom room, std::string_view text);

  /// Bytes of one write to the sink; the buffer is written out in blocks of
  /// this size (and whatever is left at a flush).
  static constexpr size_t kBufferSize = size_t{512} * 1024;
  /// Bytes one InPlace may write at most.
  static constexpr size_t kInPlaceMost = 1024;
  /// Bytes a number takes at most in decimal: "-2147483648".
  static constexpr size_t kMostDecimal = 11;

  /// Writes straight into the writer's buffer with the place kept in a local
  /// rather than in the writer, and checks for a full buffer once, at done():
  /// for the lines written most often, whose parts would each load and store
  /// the writer's place otherwise. At most Most bytes in all: each use names
  /// the worst case of what it writes as Most, and every part checks (where
  /// assertions are on) that it stays within Most before it writes. The
  /// writer keeps less than a block buffered between writes, so that Most
  /// bytes always fit. Nothing else may be written to the writer until
  /// done().
  template <size_t Most>
  class InPlace {
    static_assert(Most <= kInPlaceMost, "the room past a block of the buffer");

   public:
    explicit InPlace(TextWriter& writer)
        : writer_(writer), begin_(writer.buf_.get() + writer.used_), out_(begin_) {
      assert(writer.used_ < kBufferSize);
    }
    template <size_t Capacity>
    InPlace& operator<<(const EncodedText<Capacity>& text) {
      check_room(text.size);
      std::memcpy(out_, text.bytes, text.size);
      out_ += text.size;
      return *this;
    }
    InPlace& operator<<(int32_t n) {
      check_room(kMostDecimal);
      out_ = put_decimal(out_, n);
      return *this;
    }
    /// `body`, which holds no LF and at most kShortCopyMost bytes, and a
    /// line end.
    InPlace& line(std::string_view body) {
      assert(body.find('\n') == std::string_view::npos);
      encoded_bytes(body);  // without an LF, the body is encoded as it stands
      check_room(sizeof kLineEnd);
      std::memcpy(out_, kLineEnd, sizeof kLineEnd);
      out_ += sizeof kLineEnd;
      return *this;
    }
    /// At most kShortCopyMost bytes to which the line-end rule has been
    /// applied already.
    InPlace& encoded_bytes(std::string_view bytes) {
      check_room(bytes.size());
      copy_short(out_, bytes.data(), bytes.size());
      out_ += bytes.size();
      return *this;
    }
    /// Hands what was written to the writer.
    void done() { writer_.advance(static_cast<size_t>(out_ - begin_)); }

   private:
    void check_room([[maybe_unused]] size_t n) const {
      assert(static_cast<size_t>(out_ - begin_) + n <= Most && "more than the use's worst case");
    }

    TextWriter& writer_;
    char* const begin_;
    char* out_;
  };

 private:
  /// Longest text put() takes inline, before translation; put_encoded()
  /// takes up to kShortCopyMost bytes inline, copied as they stand.
  static constexpr size_t kShortText = 16;
  /// Room past a block for a text that crosses its end.
  static constexpr size_t kCapacity = kBufferSize + 4096;
  // Invariant between calls: less than a block is buffered, so every inline
  // path fits: a short text with each byte doubled and encode()'s slack, a
  // short copy, or an InPlace.
  static_assert(kCapacity - kBufferSize >= 2 * kShortText + EncodeRoom::kSlack);
  static_assert(kCapacity - kBufferSize >= kShortCopyMost);
  static_assert(kCapacity - kBufferSize >= kInPlaceMost);

  /// Labels, numbers and single characters, most of what is written, are
  /// translated here; longer texts go through put_long.
  void put(const char* data, size_t n) {
    if (n > kShortText) return put_long(data, n);
    assert(used_ < kBufferSize);
    char* out = buf_.get() + used_;
    advance(static_cast<size_t>(encode({out, kCapacity - used_}, {data, n}) - out));
  }
  /// Bytes to which the line-end rule has been applied already.
  void put_encoded(const char* data, size_t n) {
    if (n > kShortCopyMost) return put_raw(data, n);
    assert(used_ < kBufferSize);
    copy_short(buf_.get() + used_, data, n);
    advance(n);
  }
  void advance(size_t n) {
    used_ += n;
    if (used_ >= kBufferSize) write_block();
  }
  /// Two digits a pair: "00" to "99".
  static constexpr char kDigitPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  /// The two digits of v < 100.
  static const char* digit_pair(uint32_t v) { return kDigitPairs + 2 * static_cast<size_t>(v); }
  /// The one number formatter: stores n in decimal at `out` (at most
  /// kMostDecimal bytes) and returns the end. Numbers from 0 to 9,999, nearly
  /// all, inline.
  static char* put_decimal(char* out, int32_t n) {
    if (n < 0 || n >= 10000) return put_long_decimal(out, n);
    auto v = static_cast<uint32_t>(n);
    if (v < 10) {
      out[0] = static_cast<char>('0' + v);
      return out + 1;
    }
    if (v < 100) {
      std::memcpy(out, digit_pair(v), 2);
      return out + 2;
    }
    uint32_t high = v / 100;
    size_t len = high < 10 ? 3 : 4;
    std::memcpy(out + len - 2, digit_pair(v % 100), 2);
    if (high < 10)
      out[0] = static_cast<char>('0' + high);
    else
      std::memcpy(out, digit_pair(high), 2);
    return out + len;
  }
  /// put_decimal() for the rest: a sign, then the digits two at a time.
  static char* put_long_decimal(char* out, int32_t n);
  void start(ByteSink* sink);
  void put_long(const char* data, size_t n);
  void put_raw(const char* data, size_t n);
  void write_block();
  /// Records a failed write or close of the sink.
  void fail();

  ByteSink* sink_ = nullptr;
  std::unique_ptr<ByteSink> owned_;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
  bool failed_ = false;
  SystemError error_ = 0;
};

TextWriter& operator<<(TextWriter& out, Padded p);

}  // namespace linechain
