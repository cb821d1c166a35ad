// Reading text with this program's line-end rules: CR LF arrives as one LF, a
// lone CR is an ordinary byte, the byte 0x1A ends the text for good, and a
// last line without a line end gets one. Lines arrive in pieces of at most
// kLinePiece bytes; the list's names arrive as words.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "text/words.h"

namespace linechain {

/// The byte that ends a text, wherever it stands.
inline constexpr char kCtrlZ = 0x1A;
/// Bytes one piece of a line holds at most, its line end counted; a longer
/// line arrives as several pieces.
inline constexpr size_t kLinePiece = 255;

class TextReader {
 public:
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Starts reading `source`. False (and nothing to read) when the first read
  /// already fails, as it does for a directory.
  bool open(std::unique_ptr<ByteSource> source);
  void close();
  bool is_open() const { return source_ != nullptr; }
  /// The file being read (unknown when none is open).
  FileId file_id() const { return source_ ? source_->id() : FileId{}; }

  /// Reads the next piece of a line: at most kLinePiece bytes, up to and
  /// including the first line end. The view stays valid until the next read.
  /// False at the end of the text or on a read error.
  bool read_piece(std::string_view& piece) {
    size_t avail = end_ - pos_;
    Cut c;
    if (avail >= kPieceSpan) {
      // The usual case: a whole span of raw bytes is there, so the cut
      // needs no refill and works on a constant span.
      c = cut(buf_ + pos_, kPieceSpan, avail == kPieceSpan);
    } else {
      if (!done_) refill();
      avail = end_ - pos_;
      if (avail == 0) return false;
      c = cut(buf_ + pos_, avail < kPieceSpan ? avail : kPieceSpan, avail <= kPieceSpan);
      if (c.raw == 0) {
        pos_ = end_;  // the unfinished line before a read error is lost
        return false;
      }
    }
    piece = {buf_ + pos_, c.piece};
    pos_ += c.raw;
    return true;
  }
  /// Hands every piece that read_piece would, in order, to `take(piece)`
  /// until it returns false or the text ends; the view stays valid during the
  /// call. The same as read_piece in a loop, but the place in the buffer stays
  /// in a register while the raw bytes decide the pieces without a refill.
  template <typename Take>
  void for_each_piece(Take take) {
    for (;;) {
      char* p = buf_ + pos_;
      char* const end = buf_ + end_;
      if (end_ >= kPieceSpan) {
        // A whole span of raw bytes is there while p <= last.
        char* const last = end - kPieceSpan;
        while (p <= last) {
          Cut c = p < last ? quick_cut(p) : cut(p, kPieceSpan, true);
          bool go_on = take(std::string_view(p, c.piece));
          p += c.raw;
          if (!go_on) {
            pos_ = static_cast<size_t>(p - buf_);
            return;
          }
        }
      }
      // Less than a span is left: a line end among the next 32 bytes still
      // cuts the piece, as long as they end before the last raw byte (which
      // may be the line end added at the end of the text, or a CR waiting
      // for the next read).
      while (end - p > static_cast<ptrdiff_t>(kQuickSpan)) {
        uint32_t hits = byte_mask32(p, '\n');
        if (hits == 0) break;
        Cut c = quick_cut(p, hits);
        bool go_on = take(std::string_view(p, c.piece));
        p += c.raw;
        if (!go_on) {
          pos_ = static_cast<size_t>(p - buf_);
          return;
        }
      }
      pos_ = static_cast<size_t>(p - buf_);
      std::string_view piece;
      if (!read_piece(piece) || !take(piece)) return;
    }
  }
  /// Skips white space and reads the word up to the next white space, which
  /// stays unread. False when only white space was left. A word longer than
  /// `most` bytes is cut after most + 1 bytes, the rest left unread, so that
  /// memory stays bounded whatever the text holds.
  bool read_word(std::string& word, size_t most);
  /// True after a read error; the text then counts as ended.
  bool failed() const { return failed_; }
  /// Why the read failed, once failed() (also after close()).
  SystemError error() const { return error_; }

