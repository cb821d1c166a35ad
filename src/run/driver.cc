// The batch driver. Every stage returns a Status; the first failure ends the
// batch, and run_batch alone turns the way the run ended into its last
// message and the exit status.
#include "run/driver.h"

#include <new>
#include <string>

#include "blocks/blocks.h"
#include "blocks/reader.h"
#include "merge/chain.h"
#include "merge/duplicates.h"
#include "status.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "track/track_writer.h"

namespace linechain {
namespace {

constexpr const char* kListName = "datlist.txt";
/// Entries of datlist.txt that one run converts at most.
constexpr int kEntries = 405;
/// The longest name taken from the list: longer than any path a file can be
/// opened by, so a longer word is no name at all.
constexpr size_t kLongestName = 4095;

/// Everything one run owns, created once: the files, the names, the point
/// store, the block table and the merge stages' working tables, all of which
/// are reused for every data file.
class Converter {
 public:
  Converter(FileSystem& files, TextWriter& console) : files_(files), console_(console) {
    name_.reserve(kLongestName + 1);
  }
  Status run();
  /// The track file that a stop signal left incomplete; empty when none did.
  const std::string& incomplete() const { return incomplete_; }

 private:
  Status convert(int32_t index);
  Status convert_open(int32_t index);
  Status convert_blocks();
  void derive_names();

  FileSystem& files_;
  TextWriter& console_;
  TextReader list_, data_;
  TextWriter track_;
  /// The current data file's name as read, its `base` and its track file name.
  std::string name_, base_, track_name_;
  std::string incomplete_;
  PointStore store_;
  BlockTable table_;
  DuplicateScan scan_;
  ChainTables chains_;
};

Status Converter::run() {
  if (!list_.open(files_.open(kListName)))
    return Status::Failed(std::string("File open error (") + kListName + ")\n");
  Status st = Status::OK();
  for (int32_t index = 0; index < kEntries && st.ok(); ++index) {
    if (!list_.read_word(name_, kLongestName)) {
      if (list_.failed())
        st = Status::Failed(std::string("File read error (") + kListName + ")\n");
      else if (index == 0)
        st = Status::Failed(std::string(kListName) + " holds no file name\n");
      break;
    }
    if (name_.size() > kLongestName) {
      st = Status::Failed("File name too long (entry " + std::to_string(index) + ")\n");
      break;
    }
    st = convert(index);
    // Each entry shows once it is done, whatever the console is.
    if (st.ok() && !console_.flush()) st = Status::Stopped(Failure::Kind::kConsoleBroken);
    if (st.ok() && files_.interrupted()) st = Status::Stopped(Failure::Kind::kInterrupted);
  }
  list_.close();
  return st;
}

void Converter::derive_names() {
  base_.assign(name_, 0, name_.find('.'));
  track_name_.assign(base_).append(".trk");
}

// Opens the data and track files; on success both are open.
Status Converter::convert_open(int32_t index) {
  if (!data_.open(files_.open(name_))) return Status::Failed("File open error (" + name_ + ")\n");
  console_ << index << encoded(" ") << name_ << encoded("\n");
  derive_names();
  // Creating the track file must never empty the data file itself or the list.
  const FileId keep[] = {data_.file_id(), list_.file_id()};
  std::unique_ptr<ByteSink> sink = files_.create(track_name_, keep);
  if (!sink) {
    data_.close();
    return Status::Failed("File open error(" + track_name_ + ")\n");
  }
  track_.open(std::move(sink));
  return Status::OK();
}

Status Converter::convert_blocks() {
  write_file_header(track_);
  if (Status st = read_blocks(data_, name_, store_, table_); !st.ok()) return st;
  list_blocks(console_, store_, table_);
  if (table_.nblock >= 2) {
    if (Status st = remove_duplicates(store_, table_, scan_, console_); !st.ok()) return st;
  }
  return build_chains(store_, table_, chains_, base_, track_, console_);
}

Status Converter::convert(int32_t index) {
  if (Status st = convert_open(index); !st.ok()) return st;
  Status st = convert_blocks();
  data_.close();
  bool written = track_.close();
  // A stop signal cut the entry short where it ended it or kept its last
  // bytes from the file.
  if ((!st.ok() || !written) && files_.interrupted()) incomplete_ = track_name_;
  if (st.ok() && !written) st = Status::Failed("File write error(" + track_name_ + ")\n");
  return st;
}

// Runs the batch; the converter's files are closed, their buffers written
// out, before this returns, whether the run completed or not. `incomplete`
// becomes the track file a stop signal left incomplete, if any.
Status convert_all(FileSystem& files, TextWriter& console, std::string& incomplete) {
  auto converter = std::make_unique<Converter>(files, console);
  Status st = converter->run();
  incomplete = converter->incomplete();
  return st;
}

// The last output of a run and its exit status. A stop signal outranks every
// other ending: the failures it caused are not reported as such.
int finish(FileSystem& files, TextWriter* console, const Status& st, const std::string& incomplete,
           ByteSink& errors) {
  auto report = [&](std::string_view line) { errors.write(line.data(), line.size()); };
  using Kind = Failure::Kind;
  auto ended_by = [&](Kind kind) { return !st.ok() && st.failure().kind == kind; };
  bool stopped = files.interrupted() || ended_by(Kind::kInterrupted);
  if (ended_by(Kind::kMessage) && !stopped && console) *console << st.failure().message;
  bool console_ok = console && console->close();
  if (stopped || files.interrupted()) {
    if (incomplete.empty())
      report("linechain: interrupted\n");
    else
      report("linechain: interrupted; " + incomplete + " is incomplete\n");
    return 1;
  }
  if (ended_by(Kind::kOutOfMemory)) {
    report(kOutOfMemory);
    return 1;
  }
  if (!console_ok || ended_by(Kind::kConsoleBroken)) {
    report("linechain: standard output cannot be written\n");
    if (!st.ok()) report(st.failure().message);
    return 1;
  }
  return st.ok() ? 0 : 1;
}

}  // namespace

int run_batch(FileSystem& files, ByteSink& out, ByteSink& errors) {
  std::unique_ptr<TextWriter> console;
  Status st = Status::OK();
  std::string incomplete;
  try {
    console = std::make_unique<TextWriter>();
    console->open(out);
    st = convert_all(files, *console, incomplete);
  } catch (const std::bad_alloc&) {
    st = Status::Stopped(Failure::Kind::kOutOfMemory);
  }
  return finish(files, console.get(), st, incomplete, errors);
}

}  // namespace linechain
