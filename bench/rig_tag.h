// What the benchmarks need of the rig: a line to the virtual tag's control
// socket, and the moment the daemon reports a reader's card.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// One line to the virtual tag; its answer ("" when the tag cannot be reached).
inline std::string Tag(const std::string& line) {
  const char* path = getenv("CORVANE_VTAG_CTL");
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path ? path : "");
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  std::string l = line + "\n", out;
  if (write(fd, l.data(), l.size()) == static_cast<ssize_t>(l.size())) {
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') out += c;
  }
  close(fd);
  return out;
}

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits until the daemon reports `reader` with (or without) a card; the
// steady clock's time then, in ns (0 when it did not within 10 s).
inline int64_t Reported(SCARDCONTEXT ctx, const std::string& reader, bool present) {
  SCARD_READERSTATE st{};
  st.szReader = reader.c_str();
  st.dwCurrentState = SCARD_STATE_UNAWARE;
  for (int i = 0; i < 100; ++i) {
    SCardGetStatusChange(ctx, 100, &st, 1);
    st.dwCurrentState = st.dwEventState & ~SCARD_STATE_CHANGED;
    if (((st.dwEventState & SCARD_STATE_PRESENT) != 0) == present) return NowNs();
  }
  return 0;
}

// The virtual tag's first APDU since it was last placed, in steady-clock ns.
inline int64_t FirstApduNs(int slot) {
  std::string stamp = Tag("stamp " + std::to_string(slot));
  return stamp.size() > 3 ? atoll(stamp.c_str() + 3) : 0;
}

}  // namespace bench
