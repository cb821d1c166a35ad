// Files, standard output and stop events on Windows, through handles: names
// become UTF-16 paths, nothing translates line ends, nothing buffers (the
// text layer does both), and reserved device names (NUL, CON, COM1, ... with
// any extension and in any folder) are no files.
//
// Stop events. While Process lives, a console control handler takes Ctrl-C,
// Ctrl-Break, the console closing, logoff and shutdown. It records the event
// and, until the run has ended, cancels every read or write the main thread
// waits in (a stalled named pipe), so the run never waits for it. From then
// on reads fail; the run writes out what it has buffered and ends with
// status 1. For a closing console the system ends the process as soon as the
// handler returns, so the handler returns only once the run has ended (or
// after a few seconds).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/files.h"

namespace linechain {
namespace {

std::atomic<bool> g_stopped{false};
/// The main thread, whose waiting reads and writes the handler cancels, and
/// the event that tells the handler the run has ended.
HANDLE g_main_thread = nullptr;
HANDLE g_ended = nullptr;
/// What Process writes where an allocation fails beyond all reporting.
std::string_view g_out_of_memory;

BOOL WINAPI on_console_event(DWORD) {
  g_stopped = true;
  for (int i = 0; i < 400; ++i) {  // 4 seconds at most
    if (g_main_thread) CancelSynchronousIo(g_main_thread);
    if (!g_ended || WaitForSingleObject(g_ended, 10) == WAIT_OBJECT_0) break;
  }
  return TRUE;
}

// std::terminate without an exception in flight: the run time could not make
// the exception for a failed allocation.
[[noreturn]] void on_terminate() {
  if (!std::current_exception()) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_out_of_memory.data(),
              static_cast<DWORD>(g_out_of_memory.size()), &put, nullptr);
    std::_Exit(1);
  }
  std::abort();
}

// A name is taken as UTF-8, as file names are on other systems; a name that
// is not valid UTF-8 comes from an older list and is read in the ANSI code
// page. Empty when the name cannot be a path.
std::wstring to_path(std::string_view name) {
  if (name.empty() || name.size() > INT_MAX || name.find('\0') != std::string_view::npos) return {};
  const int size = static_cast<int>(name.size());
  for (UINT code_page : {UINT{CP_UTF8}, UINT{CP_ACP}}) {
    DWORD flags = code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int n = MultiByteToWideChar(code_page, flags, name.data(), size, nullptr, 0);
    if (n <= 0) continue;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page, flags, name.data(), size, wide.data(), n);
    return wide;
  }
  return {};
}

class HandleSource : public ByteSource {
 public:
  HandleSource(HANDLE h, const FileId& id) : h_(h) { id_ = id; }
  ~HandleSource() override { CloseHandle(h_); }
  size_t read(char* buf, size_t n) override {
    DWORD got = 0;
    DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!g_stopped && ReadFile(h_, buf, ask, &got, nullptr)) return got;
    // The writing end of a pipe closed: the end of the text.
    if (!g_stopped && GetLastError() == ERROR_BROKEN_PIPE) return 0;
    error_ = g_stopped ? static_cast<SystemError>(ERROR_OPERATION_ABORTED)
                       : static_cast<SystemError>(GetLastError());
    failed_ = true;
    return 0;
  }

 private:
  HANDLE h_;
};

class HandleSink : public ByteSink {
 public:
  HandleSink(HANDLE h, bool owned, const FileId& id = {}) : h_(h), owned_(owned) { id_ = id; }
  ~HandleSink() override { close(); }
  bool write(const char* data, size_t n) override {
    while (n > 0) {
      DWORD put = 0;
      DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
      if (!h_ || !WriteFile(h_, data, ask, &put, nullptr) || put == 0) {
        error_ = h_ ? static_cast<SystemError>(GetLastError()) : ERROR_INVALID_HANDLE;
        return false;
      }
      data += put;
      n -= put;
    }
    return true;
  }
  bool close() override {
    if (!h_ || !owned_) return true;
    bool ok = CloseHandle(h_) != 0;
    if (!ok) error_ = static_cast<SystemError>(GetLastError());
    h_ = nullptr;
    return ok;
  }

