// Runs corvane-cli as a child process and collects what it printed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct CliRun {
  pid_t pid = -1;
  std::string outPath, errPath;
  int rc = -1;

  // A file the child has not created yet reads as empty, so polling may begin right after Start.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string Out() const { return Slurp(outPath); }
  std::string Err() const { return Slurp(errPath); }

  std::string inPath = "/dev/null";  // standard input
  std::string outTo;                 // standard output elsewhere (/dev/full); "": Out()

  // Starts the tool with the arguments; standard input from `inPath`.
  void Start(const std::vector<std::string>& args) {
    static int n = 0;
    std::string base = "/tmp/corvane-cli-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    outPath = base + ".out";
    errPath = base + ".err";
    pid = fork();
    if (pid == 0) {
      if (!freopen((outTo.empty() ? outPath : outTo).c_str(), "w", stdout) ||
          !freopen(errPath.c_str(), "w", stderr) || !freopen(inPath.c_str(), "r", stdin))
        _exit(99);
      std::vector<char*> argv;
      std::string tool = CORVANE_CLI;
      argv.push_back(tool.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(98);
    }
  }
  // Waits for the tool to end; one that hangs is killed after a minute.
  int Wait() {
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return rc;
  }
  // Waits until the output holds the text; false after ms.
  bool WaitForOutput(const std::string& text, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (Out().find(text) != std::string::npos || Err().find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~CliRun() {
    if (pid > 0 && rc < 0) {
      kill(pid, SIGKILL);
      Wait();
    }
    if (!outPath.empty()) {
      remove(outPath.c_str());
      remove(errPath.c_str());
    }
  }
};

inline CliRun Cli(const std::vector<std::string>& args, const std::string& in = "/dev/null") {
  CliRun r;
  r.inPath = in;
  r.Start(args);
  r.Wait();
  return r;
}

// The tool with its standard output on `out` (a full disk: /dev/full).
inline CliRun CliOutTo(const std::string& out, const std::vector<std::string>& args) {
  CliRun r;
  r.outTo = out;
  r.Start(args);
  r.Wait();
  return r;
}
