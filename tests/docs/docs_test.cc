// The README's tables of messages (on standard output, then on standard
// error) and the DIAGNOSTICS section of the manual page give the same
// messages with the same causes, in the same order.
// Both are parsed from their sources; where they differ, the test prints a
// diff of the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"

namespace {

std::vector<std::string> ReadLines(const char* path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// White space runs become one blank; none at either end.
std::string Squeeze(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// No white space at either end; inside, every blank counts.
std::string Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(" \t"), end = s.find_last_not_of(" \t");
  return begin == std::string_view::npos ? "" : std::string(s.substr(begin, end - begin + 1));
}

// One row of either table, as it reads once the markup is gone. The message
// is exact, blanks and all; the cause is prose.
std::string Row(std::string_view message, std::string_view cause) {
  return "`" + Trim(message) + "` | " + Squeeze(cause);
}

// Markdown: code spans and emphasis lose their marks, their text stays.
std::string MarkdownText(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '`' && c != '*') out += c;
  return out;
}

// The rows of every README table whose header is `header` (for the
// messages, those on standard output, then those on standard error).
std::vector<std::string> ReadmeRows(const std::vector<std::string>& lines,
                                    const std::string& header = "| message | when |") {
  std::vector<std::string> rows;
  auto is_header = [&](const std::string& l) { return Squeeze(l) == header; };
  for (auto it = std::find_if(lines.begin(), lines.end(), is_header); it != lines.end();
       it = std::find_if(it, lines.end(), is_header)) {
    if (++it == lines.end()) break;  // the line under the header
    for (++it; it != lines.end() && !it->empty() && it->front() == '|'; ++it) {
      std::vector<std::string> cells;
      size_t start = 1;
      for (size_t bar; (bar = it->find('|', start)) != std::string::npos; start = bar + 1)
        cells.push_back(it->substr(start, bar - start));
      if (cells.size() != 2) {
        ADD_FAILURE() << "README.md: a row of a message table without two cells: " << *it;
        continue;
      }
      rows.push_back(Row(MarkdownText(cells[0]), MarkdownText(cells[1])));
    }
  }
  return rows;
}

// Roff text with its escapes resolved: font changes vanish, the escaped
// characters the page uses become themselves. Any other escape stays as
// written, so it shows in the diff.
std::string RoffText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    if (e == '-' || e == ' ' || e == '.') {
      out += e;
    } else if (e == 'e') {
      out += '\\';
    } else if (e == '&' || e == '%') {
    } else if (e == 'f' && i + 1 < s.size()) {  // \fB, \f(BI, \f[BI]
      if (s[++i] == '(') i += 2;
      if (s[i] == '[') i = std::min(s.find(']', i), s.size() - 1);
    } else if (s.substr(i, 3) == "(lq" || s.substr(i, 3) == "(rq" || s.substr(i, 3) == "(dq") {
      out += '"';
      i += 2;
    } else if (s.substr(i, 3) == "(aq") {
      out += '\'';
      i += 2;
    } else {
      out += '\\';
      out += e;
    }
  }
  return out;
}

// The arguments of a macro line: blank-separated, or in double quotes, where
// "" stands for one quote.
std::vector<std::string> MacroArgs(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  while (true) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) break;
    std::string arg;
    if (s[i] == '"') {
      for (++i; i < s.size(); ++i) {
        if (s[i] != '"') {
          arg += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < s.size() && s[i] != ' ') arg += s[i++];
    }
    args.push_back(arg);
  }
  return args;
}

struct RoffLine {
  std::string macro;  // empty for a text line
  std::string text;   // the text it sets, fonts aside
};

RoffLine ParseRoff(const std::string& line) {
  if (line.empty() || (line[0] != '.' && line[0] != '\'')) return {"", RoffText(line)};
  size_t end = line.find(' ');
  std::string macro = line.substr(1, end == std::string::npos ? end : end - 1);
  if (macro.rfind("\\\"", 0) == 0) return {"\\\"", ""};  // a comment
  std::vector<std::string> args =
      MacroArgs(end == std::string::npos ? std::string_view() : std::string_view(line).substr(end));
  // B and I set their arguments apart, BI, BR, IB, IR, RB and RI alternate
  // fonts and set them close.
  static const std::vector<std::string> kAlternating = {"BI", "BR", "IB", "IR", "RB", "RI"};
  bool alternating =
      std::find(kAlternating.begin(), kAlternating.end(), macro) != kAlternating.end();
  std::string text;
  for (const auto& a : args) {
    if (!alternating && !text.empty()) text += ' ';
    text += RoffText(a);
  }
  return {macro, text};
}

