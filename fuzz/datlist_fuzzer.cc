// Fuzz target: arbitrary bytes as datlist.txt, in a folder of small data files
// that cover the driver's paths (names with several dots, no dot, a leading
// dot, a directory part, a file that is its own track file or a link to it,
// an unreadable file, a read error, a track file that cannot be created or
// written, too many blocks). The run is held to what the driver promises,
// each data file converted as the reference model (tests/model) converts it:
// the names it takes (white space of every kind, Ctrl-Z, a byte-order mark,
// at most 405 and a failure for more), the console bytes, the exit status,
// one reason line on standard error exactly for a failure, and every file's
// bytes afterwards, so no data file loses a byte and no track file is
// replaced by another entry's on any failure.
// Every file is read in small raw reads.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "checks.h"
#include "model/model.h"
#include "run/driver.h"
#include "support/file_header.h"
#include "support/memory_files.h"
#include "support/memory_io.h"

namespace linechain::fuzz {
namespace {

const std::string kTen = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n";

std::string many_blocks(int n) {
  std::string s = kTen;
  for (int i = 0; i < n; ++i) s += "H\nH\nT" + std::to_string(i) + "\n";
  return s;
}

// The folder every run starts from.
MemoryFileSystem folder() {
  MemoryFileSystem fs;
  fs.files["a.dat"] = kTen + "H 1\r\nH 2\r\nTa\r\nTb\r\nH 3\r\nH 4\r\nTb\r\nTc\r\n";
  fs.files["b.c.dat"] = kTen + "H\nH\nTx\nTy\nH\nH\nTy\nTx\nH\nH\nTz\n";
  fs.files["c"] = kTen + "Tp\n";
  fs.files[".d"] = kTen + "H\nH\nH\nH\n";
  fs.files["e.trk"] = kTen + "Te\n";
  fs.files["f.dat"] = kTen + "Tf\n";
  fs.files["f.trk"] = "an existing file that f.dat is a link to\n";
  fs.aliases["f.dat"] = "f.trk";
  fs.files["dir/g.dat"] = kTen + "Tg1\nTg2";
  fs.files["big.dat"] = many_blocks(651);
  fs.files["u.dat"] = kTen + "Tu\n";
  fs.unreadable["u.dat"] = true;
  fs.files["r.dat"] = kTen + "H\nH\nTr1\nTr2\n";
  fs.read_fails_after["r.dat"] = kTen.size() + 7;
  fs.files["w.dat"] = kTen + "Tw\n";
  fs.write_fails_after["w.trk"] = 70;
  fs.files["n.dat"] = kTen + "Tn\n";
  fs.uncreatable["n.trk"] = true;
  return fs;
}

struct Expected {
  int status = 0;
  std::string console;  // LF line ends
  std::map<std::string, std::string> files;
};

// What the driver promises for `list` in `fs`.
Expected expected_for(const MemoryFileSystem& fs, const std::string& list) {
  Expected x;
  x.files = fs.files;
  std::vector<std::string> words = model::list_words(list);
  if (words.empty()) {
    x.status = 1;
    x.console = "datlist.txt holds no file name\n";
    return x;
  }
  // Names as the file system resolves them: a link and its file are one.
  auto resolve = [&](const std::string& name) {
    auto alias = fs.aliases.find(name);
    return alias == fs.aliases.end() ? name : alias->second;
  };
  struct Written {
    std::string data, track;
  };
  std::vector<Written> written;
  for (size_t index = 0; index < words.size(); ++index) {
    const std::string& name = words[index];
    if (index == 405) {
      x.console += "Too many entries (datlist.txt)\n";
      x.status = 1;
      return x;
    }
    if (name.size() > 4095) {
      x.console += "File name too long (entry " + std::to_string(index) + ")\n";
      x.status = 1;
      return x;
    }
    if (!x.files.count(name) || fs.unreadable.count(name)) {
      x.console += "File open error (" + name + ")\n";
      x.status = 1;
      return x;
    }
    std::string track = model::base_of(name) + ".trk";
    auto alias = fs.aliases.find(name);
    bool same = x.files.count(track) &&
                (name == track || (alias != fs.aliases.end() && alias->second == track));
    bool replaces_earlier = false;
    for (const Written& w : written)
      replaces_earlier |= resolve(w.data) != resolve(name) && resolve(w.track) == resolve(track);
    if (same || replaces_earlier || fs.uncreatable.count(track)) {
      x.console += std::to_string(index) + " " + name + "\nFile open error(" + track + ")\n";
      x.status = 1;
      return x;
    }
    auto read_limit = fs.read_fails_after.find(name);
    if (read_limit != fs.read_fails_after.end() && read_limit->second < x.files[name].size()) {
      // The fixed files fail to read after their ten skipped lines.
      x.console += std::to_string(index) + " " + name + "\nFile read error (" + name + ")\n";
      x.files[track] = testing::kFileHeaderBytes;
      x.status = 1;
      return x;
    }
    written.push_back({name, track});
    model::Conversion converted = model::convert(static_cast<int>(index), name, x.files[name]);
    x.console += converted.console;
    x.files[track] = model::encode_text(converted.track);
    if (converted.stopped) {
      x.status = 1;
      return x;
    }
    auto write_limit = fs.write_fails_after.find(track);
    if (write_limit != fs.write_fails_after.end() && write_limit->second < x.files[track].size()) {
      x.files[track].resize(write_limit->second);
      x.console += "File write error(" + track + ")\n";
      x.status = 1;
      return x;
    }
  }
  return x;
}

void check_batch(const std::string& list) {
  MemoryFileSystem fs = folder();
  fs.files["datlist.txt"] = list;
  // Raw reads of a size taken from the input's length, so that words, CR LF
  // pairs and Ctrl-Z fall across the reader's reads.
  fs.read_chunk = 1 + list.size() % 31;
  Expected x = expected_for(fs, list);
  std::string console, errors;
  MemorySink console_sink(console), error_sink(errors);
  int status = run_batch(fs, console_sink, error_sink);
  expect_reason_line(status, errors);
  expect_crlf_lines("console", console);
  expect_same("console", model::encode_text(x.console), console);
  if (status != x.status) broken("exit status", std::to_string(x.status), std::to_string(status));
  for (const auto& [name, bytes] : x.files) {
    auto it = fs.files.find(name);
    if (it == fs.files.end()) broken(name + " is missing after the run");
    expect_same("bytes of " + name, bytes, it->second);
  }
  for (const auto& [name, bytes] : fs.files) {
    if (!x.files.count(name)) broken(name + " was created although no entry converted into it");
  }
}

}  // namespace
}  // namespace linechain::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  linechain::fuzz::check_batch(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
