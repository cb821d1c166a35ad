// linechain_bench: measures the converter's work and time on generated
// batches and prints one table row per batch kind.
//
//   linechain_bench --program PATH --copy PATH --replay PATH --generate PATH
//                   --dir FOLDER [--runs N] [--keep] [KIND...]
//
// For each kind (all five when none is named) it generates the batch under
// FOLDER/KIND and reports:
//   bytes       the data files' size;
//   instr/B     the converter's instructions per input byte on a batch of the
//               first 20 files (FOLDER/KIND-20), counted by valgrind; "-"
//               when valgrind is not installed;
//   calls/file  the converter's system calls per data file on the whole batch,
//               its track files created afresh and the console a regular
//               file, counted by strace; "-" when strace is not installed;
//   copy s, replay s, program s
//               median wall times of the copy, of the replay of the
//               converter's own outputs (saved in FOLDER/KIND-replay after
//               its warm-up run) and of the converter itself, each run once
//               to warm the caches, then N times in rounds of three
//               back-to-back runs, the order reversed every other round.
//               Before every timed run the track files of the run before are
//               removed and everything written is flushed to the disk, so
//               each run creates its files afresh and pays for no other
//               run's writing. The console output of the converter and of
//               the replay goes to FOLDER/KIND/console.txt;
//   /copy, /replay
//               medians of the N ratios program / copy and program / replay,
//               each from one round, so a slow phase of a shared machine
//               hits both sides of a ratio alike;
//   peak KiB    the converter's highest peak resident set size over all its
//               runs on the whole batch, and on a batch of the first file
//               alone (FOLDER/KIND-one);
//   output      a digest of the console output and every track file, to
//               show that a change to the converter left its output as it
//               was (the replay must give the same digest).
// The generated folders are removed after their row unless --keep is given.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "batch_names.h"
#include "instructions.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

using linechain_bench::count_instructions;
using linechain_bench::die;
using linechain_bench::Run;
using linechain_bench::run;
using linechain_bench::track_name;

constexpr const char* kAllKinds[] = {"limits", "chains", "dupscan", "real", "small"};
constexpr const char* kTimedKinds[] = {"limits", "chains", "dupscan", "real"};
constexpr double kInstructionTarget = 4.5;
constexpr double kCopyRatioTarget = 1.5;
constexpr long kPeakTargetKiB = 4096;
constexpr size_t kCountedFiles = 20;

struct Options {
  fs::path program, copy, replay, generate, dir;
  fs::path valgrind;  // empty when not installed
  fs::path strace;    // empty when not installed
  int runs = 9;
  bool keep = false;
  std::vector<std::string> kinds;
};

struct Batch {
  fs::path folder;
  std::vector<std::string> names;
};

struct Row {
  std::string kind;
  size_t files = 0;
  uintmax_t bytes = 0;
  std::optional<double> instructions_per_byte;
  std::optional<double> calls_per_file;
  double copy_s = 0, replay_s = 0, program_s = 0, per_copy = 0, per_replay = 0;
  long peak_kib = 0, peak_one_kib = 0;
  uint64_t output = 0;
};

std::vector<std::string> list_names(const fs::path& folder) {
  std::ifstream list(folder / "datlist.txt");
  std::vector<std::string> names;
  std::string name;
  while (names.size() < linechain_bench::kMaxEntries && list >> name) names.push_back(name);
  if (names.empty()) die("no names in " + (folder / "datlist.txt").string());
  return names;
}

// Every timed run starts alike: no track files from an earlier run, and
// nothing left in the page cache to write back, so that no run pays for
// another's output.
void clean(const Batch& batch) {
  for (const std::string& name : batch.names) fs::remove(batch.folder / track_name(name));
  fs::remove(batch.folder / "console.txt");
  sync();
}

// What a run of the batch writes: the console output, then each track file
// in list order.
std::vector<fs::path> output_files(const Batch& batch) {
  std::vector<fs::path> files{batch.folder / "console.txt"};
  for (const std::string& name : batch.names) files.push_back(batch.folder / track_name(name));
  return files;
}