bool SetsText(const std::string& macro) {
  static const std::vector<std::string> kFontMacros = {"",   "B",  "I",  "BI", "BR",
                                                       "IB", "IR", "RB", "RI"};
  return std::find(kFontMacros.begin(), kFontMacros.end(), macro) != kFontMacros.end();
}

// The .TP entries of a section, DIAGNOSTICS unless another is named,
// whatever text stands between them.
std::vector<std::string> PageRows(const std::vector<std::string>& lines,
                                  const std::string& section = "DIAGNOSTICS") {
  std::vector<std::string> rows;
  auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    RoffLine r = ParseRoff(l);
    return r.macro == "SH" && r.text == section;
  });
  if (it != lines.end()) ++it;
  while (it != lines.end()) {
    std::string macro = ParseRoff(*it).macro;
    if (macro == "SH") break;
    if (macro != "TP") {
      ++it;
      continue;
    }
    if (++it == lines.end()) break;
    std::string message = ParseRoff(*it++).text, cause;
    for (; it != lines.end(); ++it) {
      RoffLine r = ParseRoff(*it);
      if (r.macro == "\\\"") continue;
      if (!SetsText(r.macro)) break;
      cause += ' ' + r.text;
    }
    rows.push_back(Row(message, cause));
  }
  return rows;
}

// The rows of both tables, each marked "  " when in both, "- " when only in
// the README, "+ " when only in the page (a longest common subsequence).
std::string Diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::string out;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out += "  " + a[i++] + "\n";
      ++j;
    } else if (j == b.size() || (i < a.size() && lcs[i + 1][j] >= lcs[i][j + 1])) {
      out += "- " + a[i++] + "\n";
    } else {
      out += "+ " + b[j++] + "\n";
    }
  }
  return out;
}

TEST(Documentation, ManualPageDiagnosticsAreTheReadmeMessages) {
  std::vector<std::string> readme = ReadmeRows(ReadLines(LINECHAIN_README));
  std::vector<std::string> page = PageRows(ReadLines(LINECHAIN_MANPAGE));
  ASSERT_FALSE(readme.empty()) << LINECHAIN_README << ": no table headed | message | when |";
  ASSERT_FALSE(page.empty()) << LINECHAIN_MANPAGE << ": no .TP entries open .SH DIAGNOSTICS";
  EXPECT_TRUE(readme == page) << "The messages differ:\n"
                              << "- " << LINECHAIN_README << "\n+ " << LINECHAIN_MANPAGE
                              << " (DIAGNOSTICS)\n"
                              << Diff(readme, page);
}

// The option lines of the help ("  -X, --long  what it does"), as rows.
std::vector<std::string> HelpRows(const std::string& help) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = help.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with("  -")) continue;
    size_t gap = line.find("  ", 2);
    if (gap == std::string::npos) {
      ADD_FAILURE() << "--help: an option line without its meaning: " << line;
      continue;
    }
    rows.push_back(Row(line.substr(2, gap - 2), line.substr(gap)));
  }
  return rows;
}

TEST(Documentation, HelpReadmeAndManualPageGiveTheSameOptions) {
  std::vector<std::string> help = HelpRows(linechain::help_text());
  std::vector<std::string> readme =
      ReadmeRows(ReadLines(LINECHAIN_README), "| option | what it does |");
  std::vector<std::string> page = PageRows(ReadLines(LINECHAIN_MANPAGE), "OPTIONS");
  ASSERT_FALSE(help.empty()) << "--help names no option";
  EXPECT_TRUE(readme == help) << "- " << LINECHAIN_README << "\n+ --help\n" << Diff(readme, help);
  EXPECT_TRUE(page == help) << "- " << LINECHAIN_MANPAGE << " (OPTIONS)\n+ --help\n"
                            << Diff(page, help);
}

}  // namespace
