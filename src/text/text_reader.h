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
    if (end_ - pos_ < kPieceSpan && !done_) refill();
    const size_t avail = end_ - pos_;
    if (avail == 0) return false;
    // After a refill a whole span is there or the text has ended.
    const Cut c = cut(buf_ + pos_, avail < kPieceSpan ? avail : kPieceSpan, avail <= kPieceSpan);
    if (c.raw == 0) {
      pos_ = end_;  // the unfinished line before a read error is lost
      return false;
    }
    piece = {buf_ + pos_, c.piece};
    pos_ += c.raw;
    return true;
  }
  /// Hands every piece that read_piece would, in order, to `take(piece)`
  /// until it returns false or the text ends; the view stays valid during the
  /// call. The same as read_piece in a loop, but the place in the buffer stays
  /// in a register while the raw bytes there decide the pieces, and while
  /// more than a span of them is left, the usual case, the cut needs to know
  /// nothing of the text's end.
  template <typename Take>
  void for_each_piece(Take take) {
    for (;;) {
      char* p = buf_ + pos_;
      char* const end = buf_ + end_;
      if (end_ > kPieceSpan) {
        for (char* const last = end - kPieceSpan; p < last;) {
          const Cut c = cut(p, kPieceSpan, false);
          const bool go_on = take(std::string_view(p, c.piece));
          p += c.raw;
          if (!go_on) {
            pos_ = static_cast<size_t>(p - buf_);
            return;
          }
        }
      }
      // A span or less is left: a line end among the next kQuickSpan bytes
      // still decides the piece; the rest waits for read_piece's refill.
      while (end - p > static_cast<ptrdiff_t>(kQuickSpan) && byte_mask32(p, '\n') != 0) {
        const Cut c = cut(p, static_cast<size_t>(end - p), true);
        const bool go_on = take(std::string_view(p, c.piece));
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
  /// Skips `bytes` (at most kPieceSpan, no line end among them) where the
  /// text not yet read starts with them; true then, else nothing is read.
  bool skip_if_next(std::string_view bytes);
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
  // The one piece cutter. It cuts the piece at `start` from the `span` raw
  // bytes there, which must decide it: kPieceSpan (kLinePiece bytes and the
  // one after them, which may be the LF of a CR LF), or fewer where the text
  // has ended or an LF is among them; `to_end` says that they reach the last
  // raw byte. The piece is the bytes up to and including the first LF,
  // kLinePiece at most; a CR LF pair becomes the piece's LF in place, its CR
  // overwritten. No piece ({0, 0}) where a read error cut the line short,
  // which is lost.
  //
  // Three rules let the byte before the first LF alone tell a CR LF:
  // 1. The byte before the buffer is a guard LF, so the byte before every
  //    piece can be read, and a piece that starts the buffer follows no CR.
  // 2. The byte before a piece never pairs with an LF that starts it: a
  //    piece ends in a CR only where the byte after it, within its span, is
  //    no LF, or is the line end of rule 3.
  // 3. The line end added after a text that ends in a lone CR (always the
  //    last raw byte) pairs with nothing.
  // The first LF among the first kQuickSpan bytes comes from one mask; it is
  // never the last raw byte, so rule 3 needs no check there. Always inlined:
  // the reader's loop runs it once a line, and is large enough that the
  // compiler would otherwise leave it a call.
  [[gnu::always_inline]] Cut cut(char* start, size_t span, bool to_end) {
    assert(span > 0 && span <= kPieceSpan && to_end == (start + span == buf_ + end_));
    if (span > kQuickSpan) {
      if (const uint32_t hits = byte_mask32(start, '\n')) {
        const auto before = static_cast<size_t>(std::countr_zero(hits));
        if ((start - 1)[before] != '\r') return {before + 1, before + 1};
        assert(before > 0);  // rules 1 and 2
        start[before - 1] = '\n';
        return {before, before + 1};
      }
    }
    const size_t searched = span > kQuickSpan ? kQuickSpan : 0;
    const char* lf = find_byte(start + searched, span - searched, '\n');
    if (lf == nullptr) {
      if (span == kPieceSpan) return {kLinePiece, kLinePiece};
      assert(done_);
      if (failed_ && span < kLinePiece) return {0, 0};
      return {span, span};  // the end of a text cut short by a read error
    }
    const auto before = static_cast<size_t>(lf - start);
    const bool added_after_lone_cr = to_end && before + 1 == span && lone_cr_at_end_;
    if ((start - 1)[before] == '\r' && !added_after_lone_cr) {
      assert(before > 0);  // rules 1 to 3
      start[before - 1] = '\n';
      return {before, before + 1};
    }
    const size_t take = before < kLinePiece ? before + 1 : kLinePiece;
    return {take, take};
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