// FNV-1a over a run's outputs, in the order of output_files().
uint64_t digest(const Batch& batch) {
  uint64_t h = 0xCBF29CE484222325ull;
  std::vector<char> buf(1 << 16);
  auto add = [&](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path.string());
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      for (std::streamsize i = 0; i < in.gcount(); ++i)
        h = (h ^ static_cast<unsigned char>(buf[static_cast<size_t>(i)])) * 0x100000001B3ull;
    }
  };
  for (const fs::path& file : output_files(batch)) add(file);
  return h;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

uintmax_t size_of(const Batch& batch) {
  uintmax_t bytes = 0;
  for (const std::string& name : batch.names) bytes += fs::file_size(batch.folder / name);
  return bytes;
}

Batch generate(const Options& o, const std::string& kind) {
  Batch batch{o.dir / kind, {}};
  fs::remove_all(batch.folder);
  fs::create_directories(batch.folder);
  std::fprintf(stderr, "%s: generating\n", kind.c_str());
  run({o.generate.string(), kind, batch.folder.string()}, o.dir, "/dev/null");
  batch.names = list_names(batch.folder);
  return batch;
}

// A new batch in `folder` of the first `files` data files of `batch`.
Batch first_files(const Batch& batch, size_t files, const fs::path& folder) {
  Batch part{folder, {}};
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream list(folder / "datlist.txt");
  for (size_t i = 0; i < std::min(files, batch.names.size()); ++i) {
    const std::string& name = batch.names[i];
    fs::copy_file(batch.folder / name, folder / name);
    list << name << '\n';
    part.names.push_back(name);
  }
  return part;
}

// The converter's instructions per input byte on the batch's first files.
std::optional<double> instructions_per_byte(const Options& o, const Batch& batch,
                                            const std::string& kind) {
  if (o.valgrind.empty()) return std::nullopt;
  Batch part = first_files(batch, kCountedFiles, o.dir / (kind + "-20"));
  std::fprintf(stderr, "%s: counting instructions on %zu files\n", kind.c_str(), part.names.size());
  uint64_t instructions = count_instructions(o.valgrind, o.program, part.folder);
  return static_cast<double>(instructions) / static_cast<double>(size_of(part));
}

// The converter's system calls per data file on the whole batch, before any
// track file of it exists.
std::optional<double> system_calls_per_file(const Options& o, const Batch& batch) {
  if (o.strace.empty()) return std::nullopt;
  std::fprintf(stderr, "counting system calls on %zu files\n", batch.names.size());
  uint64_t calls = linechain_bench::count_system_calls(o.strace, o.program, batch.folder);
  clean(batch);
  fs::remove(batch.folder / "strace.txt");
  return static_cast<double>(calls) / static_cast<double>(batch.names.size());
}

// Keeps the converter's outputs for the replay in `folder`: `outputs`, the
// files of output_files() one after another, and `sizes.txt`, their sizes in
// the same order.
void save_outputs(const Batch& batch, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream outputs(folder / "outputs", std::ios::binary), sizes(folder / "sizes.txt");
  auto add = [&](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    outputs << in.rdbuf();
    sizes << fs::file_size(path) << '\n';
  };
  for (const fs::path& file : output_files(batch)) add(file);
  if (!outputs.flush() || !sizes.flush()) die("cannot save the outputs in " + folder.string());
}

// What is timed: a command line and where its standard output goes.
struct Contender {
  std::vector<std::string> args;
  fs::path out;
};

// The three contenders, in this order.
enum { kCopy, kReplay, kProgram, kContenders };
using Contenders = Contender[kContenders];