  /// Bytes a raw read asks for at once.
  static constexpr size_t kBufferSize = size_t{512} * 1024;
  /// Raw bytes that always decide the next piece: kLinePiece bytes and the
  /// one after them, which may be the LF of a CR LF.
  static constexpr size_t kPieceSpan = kLinePiece + 1;
  /// Raw bytes searched at once for a line end that cuts a piece short.
  static constexpr size_t kQuickSpan = 32;

 private:
  /// A piece cut from the raw bytes: its length, and the raw bytes it takes
  /// (one more where its line end was CR LF); 0 raw bytes for no piece.
  struct Cut {
    size_t piece;
    size_t raw;
  };
  // Cuts the piece at `start` from the `span` raw bytes that decide it:
  // kPieceSpan, or all that are left once the text has ended; `to_end` says
  // the span reaches the end of the raw bytes. A CR LF pair becomes the
  // piece's LF in place.
  Cut cut(char* start, size_t span, bool to_end) const {
    assert(span > 0 && span <= kPieceSpan && (span == kPieceSpan || done_));
    size_t take = span < kLinePiece ? span : kLinePiece;
    if (char* lf = const_cast<char*>(find_byte(start, span, '\n'))) {
      size_t before = static_cast<size_t>(lf - start);
      if (before > 0 && lf[-1] == '\r' && !(to_end && lone_cr_at_end_ && before == span - 1)) {
        lf[-1] = '\n';  // the CR LF pair as one LF
        return {before, before + 1};
      }
      if (before < kLinePiece) take = before + 1;
    } else if (failed_ && take < kLinePiece) {
      return {0, 0};
    }
    return {take, take};
  }
  // cut() for a piece that does not reach the end of the raw bytes, with a
  // shortcut for a line end among the first 32 bytes.
  Cut quick_cut(char* start) const {
    if (uint32_t hits = byte_mask32(start, '\n')) return quick_cut(start, hits);
    return cut(start, kPieceSpan, false);
  }
  // The cut of the piece at `start` whose first line end is bit `hits`'s
  // lowest set bit, among 32 bytes that end before the last raw byte. The
  // byte before the piece (or the guard before the buffer) is never a CR
  // that pairs with an LF at the piece's start, so the byte before the LF
  // alone tells a CR LF.
  Cut quick_cut(char* start, uint32_t hits) const {
    assert(hits != 0 && start + kQuickSpan < buf_ + end_);
    const auto before = static_cast<uint32_t>(std::countr_zero(hits));
    // start - 1: the byte before the piece, or the guard.
    if ((start - 1)[before] != '\r') return {size_t{before} + 1, size_t{before} + 1};
    assert(before > 0);
    start[before - 1] = '\n';  // the CR LF pair as one LF
    return {before, size_t{before} + 1};
  }
  void read_more();
  void refill();
  void finish();
  static bool is_space(unsigned char c);

  std::unique_ptr<ByteSource> source_;
  /// Raw bytes, decoded only as pieces are handed out. A piece is cut from
  /// at most kPieceSpan raw bytes, so the unread bytes are topped up before
  /// fewer than that are left.
  std::unique_ptr<char[]> storage_;
  /// One byte into storage_: the byte before it is a guard, an LF.
  char* buf_;
  /// Raw bytes not yet handed out are buf_[pos_, end_).
  size_t pos_ = 0;
  size_t end_ = 0;
  /// The raw input ended (physically, at 0x1A, or by an error).
  bool done_ = false;
  bool failed_ = false;
  SystemError error_ = 0;
  /// Some byte was read, and the last one read.
  bool any_ = false;
  char last_ = 0;
  /// The text ended in a CR that no LF followed: the line end added after it
  /// (the last byte of the buffer) does not pair with it.
  bool lone_cr_at_end_ = false;
};

}  // namespace linechain
