#include "cli/console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/platform_win.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli::console {

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  // The program's name: quoted or not, no backslash rules.
  std::string name;
  if (i < n && line[i] == '"') {
    for (++i; i < n && line[i] != '"'; ++i) name += line[i];
    if (i < n) ++i;
  }
  for (; i < n && line[i] != ' ' && line[i] != '\t'; ++i) name += line[i];
  args.push_back(name);
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      const char c = line[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

#ifdef _WIN32

namespace {

void (*g_handler)(int) = nullptr;
bool g_all = false;
HANDLE g_main = nullptr;  // the thread whose blocking read a Ctrl-C ends

BOOL WINAPI OnControl(DWORD event) {
  if (!g_handler) return FALSE;
  if (event == CTRL_C_EVENT) {
    g_handler(SIGINT);
  } else if (g_all) {
    g_handler(SIGTERM);
  } else {
    return FALSE;  // Ctrl-Break, a closed window: the process ends as usual
  }
  if (g_main) CancelSynchronousIo(g_main);
  return TRUE;
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

void Start(int* argc, char*** argv) {
  // The wide command line, cut as the C runtime cuts the ANSI one (shell32's
  // CommandLineToArgvW would bring user32 and gdi32 into every start).
  static std::vector<std::string> args = SplitCommandLine(platform::Narrow(GetCommandLineW()));
  static std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
  // The console is the user's: its code page goes back as the program ends.
  static const UINT before = GetConsoleOutputCP();
  if (before != 0 && before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    atexit([] { SetConsoleOutputCP(before); });
  // Lists and scripts come as bytes: UTF-16 or a Ctrl-Z must not be
  // taken for text.
  _setmode(_fileno(stdin), _O_BINARY);
}

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool OutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool OutputIsPipe() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE; }

void CatchSignals(void (*handler)(int), bool all) {
  g_handler = handler;
  g_all = all;
  if (!g_main)
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

#else

void Start(int*, char***) {}

bool InputIsTerminal() { return isatty(STDIN_FILENO); }
bool OutputIsTerminal() { return isatty(STDOUT_FILENO); }
bool OutputIsPipe() {
  struct stat st {};
  return fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

void CatchSignals(void (*handler)(int), bool all) {
  struct sigaction sa {};
  sa.sa_handler = handler;  // no SA_RESTART: a read or a wait ends at once
  sigaction(SIGINT, &sa, nullptr);
  if (!all) return;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

#endif

}  // namespace cli::console
