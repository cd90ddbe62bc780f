#include "base/platform_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/platform_win.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

namespace {

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Nanoseconds since 1601 from a FILETIME: only compared, never shown.
long long Ns(const FILETIME& t) {
  return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                t.dwLowDateTime) *
         100;
}

bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, data) != 0;
}

// A lock far past any text in the file: Windows' locks keep others from
// reading the bytes they cover, and the holder's words must stay readable.
constexpr DWORD kLockHigh = 0x7FFFFFFF;

}  // namespace

FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

long long RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!Attributes(path, &d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
    return -1;
  return static_cast<long long>((static_cast<unsigned long long>(d.nFileSizeHigh) << 32) |
                                d.nFileSizeLow);
}

bool AppendAtOnce(const std::string& path, const std::string& text, bool* opened,
                  std::string* reason) {
  // Append access (no FILE_WRITE_DATA): each WriteFile lands at the end of
  // the file. Wine does not make that one step, so writers also take turns
  // through a lock that every append of ours takes.
  HANDLE h =
      CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  *opened = h != INVALID_HANDLE_VALUE;
  if (!*opened) {
    *reason = SystemErrorText(GetLastError());
    return false;
  }
  OVERLAPPED turn{};
  turn.OffsetHigh = kLockHigh;
  const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
  LARGE_INTEGER before{};
  const bool sized = GetFileSizeEx(h, &before) != 0;
  DWORD written = 0;
  const bool ok = text.size() <= MAXDWORD &&
                  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  DWORD error = ok ? 0 : GetLastError();
  if (!ok && written > 0 && sized) {
    // A half row is taken back; truncating needs write access of its own.
    HANDLE w = CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w != INVALID_HANDLE_VALUE) {
      if (SetFilePointerEx(w, before, nullptr, FILE_BEGIN)) SetEndOfFile(w);
      CloseHandle(w);
    }
  }
  if (locked) UnlockFileEx(h, 0, 1, 0, &turn);
  const bool closed = CloseHandle(h) != 0;
  if (!ok || !closed) {
    if (ok) error = GetLastError();
    *reason = error == 0 || error == ERROR_SUCCESS ? SystemErrorText(ERROR_DISK_FULL)
                                                   : SystemErrorText(error);
    return false;
  }
  return true;
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::string dir = n > 0 && n <= MAX_PATH + 1 ? Narrow(buf, n) : "C:\\Windows\\Temp\\";
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

FILE* AnonymousFile() {
  // Deleted by the system when the last handle goes, even if the process
  // is killed; nobody else may open it meanwhile.
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(Widen(TempDir()).c_str(), L"cvl", 0, name)) break;
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DeleteFileW(name);
      continue;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      break;
    }
    FILE* f = _fdopen(fd, "w+b");
    if (!f) _close(fd);
    return f;
  }
  errno = ENOSPC;
  return nullptr;
}

FILE* MemoryFile(const char* data, size_t size) {
  // No fmemopen: the bytes go through a temporary file of their own.
  FILE* f = AnonymousFile();
  if (!f) return nullptr;
  if ((size && fwrite(data, 1, size, f) != size) || fflush(f) != 0 || fseek(f, 0, SEEK_SET)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

bool WatchedFile::Open(FILE*, const std::string& path) {
  Close();
  // A handle of its own: reading it moves no position the stream uses.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

void WatchedFile::Close() {
  if (handle_ != kNone) CloseHandle(H(handle_));
  handle_ = kNone;
}

bool WatchedFile::Stamp(long long* size, long long* modifiedNs) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle_ == kNone || !GetFileInformationByHandle(H(handle_), &info)) return false;
  *size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                 info.nFileSizeLow);
  *modifiedNs = Ns(info.ftLastWriteTime);
  return true;
}

long long WatchedFile::ReadAt(char* buf, size_t n, long long offset) const {
  if (handle_ == kNone) return -1;
  size_t got = 0;
  while (got < n) {
    OVERLAPPED at{};
    const unsigned long long where = static_cast<unsigned long long>(offset) + got;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - got, 1u << 20));
    DWORD read = 0;
    if (!ReadFile(H(handle_), buf + got, want, &read, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (read == 0) break;
    got += read;
  }
  return static_cast<long long>(got);
}

FileLock::~FileLock() {
  if (handle_ != kNone) CloseHandle(H(handle_));  // the lock goes with it
}

