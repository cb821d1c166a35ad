// The batch driver. Every stage returns a Status; the first failure ends the
// batch, and run_batch alone turns the way the run ended into its last
// message and the exit status.
#include "run/driver.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
/// The mark an editor may put at the start of the list; it is no part of a
/// name there.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// A track file this run created, to tell whether a later entry would
/// replace it.
struct Written {
  int32_t index;
  /// The data file's name; the track file's name is its first `base_size`
  /// bytes and ".trk".
  std::string data_name;
  size_t base_size;
  FileId data, track;
};

/// Everything one run owns, created once: the files, the names, the point
/// store, the block table and the merge stages' working tables, all of which
/// are reused for every data file.
class Converter {
 public:
  Converter(FileSystem& files, TextWriter& console) : files_(files), console_(console) {
    name_.reserve(kLongestName + 1);
    written_.reserve(kEntries);
    tracks_.reserve(kEntries);
    track_owners_.reserve(kEntries);
  }
  Status run();
  /// The track file that a stop signal left incomplete; empty when none did.
  const std::string& incomplete() const { return incomplete_; }

 private:
  Status next_name(int32_t index, bool& got);
  Status convert(int32_t index);
  Status convert_open(int32_t index);
  Status create_track(int32_t index);
  void remember(int32_t index, const FileId& data, const FileId& track);
  Status convert_blocks();
  void derive_names();
  Status locate(const Status& st, const FileId& data);

  FileSystem& files_;
  TextWriter& console_;
  TextReader list_, data_;
  TextWriter track_;
  /// The current data file's name as read, its `base` and its track file name.
  std::string name_, base_, track_name_;
  /// Whether the current data file can be read once more from its start.
  bool data_regular_ = false;
  std::string incomplete_;
  /// Every track file this run created, in order; those without an
  /// identity apart.
  std::vector<Written> written_, unidentified_;
  /// The identities of those track files, sorted, each with its index in
  /// written_.
  std::vector<FileId> tracks_;
  std::vector<int32_t> track_owners_;
  PointStore store_;
  BlockTable table_;
  DuplicateScan scan_;
  ChainTables chains_;
};

std::string reason_why(const std::string& what, SystemError error) {
  return what + ": " + describe_error(error);
}

