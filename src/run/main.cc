// linechain: converts every data file named in datlist.txt into a track file.
#include "platform/files.h"
#include "run/driver.h"

int main() {
  linechain::Process process(linechain::kOutOfMemory);
  linechain::DiskFileSystem files;
  int status =
      linechain::run_batch(files, linechain::standard_output(), linechain::standard_error());
  return process.end(status);
}
