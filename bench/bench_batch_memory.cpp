// corvane-cli batch's peak memory and time for lists of 10^4 and 10^6 rows:
// every row is checked before any reader is asked for, so a run without a
// PC/SC service measures exactly that part.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
  std::string dir = argv[0];
  dir = dir.substr(0, dir.rfind('/') + 1);
  const std::string cli = dir + "corvane-cli";
  for (long rows : {10000L, 1000000L}) {
    char path[] = "/tmp/corvane-bench-XXXXXX";
    int fd = mkstemp(path);
    FILE* f = fdopen(fd, "w");
    for (long i = 0; i < rows; ++i) fprintf(f, "Attendee %ld,Team %ld,Role\n", i, i % 97);
    fclose(f);
    const long bytes = rows * 30;
    fflush(stdout);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execl(cli.c_str(), cli.c_str(), "batch", path, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    unlink(path);
    const double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    printf("corvane-cli batch, %ld rows (~%ld MB): peak memory %ld KiB, checked in %.0f ms\n", rows,
           bytes >> 20, ru.ru_maxrss, ms);
  }
  (void)argc;
  return 0;
}
