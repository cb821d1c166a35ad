// Runs duplicate removal and chain building on a table of point texts, once
// with the program's code and once with the reference model, capturing
// everything either shows: console, track bytes, marks and the table left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace linechain::testing {

struct MergeRun {
  std::string console;
  std::string track;
  std::string failure;                     // the message of a failed run, else empty
  std::vector<int> flag, dupof;            // after duplicate removal, numbers as read
  std::vector<std::pair<int, int>> table;  // (nstart, ndata) left after removal

  bool operator==(const MergeRun&) const = default;
};

enum class Stages { kDuplicates, kChains, kBoth };

/// Point texts (each with its LF) and the sizes of consecutive blocks.
/// `hash_bits`: the bits of every point hash the store keeps
/// (PointStore::keep_hash_bits_for_testing); 0 makes every text collide.
MergeRun RunProgram(const std::vector<std::string>& points, const std::vector<int>& sizes,
                    Stages stages, uint64_t hash_bits = ~uint64_t{0});

/// The program's stages on one point store and one set of tables, run after
/// run, as the driver keeps them for every file of a batch.
class ProgramRunner {
 public:
  ProgramRunner();
  ~ProgramRunner();
  MergeRun run(const std::vector<std::string>& points, const std::vector<int>& sizes, Stages stages,
               uint64_t hash_bits = ~uint64_t{0});

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

MergeRun RunModel(const std::vector<std::string>& points, const std::vector<int>& sizes,
                  Stages stages);

/// Random tables of up to 40 blocks (RandomLetters from `seed`), `rounds`
/// of them run one after another on one ProgramRunner, so that each meets
/// whatever the one before left in the tables: success when every run is
/// the model's, else the first round that is not, with both runs.
::testing::AssertionResult EachRunAfterAnotherIsTheModels(Stages stages, uint64_t seed, int rounds);

/// A printable account of a run, for failure messages.
std::string Describe(const MergeRun& r);
/// How a failed comparison shows a run.
inline void PrintTo(const MergeRun& r, std::ostream* os) { *os << Describe(r); }

}  // namespace linechain::testing
