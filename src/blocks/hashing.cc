// The parts of hashing.h that run rarely: texts under eight bytes, and the
// comparison of two texts, which most lookups never reach.
#include "blocks/hashing.h"

#include <cassert>
#include <cstring>

#include "text/words.h"

namespace linechain {

uint64_t short_text_hash(const char* from, size_t n) {
  assert(n < 8);
  uint64_t w = 0;
  for (size_t k = 0; k < n; ++k)
    w |= static_cast<uint64_t>(static_cast<unsigned char>(from[k])) << (8 * k);
  return hash_step(n, w, 0);
}

// A word at a time, the last word taken whole (it may overlap the one
// before).
bool same_body(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) return std::memcmp(a.data(), b.data(), n) == 0;
  for (size_t i = 0; i + 8 < n; i += 8)
    if (load_word(a.data() + i) != load_word(b.data() + i)) return false;
  return load_word(a.data() + n - 8) == load_word(b.data() + n - 8);
}

}  // namespace linechain
