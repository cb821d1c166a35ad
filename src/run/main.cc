// linechain: converts every data file named in datlist.txt into a track file.
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "run/command_line.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  linechain::Process process(linechain::kOutOfMemory);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  linechain::DiskFileSystem files;
  int status = linechain::run_program(args, files, linechain::standard_output(),
                                      linechain::standard_error());
  return process.end(status);
}
