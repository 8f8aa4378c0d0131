/*
 * Makes a file refuse writing for the life of an object, and proves it by trying to open the file.
 * The constructor first takes write permission away, probes with CanOpenForWriting, and only if
 * that open still succeeds sets the immutable attribute; a last probe settles ok_ and why_. The
 * destructor undoes the steps in reverse order. Under Windows the attribute is set by an external
 * program, so the same probe also serves to wait for its effect.
 */
#include "support/read_only.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <thread>

namespace hovra::test {

namespace {

#if defined(_WIN32)

// Under Wine, the Linux file behind a Windows path; empty elsewhere.
std::string UnixPath(const std::string& path) {
  using UnixName = char*(__cdecl*)(const WCHAR*);
  // Looked up at run time because only Wine's kernel32 exports this name; on real Windows the
  // lookup gives null and the result is empty.
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return "";
  WCHAR wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0) return "";
  char* name = unixName(wide);
  if (name == nullptr) return "";
  std::string result = name;
  // The name was allocated from the process heap, so it is copied first and then released here.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Runs Linux's chattr on the file from under Wine, which starts Linux
// programs natively, and waits until writing is as `writable` says.
bool Chattr(const std::string& path, const char* flag, bool writable) {
  const std::string unixPath = UnixPath(path);
  if (unixPath.empty()) return false;
  std::string command = std::string("chattr ") + flag + " \"" + unixPath + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA("Z:\\usr\\bin\\chattr", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  // The process is not waited for, so both handles can go at once.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine gives no exit status for a Linux program: the effect is awaited.
  for (int i = 0; i < 200; ++i) {
    // Polls up to 200 times, 25 ms apart, so about 5 seconds pass before giving up.
    if (CanOpenForWriting(path) == writable) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

#else

bool SetImmutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The flags were read first so that only the immutable bit changes and the file's other
    // attributes are kept.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

#endif

}  // namespace

bool CanOpenForWriting(const std::string& path) {
#if defined(_WIN32)
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
#else
  // O_NONBLOCK keeps the probe from hanging on a FIFO without a reader; without O_CREAT or O_TRUNC
  // the file stays as it is.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
#endif
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) : path_(path) {
#if defined(_WIN32)
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  if (CanOpenForWriting(path)) immutable_ = Chattr(path, "+i", false);
#else
  chmod(path.c_str(), 0444);
  if (CanOpenForWriting(path)) immutable_ = SetImmutable(path, true);
#endif
  ok_ = !CanOpenForWriting(path);
  if (!ok_) {
    why_ = path +
           " still opens for writing: this process ignores permissions and cannot set "
           "the immutable attribute (run the test as an unprivileged user)";
  }
}

ReadOnlyFile::~ReadOnlyFile() {
#if defined(_WIN32)
  // The immutable attribute has to go first: while it is set, changing the file's mode is refused.
  if (immutable_) Chattr(path_, "-i", true);
  SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  if (immutable_) SetImmutable(path_, false);
  chmod(path_.c_str(), 0644);
#endif
}

}  // namespace hovra::test
