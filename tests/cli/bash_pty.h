// An interactive bash on a pseudo-terminal with corvane-cli's completion
// sourced, as a user's shell has it: the completion function is called with
// COMP_WORDS set, or keys (TAB, Enter) are typed and the screen is read.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

class BashPty {
 public:
  // `path` goes first on PATH (where corvane-cli is); `echo`: the terminal
  // echoes what is typed, as it does for a user.
  explicit BashPty(const std::string& path, bool echo = false) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("PATH", (path + ":" + getenv("PATH")).c_str(), 1);
      setenv("TERM", "dumb", 1);
      setenv("INPUTRC", "/dev/null", 1);
      execlp("bash", "bash", "--norc", "--noprofile", "-i", nullptr);
      _exit(127);
    }
    // No prompt, no bracketed paste: the screen holds what commands print.
    Type(std::string(echo ? "" : "stty -echo; ") +
         "PS1=; PS2=; bind 'set enable-bracketed-paste off' 2>/dev/null; echo @@\"ready\"\n");
    ReadUntil("@@ready\r\n");
  }
  ~BashPty() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  void Type(const std::string& keys) {
    for (size_t at = 0; at < keys.size();) {
      ssize_t n = write(fd_, keys.data() + at, keys.size() - at);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // What the terminal shows until `marker` (included), or all after `ms`.
  std::string ReadUntil(const std::string& marker, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (screen_.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        screen_.append(buf, static_cast<size_t>(n));
      }
    }
    size_t at = screen_.find(marker);
    std::string out =
        screen_.substr(0, at == std::string::npos ? screen_.size() : at + marker.size());
    screen_.erase(0, out.size());
    return out;
  }
  // Runs a command line; what it printed (a pseudo-terminal's "\r\n" as
  // "\n"), without the marker that ends it.
  std::string Run(const std::string& line) {
    // Quoted, so the echo of the typed line is no marker.
    Type(line + "; echo @@\"done\"\n");
    std::string out = ReadUntil("@@done\r\n");
    out.resize(out.size() - std::string("@@done\r\n").size());
    std::string plain;
    for (size_t i = 0; i < out.size(); ++i)
      if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) plain += out[i];
    return plain;
  }
  // The completion's answer for the words (the last is the one completed):
  // one line per COMPREPLY entry, sorted, with anything else the function
  // printed among them.
  std::string Complete(const std::vector<std::string>& words) {
    std::string line = "COMP_WORDS=(";
    for (const std::string& w : words) line += Quote(w) + " ";
    line += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; COMPREPLY=(); _corvane_cli; [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' "
            "\"${COMPREPLY[@]}\"";
    std::vector<std::string> lines;
    std::istringstream in(Run(line));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& l : lines) sorted += l + "\n";
    return sorted;
  }
  // Single quotes for bash: the word exactly.
  static std::string Quote(const std::string& w) {
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string screen_;
};