// One warm-up run each; the converter's gives the digest and the outputs the
// replay writes, and the replay's must give the same digest.
void warm_up(const Batch& batch, const Contenders& c, const fs::path& saved, Row& row) {
  run(c[kCopy].args, batch.folder, c[kCopy].out);
  row.peak_kib = run(c[kProgram].args, batch.folder, c[kProgram].out).peak_kib;
  row.output = digest(batch);
  save_outputs(batch, saved);
  clean(batch);
  run(c[kReplay].args, batch.folder, c[kReplay].out);
  if (digest(batch) != row.output) die("the replay's outputs differ from the converter's");
}

// `runs` rounds of copy, replay and converter back to back, the order
// reversed every other round.
void time_runs(int runs, const Batch& batch, const Contenders& c, Row& row) {
  std::vector<double> seconds[kContenders], per_copy, per_replay;
  for (int i = 0; i < runs; ++i) {
    double s[kContenders] = {};
    for (int k = 0; k < kContenders; ++k) {
      int who = i % 2 == 0 ? k : kContenders - 1 - k;
      clean(batch);
      Run r = run(c[who].args, batch.folder, c[who].out);
      s[who] = r.seconds;
      if (who == kProgram) row.peak_kib = std::max(row.peak_kib, r.peak_kib);
    }
    for (int k = 0; k < kContenders; ++k) seconds[k].push_back(s[k]);
    per_copy.push_back(s[kProgram] / s[kCopy]);
    per_replay.push_back(s[kProgram] / s[kReplay]);
    std::fprintf(stderr, "%s: run %d of %d: copy %.3f s, replay %.3f s, program %.3f s\n",
                 row.kind.c_str(), i + 1, runs, s[kCopy], s[kReplay], s[kProgram]);
  }
  row.copy_s = median(seconds[kCopy]);
  row.replay_s = median(seconds[kReplay]);
  row.program_s = median(seconds[kProgram]);
  row.per_copy = median(per_copy);
  row.per_replay = median(per_replay);
}

Row measure(const Options& o, const std::string& kind) {
  Row row;
  row.kind = kind;
  Batch batch = generate(o, kind);
  row.files = batch.names.size();
  row.bytes = size_of(batch);
  row.instructions_per_byte = instructions_per_byte(o, batch, kind);
  row.calls_per_file = system_calls_per_file(o, batch);
  Batch one = first_files(batch, 1, o.dir / (kind + "-one"));
  fs::path saved = o.dir / (kind + "-replay"), console = batch.folder / "console.txt";
  const Contenders contenders = {{{o.copy.string()}, "/dev/null"},
                                 {{o.replay.string(), saved.string()}, console},
                                 {{o.program.string()}, console}};
  std::fprintf(stderr, "%s: %zu files, %ju bytes; warming up\n", kind.c_str(), row.files,
               row.bytes);
  warm_up(batch, contenders, saved, row);
  Run one_file = run(contenders[kProgram].args, one.folder, one.folder / "console.txt");
  row.peak_one_kib = one_file.peak_kib;
  time_runs(o.runs, batch, contenders, row);
  if (!o.keep) {
    for (const char* suffix : {"", "-one", "-20", "-replay"})
      fs::remove_all(o.dir / (kind + suffix));
  }
  return row;
}

// The targets a row misses, one short name each.
std::vector<std::string> misses(const Row& r) {
  std::vector<std::string> missed;
  if (r.instructions_per_byte && *r.instructions_per_byte > kInstructionTarget)
    missed.push_back("instr/B");
  bool timed =
      std::find(std::begin(kTimedKinds), std::end(kTimedKinds), r.kind) != std::end(kTimedKinds);
  if (timed && r.per_copy > kCopyRatioTarget) missed.push_back("/copy");
  if (r.peak_kib > kPeakTargetKiB) missed.push_back("peak KiB");
  if (r.peak_one_kib > kPeakTargetKiB) missed.push_back("1-file KiB");
  return missed;
}