FileLock::Result FileLock::Take(const std::string& path, const std::string& me,
                                std::string* holder) {
  if (handle_ != kNone) return Result::kTaken;
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Result::kNoFile;
  OVERLAPPED at{};
  at.OffsetHigh = kLockHigh;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    char who[512] = {};
    DWORD n = 0;
    OVERLAPPED start{};
    ReadFile(h, who, sizeof who - 1, &n, &start);
    *holder = std::string(who, n);
    CloseHandle(h);
    return Result::kHeld;
  }
  // Who holds it is a courtesy; the lock itself holds.
  DWORD written = 0;
  LARGE_INTEGER zero{};
  if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h))
    WriteFile(h, me.data(), static_cast<DWORD>(me.size()), &written, nullptr);
  handle_ = reinterpret_cast<intptr_t>(h);
  return Result::kTaken;
}

long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &n)) return "this machine";
  return Narrow(name, n);
}

std::string LocalTime(time_t t, struct tm* out) {
  *out = {};
  localtime_s(out, &t);
  // strftime's %z is the zone's name here: the offset is the local time
  // read as UTC less the time itself.
  const long minutes = static_cast<long>(difftime(_mkgmtime(out), t)) / 60;
  char zone[8];
  snprintf(zone, sizeof zone, "%c%02ld%02ld", minutes < 0 ? '-' : '+', labs(minutes) / 60,
           labs(minutes) % 60);
  return zone;
}

#else

FILE* OpenFile(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

long long RegularFileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool AppendAtOnce(const std::string& path, const std::string& text, bool* opened,
                  std::string* reason) {
  // One write with O_APPEND, so rows never interleave or glue; a write cut
  // short (a full disk) is taken back, so no half row stays.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  *opened = fd >= 0;
  if (fd < 0) {
    *reason = strerror(errno);
    return false;
  }
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0;
  const ssize_t n = write(fd, text.data(), text.size());
  const int err = n < 0 ? errno : ENOSPC;
  const bool whole = n == static_cast<ssize_t>(text.size());
  if (!whole && n > 0 && sized && ftruncate(fd, st.st_size) != 0) {
    // Said below: the text was not kept.
  }
  const bool closed = close(fd) == 0;
  if (!whole || !closed) {
    *reason = strerror(whole ? errno : err);
    return false;
  }
  return true;
}

std::string TempDir() {
  const char* dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

FILE* AnonymousFile() {
  std::string path = TempDir() + "/corvane-list-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  FILE* f = fdopen(fd, "w+b");
  if (!f) close(fd);
  return f;
}

FILE* MemoryFile(const char* data, size_t size) {
  return fmemopen(const_cast<char*>(data), size, "r");
}

bool WatchedFile::Open(FILE* f, const std::string&) {
  Close();
  // The same open file, whatever happens to its name since.
  const int fd = dup(fileno(f));
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void WatchedFile::Close() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
}

bool WatchedFile::Stamp(long long* size, long long* modifiedNs) const {
  struct stat st;
  if (handle_ == kNone || fstat(static_cast<int>(handle_), &st) != 0) return false;
  *size = static_cast<long long>(st.st_size);
  *modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

long long WatchedFile::ReadAt(char* buf, size_t n, long long offset) const {
  if (handle_ == kNone) return -1;
  return pread(static_cast<int>(handle_), buf, n, static_cast<off_t>(offset));
}

FileLock::~FileLock() {
  if (handle_ != kNone) close(static_cast<int>(handle_));  // the lock goes with it
}

FileLock::Result FileLock::Take(const std::string& path, const std::string& me,
                                std::string* holder) {
  if (handle_ != kNone) return Result::kTaken;
  // The kernel's lock: it goes when the process does, killed or not.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Result::kNoFile;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char who[512] = {};
    const ssize_t n = pread(fd, who, sizeof who - 1, 0);
    *holder = n > 0 ? std::string(who, static_cast<size_t>(n)) : "";
    close(fd);
    return Result::kHeld;
  }
  if (ftruncate(fd, 0) != 0 || pwrite(fd, me.data(), me.size(), 0) < 0) {
    // Who holds it is a courtesy; the lock itself holds.
  }
  handle_ = fd;
  return Result::kTaken;
}

long ProcessId() { return static_cast<long>(getpid()); }

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "this machine";
  return name;
}

std::string LocalTime(time_t t, struct tm* out) {
  *out = {};
  localtime_r(&t, out);
  char zone[8];
  strftime(zone, sizeof zone, "%z", out);
  return zone;
}

#endif

}  // namespace platform