 private:
  HANDLE h_;
  bool owned_;
};

// The id of the file a handle reaches; unknown where the system cannot
// tell.
FileId id_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

enum class Examined { kMissing, kFound, kUnknown };

// The id of the file a name reaches, without opening it for reading or
// writing.
Examined examine(const std::wstring& path, FileId& id) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? Examined::kMissing : Examined::kUnknown;
  }
  id = id_of(h);
  CloseHandle(h);
  return id.known ? Examined::kFound : Examined::kUnknown;
}

}  // namespace

std::unique_ptr<ByteSource> DiskFileSystem::open(const std::string& path) {
  failure_ = {};
  std::wstring wide = to_path(path);
  if (wide.empty()) {
    failure_.error = ERROR_INVALID_NAME;
    return nullptr;
  }
  // A directory does not open at all.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failure_.error = static_cast<SystemError>(GetLastError());
    return nullptr;
  }
  // A reserved name reaches a device rather than a file; a data file read
  // from NUL would convert as empty.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    failure_.error = ERROR_INVALID_FUNCTION;
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<HandleSource>(h, id_of(h));
}

std::unique_ptr<ByteSink> DiskFileSystem::create(const std::string& path, const FilesToKeep& keep) {
  failure_ = {};
  auto fail = [&](DWORD error) -> std::unique_ptr<ByteSink> {
    failure_.error = static_cast<SystemError>(error);
    return nullptr;
  };
  std::wstring wide = to_path(path);
  if (wide.empty()) return fail(ERROR_INVALID_NAME);
  // The index in `keep` of the file `id` names, or -1.
  auto kept = [&](const FileId& id) { return keep.find(id); };
  // Examined by name first, so that a file to keep is never even opened for
  // writing; then again once open, in case the name changed.
  FileId id;
  Examined e = examine(wide, id);
  if (e == Examined::kUnknown) return fail(GetLastError());
  if (e == Examined::kFound && (failure_.kept = kept(id)) >= 0) return nullptr;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  id = id_of(h);
  DWORD error = 0;
  if (GetFileType(h) != FILE_TYPE_DISK || !id.known)
    error = ERROR_INVALID_FUNCTION;
  else if ((failure_.kept = kept(id)) < 0 && !SetEndOfFile(h))
    error = GetLastError();
  if (error == 0 && failure_.kept < 0) return std::make_unique<HandleSink>(h, true, id);
  CloseHandle(h);
  return fail(error);
}

bool DiskFileSystem::interrupted() { return g_stopped; }

bool DiskFileSystem::change_directory(const std::string& path) {
  failure_ = {};
  std::wstring wide = to_path(path);
  if (wide.empty())
    failure_.error = ERROR_INVALID_NAME;
  else if (!SetCurrentDirectoryW(wide.c_str()))
    failure_.error = static_cast<SystemError>(GetLastError());
  return failure_.error == 0;
}

std::string describe_error(SystemError error) {
  if (error == 0) return "unknown error";
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = n > 0 && text ? std::string(text, n) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  // The system's text ends in a full stop and a line end, which the
  // message around it brings itself.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  return words;
}

ByteSink& standard_output() {
  static HandleSink out(GetStdHandle(STD_OUTPUT_HANDLE), false);
  return out;
}

ByteSink& standard_error() {
  static HandleSink err(GetStdHandle(STD_ERROR_HANDLE), false);
  return err;
}

Process::Process(std::string_view out_of_memory) {
  g_out_of_memory = out_of_memory;
  std::set_terminate(on_terminate);
  g_stopped = false;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main_thread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  g_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

Process::~Process() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  if (g_ended) SetEvent(g_ended);
}

int Process::end(int status) {
  if (g_ended) SetEvent(g_ended);
  return g_stopped ? 1 : status;
}

}  // namespace linechain