void print_row(const Row& r) {
  char instructions[16] = "-", calls[16] = "-";
  if (r.instructions_per_byte)
    std::snprintf(instructions, sizeof instructions, "%.2f", *r.instructions_per_byte);
  if (r.calls_per_file) std::snprintf(calls, sizeof calls, "%.1f", *r.calls_per_file);
  std::printf("%-8s %5zu %11ju %8s %10s %7.3f %8.3f %9.3f %6.2f %7.2f %8ld %10ld  %016llx\n",
              r.kind.c_str(), r.files, r.bytes, instructions, calls, r.copy_s, r.replay_s,
              r.program_s, r.per_copy, r.per_replay, r.peak_kib, r.peak_one_kib,
              static_cast<unsigned long long>(r.output));
}

// The targets line, then one line per row that misses a target.
void print_targets(const std::vector<Row>& rows, bool counted) {
  std::vector<std::string> lines;
  for (const Row& r : rows) {
    std::string line;
    for (const std::string& what : misses(r)) line.append(line.empty() ? "" : ", ").append(what);
    if (!line.empty()) lines.push_back(r.kind + " misses " + line);
  }
  std::string timed;
  for (const char* kind : kTimedKinds) timed.append(timed.empty() ? "" : ", ").append(kind);
  const char* verdict = !lines.empty() ? "NOT met" : counted ? "met" : "not known";
  std::printf(
      "\ntargets (instr/B <= %.1f on every kind; /copy <= %.1f on %s;"
      " peak KiB and 1-file KiB <= %ld): %s\n",
      kInstructionTarget, kCopyRatioTarget, timed.c_str(), kPeakTargetKiB, verdict);
  for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
  if (!counted) std::printf("  instr/B not counted: valgrind is not installed\n");
}

void print_table(const std::vector<Row>& rows, int runs, bool counted) {
  std::printf(
      "\n%d rounds of copy, replay and program; /copy and /replay: medians of the ratios per "
      "round;\ninstr/B: instructions per input byte on the first %zu files\n\n",
      runs, kCountedFiles);
  std::printf("%-8s %5s %11s %8s %10s %7s %8s %9s %6s %7s %8s %10s  %-16s\n", "kind", "files",
              "bytes", "instr/B", "calls/file", "copy s", "replay s", "program s", "/copy",
              "/replay", "peak KiB", "1-file KiB", "output");
  for (const Row& r : rows) print_row(r);
  print_targets(rows, counted);
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: linechain_bench --program PATH --copy PATH --replay PATH --generate PATH\n"
      "                       --dir FOLDER [--runs N] [--keep] [KIND...]\n"
      "kinds: limits chains dupscan real small (all when none is named)\n",
      stderr);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--program")
      o.program = fs::absolute(value());
    else if (a == "--copy")
      o.copy = fs::absolute(value());
    else if (a == "--replay")
      o.replay = fs::absolute(value());
    else if (a == "--generate")
      o.generate = fs::absolute(value());
    else if (a == "--dir")
      o.dir = fs::absolute(value());
    else if (a == "--runs")
      o.runs = std::atoi(value().c_str());
    else if (a == "--keep")
      o.keep = true;
    else if (a.starts_with("-"))
      usage();
    else if (std::find(std::begin(kAllKinds), std::end(kAllKinds), a) != std::end(kAllKinds))
      o.kinds.push_back(a);
    else
      usage();
  }
  if (o.program.empty() || o.copy.empty() || o.replay.empty() || o.generate.empty() ||
      o.dir.empty() || o.runs < 1)
    usage();
  if (o.kinds.empty()) o.kinds.assign(std::begin(kAllKinds), std::end(kAllKinds));
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  o.valgrind = linechain_bench::find_on_path("valgrind");
  if (o.valgrind.empty())
    std::fputs("linechain_bench: valgrind not found (package valgrind): instr/B is not counted\n",
               stderr);
  o.strace = linechain_bench::find_on_path("strace");
  if (o.strace.empty())
    std::fputs("linechain_bench: strace not found (package strace): calls/file is not counted\n",
               stderr);
  fs::create_directories(o.dir);
  std::vector<Row> rows;
  for (const std::string& kind : o.kinds) rows.push_back(measure(o, kind));
  print_table(rows, o.runs, !o.valgrind.empty());
  return 0;
}
