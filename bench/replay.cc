// linechain_bench_replay: the floor under the converter's time, the least any
// converter of the batch can do. Run in a batch folder and given the folder
// where the runner saved the converter's outputs, it reads the names in
// datlist.txt (at most 405), reads every data file once through a 64 KiB
// buffer and unbuffered streams, as the converter does, and writes the saved
// track file in its place with one write call; at the end it writes the
// saved console output to standard output with one more.
//
//   linechain_bench_replay OUTPUTS
//
// OUTPUTS holds `outputs`, the console output followed by every track file
// in list order, and `sizes.txt`, their sizes in bytes in the same order.
// One file, mapped once and whole (the mapping filled in one call), so that
// handing the bytes over costs neither a copy nor a file opened per entry
// beyond those the converter opens.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch_names.h"

namespace {

using linechain_bench::read_word;
using linechain_bench::track_name;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "linechain_bench_replay: %s\n", message.c_str());
  std::exit(1);
}

std::vector<size_t> read_sizes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fail("cannot open " + path);
  std::vector<size_t> sizes;
  unsigned long long size;
  while (std::fscanf(f, "%llu", &size) == 1) sizes.push_back(size);
  std::fclose(f);
  if (sizes.empty()) fail("no sizes in " + path);
  return sizes;
}

// The whole file at `path`, mapped for reading with every page in place; it
// stays mapped to the end.
std::string_view map_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail("cannot open " + path);
  size_t size = static_cast<size_t>(st.st_size);
  void* map =
      size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
  if (map == MAP_FAILED) fail("cannot map " + path);
  close(fd);
  return {static_cast<const char*>(map), size};
}

// Reads the file to its end and drops the bytes.
bool read_through(const std::string& name, char* buf, size_t size) {
  std::FILE* in = std::fopen(name.c_str(), "rb");
  if (!in) return false;
  std::setvbuf(in, nullptr, _IONBF, 0);
  while (std::fread(buf, 1, size, in) == size) {
  }
  bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

// Writes all of `bytes` to `fd`: one call, unless the system takes fewer
// bytes than asked.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_file(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes);
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: linechain_bench_replay OUTPUTS (run in a batch folder)");
  const std::string outputs = argv[1];
  std::vector<size_t> sizes = read_sizes(outputs + "/sizes.txt");
  std::string_view bytes = map_file(outputs + "/outputs");
  std::string_view console = bytes.substr(0, sizes[0]);
  bytes.remove_prefix(console.size());
  std::FILE* list = std::fopen("datlist.txt", "rb");
  if (!list) fail("cannot open datlist.txt");
  static char buf[64 * 1024];
  std::string name;
  for (size_t entry = 1; entry <= linechain_bench::kMaxEntries && read_word(list, name); ++entry) {
    if (entry >= sizes.size()) fail("no saved track for " + name);
    std::string_view track = bytes.substr(0, sizes[entry]);
    bytes.remove_prefix(track.size());
    if (!read_through(name, buf, sizeof buf) || !write_file(track_name(name), track))
      fail("cannot replay " + name);
  }
  std::fclose(list);
  if (!write_all(1, console)) fail("cannot write the console output");
  return 0;
}
