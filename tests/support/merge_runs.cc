/*
 * Runs the program's duplicate removal and chain building on tables built from point texts and
 * block sizes, and runs the reference model on the same input, each into a MergeRun so the two can
 * be compared whole. A ProgramRunner keeps one PointStore, BlockTable, DuplicateScan and
 * ChainTables and reuses them for every run, while RunProgram makes a fresh runner for each call.
 * In both paths, chain building sees only the blocks that duplicate removal left.
 */
#include "support/merge_runs.h"

#include <memory>

#include "blocks/blocks.h"
#include "merge/chain.h"
#include "merge/duplicates.h"
#include "model/model.h"
#include "support/memory_io.h"
#include "support/merge_runs_fixtures.h"

namespace linechain::testing {

// Declared only by name in the header; its members persist from one run to the next.
struct ProgramRunner::Tables {
  PointStore store;
  BlockTable table;
  DuplicateScan scan;
  ChainTables chains;
};

ProgramRunner::ProgramRunner() : tables_(std::make_unique<Tables>()) {}
ProgramRunner::~ProgramRunner() = default;

::testing::AssertionResult EachRunAfterAnotherIsTheModels(Stages stages, uint64_t seed,
                                                          int rounds) {
  ProgramRunner runner;
  Random random(seed);
  // The runner is shared, so each round starts from whatever the previous round left in the
  // tables; the first round that differs ends the loop.
  for (int round = 0; round < rounds; ++round) {
    Letters l = RandomLetters(random, 40);
    MergeRun program = runner.run(l.points, l.sizes, stages);
    MergeRun model = RunModel(l.points, l.sizes, stages);
    if (program != model)
      return ::testing::AssertionFailure()
             << "round " << round << ": the program gave " << Describe(program) << ", the model "
             << Describe(model);
  }
  return ::testing::AssertionSuccess();
}

MergeRun RunProgram(const std::vector<std::string>& points, const std::vector<int>& sizes,
                    Stages stages, uint64_t hash_bits) {
  return ProgramRunner().run(points, sizes, stages, hash_bits);
}

MergeRun ProgramRunner::run(const std::vector<std::string>& points, const std::vector<int>& sizes,
                            Stages stages, uint64_t hash_bits) {
  PointStore* store = &tables_->store;
  BlockTable* table = &tables_->table;
  DuplicateScan* scan = &tables_->scan;
  ChainTables* chains = &tables_->chains;
  store->clear();
  store->keep_hash_bits_for_testing(hash_bits);
  for (const auto& p : points) store->add(p);
  // Blocks lie back to back in point order: sizes {2, 0, 3} give nstart 0, 2, 2 and ndata 2, 0, 3.
  int at = 0, n = static_cast<int>(sizes.size());
  for (int b = 0; b < n; ++b) {
    table->nstart[b] = at;
    table->ndata[b] = sizes[static_cast<size_t>(b)];
    at += table->ndata[b];
  }
  table->nblock = table->ntotal = n;
  name_block_ends(*store, *table);

  MergeRun r;
  TextWriter console, track;
  console.open(std::make_unique<MemorySink>(r.console));
  track.open(std::make_unique<MemorySink>(r.track));
  Status st = Status::OK();
  if (stages != Stages::kChains) {
    st = remove_duplicates(*store, *table, *scan, console);
    // flag and dupof are recorded for all n blocks, with dupof 0 for an unflagged block, as
    // RunModel writes them; the remaining table is recorded only on success, and only for blocks
    // below the new nblock.
    for (int b = 0; b < n; ++b) {
      r.flag.push_back(table->flag[b]);
      r.dupof.push_back(table->flag[b] ? table->dupof[b] : 0);
      if (st.ok() && b < table->nblock) r.table.emplace_back(table->nstart[b], table->ndata[b]);
    }
  }
  // Chains run only after a successful removal, or on their own for kChains.
  if (st.ok() && stages != Stages::kDuplicates)
    st = build_chains(*store, *table, *chains, "b", track, console);
  // RunModel never sets failure, so any failed run differs from the model.
  if (!st.ok()) r.failure = st.failure().message;
  console.close();
  track.close();
  return r;
}

MergeRun RunModel(const std::vector<std::string>& points, const std::vector<int>& sizes,
                  Stages stages) {
  MergeRun r;
  model::Points numbered = model::number_points({points.begin(), points.end()});
  std::vector<model::Block> blocks = model::blocks_of_sizes(sizes);
  std::string console, track;
  if (stages != Stages::kChains) {
    model::Duplicates d = model::remove_duplicates(numbered, blocks);
    for (int dupof : d.dupof) {
      // A negative dupof marks a kept block and becomes flag 0 and dupof 0, matching the program's
      // record.
      r.flag.push_back(dupof >= 0 ? 1 : 0);
      r.dupof.push_back(dupof >= 0 ? dupof : 0);
    }
    for (const model::Block& b : d.left) r.table.emplace_back(b.nstart, b.ndata);
    console += d.report;
    blocks = d.left;
  }
  if (stages != Stages::kDuplicates) {
    model::Tracks t = model::build_chains(numbered, blocks, "b");
    console += t.console;
    track += t.track;
  }
  // The model's texts pass through encode_text before they are compared with the bytes the
  // program's sinks captured.
  r.console = model::encode_text(console);
  r.track = model::encode_text(track);
  return r;
}

std::string Describe(const MergeRun& r) {
  std::string s =
      "console:\n" + r.console + "track:\n" + r.track + "failure: " + r.failure + "\nflag/dupof:";
  for (size_t b = 0; b < r.flag.size(); ++b)
    s += " " + std::to_string(r.flag[b]) + "/" + std::to_string(r.dupof[b]);
  return s;
}

}  // namespace linechain::testing
