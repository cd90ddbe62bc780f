// Files as the logic needs them, the one place that knows POSIX and Windows
// file calls: paths are UTF-8 on both (a drive letter and backslashes on
// Windows pass through as they are).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace platform {

// fopen with a UTF-8 path.
FILE* OpenFile(const std::string& path, const char* mode);
bool Exists(const std::string& path);
// The size of a regular file; -1 when `path` is not one (a folder, a
// device) or cannot be examined.
long long RegularFileSize(const std::string& path);

// One byte from a stream only this thread reads.
inline int GetByte(FILE* f) {
#ifdef _WIN32
  return _fgetc_nolock(f);
#else
  return getc_unlocked(f);
#endif
}

// Appends `text` with one write, creating the file: rows from several
// processes never interleave, and a write cut short (a full disk) is taken
// back. False with the stage (`opened`: whether the file opened) and the
// system's words.
bool AppendAtOnce(const std::string& path, const std::string& text, bool* opened,
                  std::string* reason);

// The folder for temporary files ($TMPDIR or /tmp; the user's temporary
// folder on Windows).
std::string TempDir();
// A temporary file for reading and writing that is gone once closed (or
// when the process dies). Null with errno set when it cannot be made.
FILE* AnonymousFile();
// A read-only stream over `size` bytes at `data`, which must outlive it.
FILE* MemoryFile(const char* data, size_t size);

// A file kept open beside a stream reading it, with a read position of its
// own, to see later whether the file changed under the stream.
class WatchedFile {
 public:
  WatchedFile() = default;
  ~WatchedFile() { Close(); }
  WatchedFile(const WatchedFile&) = delete;
  WatchedFile& operator=(const WatchedFile&) = delete;

  // `f` is `path`, open; false when it cannot be kept.
  bool Open(FILE* f, const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != kNone; }
  // Its size and modification time (nanoseconds) now.
  bool Stamp(long long* size, long long* modifiedNs) const;
  // Reads up to `n` bytes at `offset`; the count read, -1 on failure.
  long long ReadAt(char* buf, size_t n, long long offset) const;

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // a descriptor, or a Windows HANDLE
};

// An exclusive lock on a file of its own, held by this process until it is
// destroyed (or the process dies), never waited for.
class FileLock {
 public:
  enum class Result { kTaken, kHeld, kNoFile };
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates `path` when missing and locks it; `me` goes into it for others
  // to read. kHeld: another holds it, `holder` gets what it wrote there.
  Result Take(const std::string& path, const std::string& me, std::string* holder);
  bool Held() const { return handle_ != kNone; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// For a lock file's "the desk of process N on HOST".
long ProcessId();
std::string HostName();

// The local time of `t` in `out`, and its offset from UTC as "+hhmm".
std::string LocalTime(time_t t, struct tm* out);

}  // namespace platform
