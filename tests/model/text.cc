// Text files: how bytes become text on reading and text becomes bytes on
// writing, and the names of the list file.
#include <algorithm>

#include "model/model.h"

namespace linechain::model {

namespace {

constexpr char kCtrlZ = '\x1A';

// Every `from` in `text` replaced by `to`, searched from left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t at = 0; at < text.size();) {
    size_t found = std::min(text.find(from, at), text.size());
    out.append(text.substr(at, found - at));
    if (found == text.size()) break;
    out.append(to);
    at = found + from.size();
  }
  return out;
}

}  // namespace

// Ctrl-Z ends the file; a CR LF pair is one line end; a CR alone is an
// ordinary byte; a last line without a line end is read as if it had one.
std::string decode_text(std::string_view raw) {
  std::string text =
      replace_all(raw.substr(0, std::min(raw.find(kCtrlZ), raw.size())), "\r\n", "\n");
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// On writing, every line end is CR LF.
std::string encode_text(std::string_view text) { return replace_all(text, "\n", "\r\n"); }

// Names are separated by white space: blank, tab, LF, vertical tab, form feed
// and CR (a CR of a CR LF pair never reaches the word reader, but it would be
// white space either way). Every other byte is part of a name.
std::vector<std::string> list_words(std::string_view raw) {
  auto white = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::vector<std::string> words;
  std::string word;
  // A byte-order mark at the very start is no part of the first name.
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  for (char c : raw.substr(0, std::min(raw.find(kCtrlZ), raw.size()))) {
    if (!white(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// `base` is the name cut at the first '.' after its last '/': the folder
// part stays whole, dots and all.
std::string base_of(std::string_view name) {
  size_t slash = name.rfind('/');
  size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(name.substr(0, name.find('.', from)));
}

}  // namespace linechain::model
