// corvane-cli as a whole process, on the rig: run with tools/rig.
//  - `write` against a bare C client making the same PC/SC calls, run in
//    turns, as the median of each and their ratio;
//  - the time from the daemon reporting a tag to the command line's first
//    APDU, for a write that waits for the tag.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/rig_tag.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a program with its output discarded; returns its exit status and
// adds its wall time in milliseconds.
int Run(const std::vector<std::string>& args, std::vector<double>* ms) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ms) ms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 30;
  std::string dir = argv[0];
  dir = dir.substr(0, dir.rfind('/') + 1);
  const std::string cli = dir + "corvane-cli", raw = dir + "bench_raw_write";
  const std::string l1(17, 'a'), l2(22, 'b'), l3(22, 'c');
  // The page commands, as the command line makes them.
  std::vector<std::string> rawArgs = {raw};
  {
    std::string cmd = cli + " write --dry-run " + l1 + " " + l2 + " " + l3;
    FILE* p = popen(cmd.c_str(), "r");
    char line[64];
    while (p && fgets(line, sizeof line, p)) {
      std::string s = line;
      s.erase(s.find_last_not_of("\r\n") + 1);
      rawArgs.push_back(s);
    }
    if (p) pclose(p);
  }
  const std::vector<std::string> write = {cli, "write", "-q", "-r", "0", l1, l2, l3};
  std::vector<double> cliMs, rawMs;
  for (int i = 0; i < runs + 3; ++i) {
    std::vector<double>* c = i < 3 ? nullptr : &cliMs;  // the first rounds warm the caches
    std::vector<double>* r = i < 3 ? nullptr : &rawMs;
    if (Run(write, c) != 0 || Run(rawArgs, r) != 0) {
      fprintf(stderr, "a write failed in round %d\n", i);
      return 1;
    }
  }
  printf("corvane-cli write, whole process (median of %d): %.3f ms\n", runs, Median(cliMs));
  printf("C client, same PC/SC calls (median of %d): %.3f ms\n", runs, Median(rawMs));
  printf("ratio corvane-cli / C client: %.2f (goal: at most 1.25)\n",
         Median(cliMs) / Median(rawMs));

  SCARDCONTEXT ctx;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS) return 1;
  char names[1024];
  DWORD len = sizeof names;
  SCardListReaders(ctx, nullptr, names, &len);
  const std::string reader = names;
  std::vector<double> latency;
  for (int i = 0; i < std::max(5, runs / 3); ++i) {
    bench::Tag("lift 0");
    bench::Reported(ctx, reader, false);
    std::vector<std::string> waiting = {cli, "write", "-q", "--wait=10", "-r", "0", l1, l2, l3};
    std::thread t([&] { Run(waiting, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bench::Tag("place 0");
    int64_t reported = bench::Reported(ctx, reader, true);
    t.join();
    int64_t first = bench::FirstApduNs(0);
    if (reported && first) latency.push_back((first - reported) / 1e6);
  }
  SCardReleaseContext(ctx);
  printf(
      "corvane-cli write --wait: tag reported to first APDU (median of %zu): %.2f ms (goal: "
      "at most 5)\n",
      latency.size(), Median(latency));
  return 0;
}
