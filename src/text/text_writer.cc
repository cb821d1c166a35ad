// Buffered text output; the LF -> CR LF translation happens while copying into
// the buffer, so the sink sees final bytes only.
#include "text/text_writer.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/words.h"

namespace linechain {

TextWriter::TextWriter() : buf_(new char[kCapacity]) {}
TextWriter::~TextWriter() { close(); }

void TextWriter::open(std::unique_ptr<ByteSink> sink) {
  owned_ = std::move(sink);
  start(owned_.get());
}

void TextWriter::open(ByteSink& sink) {
  owned_.reset();
  start(&sink);
}

void TextWriter::start(ByteSink* sink) {
  sink_ = sink;
  used_ = 0;
  failed_ = false;
  error_ = 0;
}

void TextWriter::fail() {
  failed_ = true;
  error_ = sink_->error();
}

bool TextWriter::flush() {
  if (used_ > 0 && sink_ && !failed_ && !sink_->write(buf_.get(), used_)) fail();
  used_ = 0;
  return !failed_;
}

bool TextWriter::close() {
  if (!sink_) return !failed_;
  flush();
  if (!sink_->close() && !failed_) fail();
  sink_ = nullptr;
  owned_.reset();
  return !failed_;
}

// Writes the first kBufferSize bytes and keeps the rest. Writing whole blocks
// keeps every write of a file at a multiple of kBufferSize from its start.
void TextWriter::write_block() {
  assert(used_ >= kBufferSize && used_ <= kCapacity);
  if (sink_ && !failed_ && !sink_->write(buf_.get(), kBufferSize)) fail();
  used_ -= kBufferSize;
  std::memmove(buf_.get(), buf_.get() + kBufferSize, used_);
}

// Eight bytes at a time: a word without LF is stored whole; in one with an
// LF the bytes up to it are kept, the line end follows, and the next word
// starts after the LF. The whole word stored is what takes the room's slack.
char* TextWriter::encode(EncodeRoom room, std::string_view text) {
  assert(text.size() <= room.fits());
  char* out = room.out;
  const char* data = text.data();
  const char* const stop = data + text.size();
  if constexpr (std::endian::native == std::endian::little) {
    while (stop - data >= 8) {
      uint64_t w = load_word(data);
      uint64_t lf = byte_marks(w, '\n');
      std::memcpy(out, &w, 8);
      if (lf == 0) {
        out += 8;
        data += 8;
        continue;
      }
      int before = std::countr_zero(lf) / 8;
      std::memcpy(out + before, kLineEnd, 2);
      out += before + 2;
      data += before + 1;
    }
  }
  for (; data < stop; ++data) {
    if (*data == '\n') {
      std::memcpy(out, kLineEnd, 2);
      out += 2;
    } else {
      *out++ = *data;
    }
  }
  return out;
}

void TextWriter::put_long(const char* data, size_t n) {
  while (n > 0) {
    const EncodeRoom room{buf_.get() + used_, kCapacity - used_};
    const size_t take = n <= room.fits() ? n : room.fits();
    used_ = static_cast<size_t>(encode(room, {data, take}) - buf_.get());
    data += take;
    n -= take;
    if (used_ >= kBufferSize) write_block();
  }
}

void TextWriter::put_raw(const char* data, size_t n) {
  while (n > 0) {
    size_t room = kCapacity - used_;
    size_t take = n < room ? n : room;
    std::memcpy(buf_.get() + used_, data, take);
    data += take;
    n -= take;
    advance(take);
  }
}

// Any number; the inline path takes those from 0 to 9,999.
char* TextWriter::put_long_decimal(char* out, int32_t n) {
  auto v = static_cast<uint32_t>(n);
  if (n < 0) {
    *out++ = '-';
    v = 0u - v;  // INT32_MIN's magnitude too
  }
  size_t len = 1;
  for (uint32_t rest = v; rest >= 10; rest /= 10) ++len;
  // Two digits a step from the last.
  char* p = out + len;
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, digit_pair(v % 100), 2);
    v /= 100;
  }
  if (v >= 10)
    std::memcpy(p - 2, digit_pair(v), 2);
  else
    p[-1] = static_cast<char>('0' + v);
  return out + len;
}

TextWriter& operator<<(TextWriter& out, Padded p) {
  char digits[TextWriter::kMostDecimal];
  const auto len = static_cast<int>(TextWriter::put_decimal(digits, p.n) - digits);
  for (int i = len; i < p.width; ++i) out << ' ';
  return out << std::string_view(digits, static_cast<size_t>(len));
}

}  // namespace linechain
