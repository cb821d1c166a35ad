// Running the programs the benchmark measures (process.h).
#include "process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace linechain_bench {

// Each call to run starts one child with fork and execve and measures it. Wall time is taken
// around the fork and the wait, and peak memory comes from wait4's resource usage. Any failure
// ends the benchmark through die, so callers never see an error value.
void die(const std::string& message) {
  std::fprintf(stderr, "linechain_bench: %s\n", message.c_str());
  std::exit(1);
}

Run run(const std::vector<std::string>& args, const fs::path& folder, const fs::path& out,
        Environment environment) {
  // This null-terminated empty array is the environment passed for Environment::kEmpty.
  char* no_variables[] = {nullptr};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // If the child cannot open the output, redirect standard output or change folder, it exits
    // with 127, which the parent reports through die.
    if (fd < 0 || dup2(fd, 1) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    close(fd);
    // execve does not search PATH, so args[0] must be a path.
    execve(argv[0], argv.data(), environment == Environment::kEmpty ? no_variables : environ);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) die("wait4 failed");
  auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(args[0] + " failed in " + folder.string());
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

fs::path find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry means the current folder.
    fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    std::error_code error;
    // Folders can pass the X_OK check, so is_regular_file keeps only files.
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, error))
      return fs::absolute(candidate);
  }
  return {};
}

}  // namespace linechain_bench
