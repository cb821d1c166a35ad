/*
 * Checks a fuzz run's output bytes: each helper tests one property and, when it fails, hands
 * broken() a description plus excerpts of the expected and received bytes, which it prints before
 * aborting.
 */
#include "checks.h"

#include <cstdio>
#include <cstdlib>

#include "support/visible.h"

namespace linechain::fuzz {
using linechain::testing::FirstDifference;
using linechain::testing::Visible;

void broken(const std::string& what, const std::string& expected, const std::string& got) {
  std::fprintf(stderr, "\n*** broken promise: %s\n", what.c_str());
  if (!expected.empty() || !got.empty()) {
    std::fprintf(stderr, "expected: %s\n", Visible(expected, 0, 2000).c_str());
    std::fprintf(stderr, "got:      %s\n", Visible(got, 0, 2000).c_str());
  }
  // Aborting instead of returning lets the fuzz engine record the input as a crash.
  std::abort();
}

void expect_crlf_lines(const std::string& what, const std::string& bytes) {
  for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1)) {
    // An LF at byte 0 has no CR before it, so it counts as bare.
    if (i == 0 || bytes[i - 1] != '\r')
      broken(what + ": a line ends in a bare LF at byte " + std::to_string(i), "",
             Visible(bytes, i > 40 ? i - 40 : 0, 80));
  }
  if (!bytes.empty() && bytes.back() != '\n')
    broken(what + ": the last line has no line end", "",
           Visible(bytes, bytes.size() > 80 ? bytes.size() - 80 : 0, 80));
}

void expect_reason_line(int status, const std::string& errors) {
  if (status == 0 && !errors.empty())
    broken("a line on standard error after a complete run", "", errors);
  if (status == 0) return;
  // The prefix takes 11 bytes, so a size above 12 leaves at least one reason byte before the
  // single, final LF.
  const bool one_line = errors.starts_with("linechain: ") && errors.size() > 12 &&
                        errors.back() == '\n' && errors.find('\n') == errors.size() - 1;
  if (!one_line)
    broken("one reason line on standard error after a failure", "linechain: ...\\n", errors);
}

void expect_same(const std::string& what, const std::string& expected, const std::string& got) {
  if (expected == got) return;
  size_t i = FirstDifference(expected, got);
  // Both excerpts start at the same offset, up to 60 bytes before the difference, so they line up.
  size_t from = i > 60 ? i - 60 : 0;
  broken(what + ": first difference at byte " + std::to_string(i) + " (sizes " +
             std::to_string(expected.size()) + " and " + std::to_string(got.size()) + ")",
         Visible(expected, from, 160), Visible(got, from, 160));
}

}  // namespace linechain::fuzz