Status Converter::run() {
  auto source = files_.open(kListName);
  if (!source)
    return Status::Failed(
        std::string("File open error (") + kListName + ")\n",
        reason_why(std::string("cannot open ") + kListName, files_.last_failure().error));
  if (!list_.open(std::move(source)))
    return Status::Failed(std::string("File open error (") + kListName + ")\n",
                          reason_why(std::string("cannot read ") + kListName, list_.error()));
  Status st = Status::OK();
  for (int32_t index = 0; st.ok(); ++index) {
    bool got = false;
    st = next_name(index, got);
    if (!st.ok() || !got) break;
    if (index == kEntries) {
      static_assert(kEntries == 405, "the reason names the limit");
      st = Status::Failed(std::string("Too many entries (") + kListName + ")\n",
                          std::string(kListName) + " names more than 405 data files; " + name_ +
                              " and every name after it were not converted");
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

// Reads entry `index`'s name into name_; `got` stays false at the end of the
// list.
Status Converter::next_name(int32_t index, bool& got) {
  // The mark counts only as the list's very first bytes, where an editor
  // puts it; anywhere else its bytes are part of a name.
  if (index == 0) list_.skip_if_next(kByteOrderMark);
  got = list_.read_word(name_, kLongestName);
  if (!got) {
    if (list_.failed())
      return Status::Failed(std::string("File read error (") + kListName + ")\n",
                            reason_why(std::string("cannot read ") + kListName, list_.error()));
    if (index == 0)
      return Status::Failed(std::string(kListName) + " holds no file name\n",
                            std::string(kListName) + " names no data file");
    return Status::OK();
  }
  if (name_.size() > kLongestName) {
    got = false;
    static_assert(kLongestName == 4095, "the reason names the limit");
    return Status::Failed(
        "File name too long (entry " + std::to_string(index) + ")\n",
        "entry " + std::to_string(index) + " of " + kListName + " is longer than 4095 bytes");
  }
  return Status::OK();
}

// The base is the name up to the first '.' of its last part, so that the
// track file is written beside its data file whatever the folders are
// called.
void Converter::derive_names() {
  size_t last_part = kPathSeparators.size() == 1 ? name_.rfind(kPathSeparators[0])
                                                 : name_.find_last_of(kPathSeparators);
  last_part = last_part == std::string::npos ? 0 : last_part + 1;
  base_.assign(name_, 0, name_.find('.', last_part));
  track_name_.assign(base_).append(".trk");
}

// Opens the data and track files; on success both are open.
Status Converter::convert_open(int32_t index) {
  auto source = files_.open(name_);
  if (!source)
    return Status::Failed("File open error (" + name_ + ")\n",
                          reason_why("cannot open " + name_, files_.last_failure().error));
  data_regular_ = source->regular_file();
  if (!data_.open(std::move(source)))
    return Status::Failed("File open error (" + name_ + ")\n",
                          reason_why("cannot read " + name_, data_.error()));
  console_ << index << encoded(" ") << name_ << encoded("\n");
  derive_names();
  if (Status st = create_track(index); !st.ok()) {
    data_.close();
    return st;
  }
  return Status::OK();
}

// Creates the track file, which must never be the data file itself, the
// list, or a track file that an earlier entry made from another data file.
// The earlier track files are looked up by identity in a sorted list, so an
// entry costs the same however many came before it.
Status Converter::create_track(int32_t index) {
  const FileId data = data_.file_id();
  auto refuse = [&](const std::string& why) {
    return Status::Failed("File open error(" + track_name_ + ")\n",
                          "cannot create " + track_name_ + ": " + why);
  };
  auto written_by = [&](const Written& w) {
    return refuse("entry " + std::to_string(w.index) + " (" + w.data_name +
                  ") wrote it in this run");
  };
  auto same_data = [&](const Written& w) {
    return data.known && w.data.known ? data.same_file(w.data) : w.data_name == name_;
  };
  // Without an identity, a track file is told apart by its name alone.
  for (const Written& w : unidentified_) {
    if (!same_data(w) && w.base_size == base_.size() &&
        name_.compare(0, base_.size(), w.data_name, 0, w.base_size) == 0)
      return written_by(w);
  }
  const FileId fixed[] = {data, list_.file_id()};
  std::unique_ptr<ByteSink> sink = files_.create(track_name_, FilesToKeep{fixed, tracks_});
  const Written* owner = nullptr;
  if (!sink && files_.last_failure().kept >= 2) {
    const auto at = static_cast<size_t>(files_.last_failure().kept) - 2;
    owner = &written_[static_cast<size_t>(track_owners_[at])];
    // The same data file named again replaces its own earlier track file:
    // asked once more, without the track files of that data file (a rare
    // list, copied only then).
    if (same_data(*owner)) {
      std::vector<FileId> others;
      std::vector<int32_t> other_owners;
      for (size_t i = 0; i < tracks_.size(); ++i) {
        if (same_data(written_[static_cast<size_t>(track_owners_[i])])) continue;
        others.push_back(tracks_[i]);
        other_owners.push_back(track_owners_[i]);
      }
      sink = files_.create(track_name_, FilesToKeep{fixed, others});
      if (!sink && files_.last_failure().kept >= 2) {
        const auto other = static_cast<size_t>(files_.last_failure().kept) - 2;
        owner = &written_[static_cast<size_t>(other_owners[other])];
      }
    }
  }
  if (!sink) {
    const OpenFailure& f = files_.last_failure();
    if (f.kept == 0) return refuse("it is the data file " + name_ + " itself");
    if (f.kept == 1) return refuse(std::string("it is ") + kListName);
    if (f.kept >= 2) return written_by(*owner);
    return refuse(describe_error(f.error));
  }
  remember(index, data, sink->id());
  track_.open(std::move(sink));
  return Status::OK();
}

// Records the track file just created, for the entries after this one.
void Converter::remember(int32_t index, const FileId& data, const FileId& track) {
  const auto at = static_cast<int32_t>(written_.size());
  written_.push_back({index, name_, base_.size(), data, track});
  if (!track.known) {
    unidentified_.push_back(written_.back());
    return;
  }
  auto pos = std::lower_bound(tracks_.begin(), tracks_.end(), track);
  track_owners_.insert(track_owners_.begin() + (pos - tracks_.begin()), at);
  tracks_.insert(pos, track);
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

// Completes a failure's reason: where a point line is at fault, the data
// file is read once more to find its line (only a regular file, which
// reads the same again); a failure without a reason of its own names the
// data file and the message.
Status Converter::locate(const Status& st, const FileId& data) {
  const Failure& f = st.failure();
  if (f.kind != Failure::Kind::kMessage) return st;
  if (f.at_point_line) {
    std::string where = name_;
    if (data_regular_ && data_.open(files_.open(name_))) {
      const bool same = data.same_file(data_.file_id()) || !data.known;
      const int64_t line = point_fault_line(data_);
      if (same && line > 0) where += ", line " + std::to_string(line);
    }
    return Status::Failed(f.message, where + ": " + f.reason);
  }
  if (!f.reason.empty()) return st;
  return Status::Failed(f.message, name_ + ": " + f.message.substr(0, f.message.find('\n')));
}

Status Converter::convert(int32_t index) {
  if (Status st = convert_open(index); !st.ok()) return st;
  Status st = convert_blocks();
  const FileId data = data_.file_id();
  data_.close();
  bool written = track_.close();
  // A stop signal cut the entry short where it ended it or kept its last
  // bytes from the file.
  if ((!st.ok() || !written) && files_.interrupted()) incomplete_ = track_name_;
  if (st.ok() && !written)
    st = Status::Failed("File write error(" + track_name_ + ")\n",
                        reason_why("cannot write " + track_name_, track_.error()));
  if (!st.ok() && !files_.interrupted()) st = locate(st, data);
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
  auto report = [&](std::string_view what) { write_error_line(errors, what); };
  using Kind = Failure::Kind;
  auto ended_by = [&](Kind kind) { return !st.ok() && st.failure().kind == kind; };
  bool stopped = files.interrupted() || ended_by(Kind::kInterrupted);
  if (ended_by(Kind::kMessage) && !stopped && console) *console << st.failure().message;
  bool console_ok = console && console->close();
  if (stopped || files.interrupted()) {
    if (incomplete.empty())
      report("interrupted");
    else
      report("interrupted; " + incomplete + " is incomplete");
    return 1;
  }
  if (ended_by(Kind::kOutOfMemory)) {
    errors.write(kOutOfMemory.data(), kOutOfMemory.size());
    return 1;
  }
  if (!console_ok || ended_by(Kind::kConsoleBroken)) {
    report("standard output cannot be written");
    if (!st.ok()) errors.write(st.failure().message.data(), st.failure().message.size());
  }
  if (ended_by(Kind::kMessage) && !st.failure().reason.empty()) report(st.failure().reason);
  return st.ok() && console_ok ? 0 : 1;
}

}  // namespace

void write_error_line(ByteSink& errors, std::string_view what) {
  std::string line = "linechain: ";
  line.append(what).append(kSystemLineEnd);
  errors.write(line.data(), line.size());
}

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
