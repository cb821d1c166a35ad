// Reading raw bytes and handing them out as decoded text: CR LF pairs become
// LF (also across two raw reads), everything from the first 0x1A on is
// dropped, and a missing final line end is added. The bytes stay where they
// were read; a piece that ends in CR LF is handed out with its CR turned into
// the LF.
#include "text/text_reader.h"

#include <cassert>
#include <cstring>

namespace linechain {

// Room for the guard byte, a read of kBufferSize after fewer than kPieceSpan
// unread bytes, and a line end added at the end of the text.
TextReader::TextReader()
    : storage_(new char[1 + kPieceSpan + kBufferSize + 1]), buf_(storage_.get() + 1) {
  buf_[-1] = '\n';
}
TextReader::~TextReader() = default;

bool TextReader::open(std::unique_ptr<ByteSource> source) {
  source_ = std::move(source);
  pos_ = end_ = 0;
  if (!source_) {
    close();  // nothing to read, as after any open that fails
    return false;
  }
  done_ = failed_ = any_ = lone_cr_at_end_ = false;
  error_ = 0;
  last_ = 0;
  // Reads until there is text: a lone CR may still be the start of a line end.
  do read_more();
  while (!done_ && end_ == 1 && buf_[0] == '\r');
  if (failed_) {
    close();
    return false;
  }
  return true;
}

void TextReader::close() {
  source_.reset();
  pos_ = end_ = 0;
  done_ = true;
}

void TextReader::finish() {
  done_ = true;
  if (any_ && last_ != '\n') {
    lone_cr_at_end_ = last_ == '\r';
    buf_[end_++] = '\n';
  }
}

// One raw read, appended to the unread bytes.
void TextReader::read_more() {
  char* raw = buf_ + end_;
  size_t n = source_->read(raw, kBufferSize);
  if (source_->failed()) {
    failed_ = true;
    error_ = source_->error();
    done_ = true;
    // A CR that ended the last good read waited for the next byte to tell
    // whether it starts a line end; it is lost with the failed read.
    if (end_ > pos_ && buf_[end_ - 1] == '\r') --end_;
    return;
  }
  if (n == 0) {
    finish();
    return;
  }
  const char* z = static_cast<const char*>(std::memchr(raw, kCtrlZ, n));
  if (z) n = static_cast<size_t>(z - raw);
  if (n > 0) {
    any_ = true;
    last_ = raw[n - 1];
  }
  end_ += n;
  if (z) finish();
}

// Moves the unread bytes to the front and reads until at least kPieceSpan
// are there or the text has ended.
void TextReader::refill() {
  size_t left = end_ - pos_;
  std::memmove(buf_, buf_ + pos_, left);
  pos_ = 0;
  end_ = left;
  while (end_ < kPieceSpan && !done_) read_more();
}

bool TextReader::is_space(unsigned char c) {
  // ' ' and the five from '\t' to '\r': '\t', '\n', '\v', '\f' and '\r'.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool TextReader::skip_if_next(std::string_view bytes) {
  assert(bytes.size() <= kPieceSpan && bytes.find_first_of("\r\n") == std::string_view::npos);
  if (end_ - pos_ < bytes.size() && !done_) refill();
  if (end_ - pos_ < bytes.size() || std::memcmp(buf_ + pos_, bytes.data(), bytes.size()) != 0)
    return false;
  pos_ += bytes.size();
  return true;
}

bool TextReader::read_word(std::string& word, size_t most) {
  word.clear();
  for (;;) {
    // A CR as the last byte read may still pair with an LF to come.
    if (pos_ == end_ || (pos_ + 1 == end_ && !done_ && buf_[pos_] == '\r')) {
      if (!done_) refill();
      if (pos_ == end_) return !word.empty() && !failed_;
    }
    if (is_space(static_cast<unsigned char>(buf_[pos_]))) {
      if (!word.empty()) return true;
      ++pos_;
      continue;
    }
    // The word's bytes up to the next space, the end of the raw bytes or
    // the (most + 1)th byte of the word, taken at once.
    const size_t stop = end_ - pos_ < most + 1 - word.size() ? end_ : pos_ + most + 1 - word.size();
    size_t next = pos_ + 1;
    while (next < stop && !is_space(static_cast<unsigned char>(buf_[next]))) ++next;
    word.append(buf_ + pos_, next - pos_);
    pos_ = next;
    if (word.size() > most) return true;
  }
}

}  // namespace linechain
