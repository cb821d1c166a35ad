// What the benchmark's stand-in programs share with the converter about a
// batch: the names in datlist.txt (white-space separated, at most 405 taken)
// and the track file name each data file gets.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace linechain_bench {

constexpr std::size_t kMaxEntries = 405;

inline bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the next name of the list into `word`; false at the end of the list.
inline bool read_word(std::FILE* list, std::string& word) {
  word.clear();
  int c;
  while ((c = std::fgetc(list)) != EOF && is_space(c)) {
  }
  for (; c != EOF && !is_space(c); c = std::fgetc(list)) word.push_back(static_cast<char>(c));
  return !word.empty();
}

// The data file's name up to its first '.', then ".trk".
inline std::string track_name(const std::string& name) {
  return name.substr(0, name.find('.')) + ".trk";
}

}  // namespace linechain_bench
