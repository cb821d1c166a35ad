#include "checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "model/model.h"

namespace linechain::fuzz {
namespace {

// Bytes shown with their control characters spelled out.
std::string visible(const std::string& s, size_t from, size_t len) {
  std::string out;
  for (size_t i = from; i < s.size() && i < from + len; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void broken(const std::string& what, const std::string& expected, const std::string& got) {
  std::fprintf(stderr, "\n*** broken promise: %s\n", what.c_str());
  if (!expected.empty() || !got.empty()) {
    std::fprintf(stderr, "expected: %s\n", visible(expected, 0, 2000).c_str());
    std::fprintf(stderr, "got:      %s\n", visible(got, 0, 2000).c_str());
  }
  std::abort();
}

void expect_crlf_lines(const std::string& what, const std::string& bytes) {
  for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1)) {
    if (i == 0 || bytes[i - 1] != '\r')
      broken(what + ": a line ends in a bare LF at byte " + std::to_string(i), "",
             visible(bytes, i > 40 ? i - 40 : 0, 80));
  }
  if (!bytes.empty() && bytes.back() != '\n')
    broken(what + ": the last line has no line end", "",
           visible(bytes, bytes.size() > 80 ? bytes.size() - 80 : 0, 80));
}

void expect_same(const std::string& what, const std::string& expected, const std::string& got) {
  if (expected == got) return;
  size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  size_t from = i > 60 ? i - 60 : 0;
  broken(what + ": first difference at byte " + std::to_string(i) + " (sizes " +
             std::to_string(expected.size()) + " and " + std::to_string(got.size()) + ")",
         visible(expected, from, 160), visible(got, from, 160));
}

void expect_written(const std::string& what, std::string_view text, const std::string& bytes) {
  // Compared line by line in place, as this runs on every input; the text is
  // encoded only to show a difference.
  std::string_view rest = bytes;
  bool same = true;
  for (size_t at = 0; same && at < text.size();) {
    size_t lf = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, lf - at);
    same = rest.starts_with(line);
    rest.remove_prefix(same ? line.size() : 0);
    if (!same || lf == text.size()) break;
    same = rest.starts_with("\r\n");
    rest.remove_prefix(same ? 2 : 0);
    at = lf + 1;
  }
  if (!same || !rest.empty()) expect_same(what, model::encode_text(text), bytes);
}

}  // namespace linechain::fuzz
