// corvane-cli as a person at a terminal meets it (a pseudo-terminal), or as a
// program at the other end of its pipes: input goes in a piece at a time, and
// each answer is awaited before the next piece is sent.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class Session {
 public:
  enum class On { kTerminal, kPipes };

  Session(On on, const std::vector<std::string>& args) : m_on(on) {
    std::vector<std::string> copy = args;
    std::string tool = CORVANE_CLI;
    std::vector<char*> argv{tool.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (on == On::kTerminal) {
      // Wide enough that no answer wraps.
      winsize ws{};
      ws.ws_row = 40;
      ws.ws_col = 250;
      m_pid = forkpty(&m_in, nullptr, nullptr, &ws);
      if (m_pid == 0) {
        setenv("TERM", "xterm", 1);
        execv(tool.c_str(), argv.data());
        _exit(98);
      }
      m_out = m_in;
      return;
    }
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      execv(tool.c_str(), argv.data());
      _exit(98);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_errFd = err[0];
  }

  ~Session() {
    if (m_pid > 0 && m_rc < 0) {
      kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_in >= 0 && m_in != m_out) close(m_in);
    if (m_out >= 0) close(m_out);
    if (m_errFd >= 0) close(m_errFd);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pid_t Pid() const { return m_pid; }

  void Send(const std::string& bytes) {
    EXPECT_EQ(write(m_in, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // End of input on the pipe.
  void CloseInput() {
    if (m_on == On::kPipes && m_in >= 0) {
      close(m_in);
      m_in = -1;
    }
  }

  // The reader of standard output goes (head has its line): the tool's next
  // write meets a closed pipe (pipes only).
  void CloseOutput() {
    if (m_on == On::kPipes && m_out >= 0) {
      close(m_out);
      m_out = -1;
    }
  }

  // Waits up to `ms` for `text` on standard output (on a terminal: all it
  // shows) after the last text found; the next search starts behind it.
  bool Expect(const std::string& text, int ms = 10000) { return Find(m_seen, m_mark, text, ms); }
  // The same on standard error (pipes only).
  bool ExpectErr(const std::string& text, int ms = 10000) {
    return Find(m_err, m_errMark, text, ms);
  }

  // Everything shown so far, without the terminal's carriage returns.
  const std::string& Seen() const { return m_seen; }
  const std::string& Err() const { return m_err; }
  // What came after the last text found.
  std::string Rest() const { return m_seen.substr(m_mark); }

  // Waits for the end (killing what hangs past `ms`); the exit status, or
  // 128 + the signal.
  int Wait(int ms = 30000) {
    if (m_rc >= 0) return m_rc;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      Pump(20);
      if (std::chrono::steady_clock::now() > end) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
    }
    Pump(50);  // what it wrote before it ended
    m_rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_rc;
  }

 private:
  bool Find(const std::string& in, size_t& mark, const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t at = in.find(text, mark);
      if (at != std::string::npos) {
        mark = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      Pump(20);
    }
  }

  // Reads what is there within `ms`.
  void Pump(int ms) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    const int n = m_errFd >= 0 ? 2 : 1;
    if (poll(fds, n, ms) <= 0) return;
    char buf[4096];
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        // Closed: the tool ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        continue;
      }
      std::string& to = i == 0 ? m_seen : m_err;
      for (ssize_t k = 0; k < got; ++k)
        if (buf[k] != '\r') to += buf[k];
    }
  }

  On m_on;
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1, m_errFd = -1;
  int m_rc = -1;
  std::string m_seen, m_err;
  size_t m_mark = 0, m_errMark = 0;
};
