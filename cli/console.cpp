#include "cli/console.h"

#include <csignal>
#include <cstdio>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
// clang-format off
#include <windows.h>
#include <shellapi.h>  // after windows.h, which it needs
// clang-format on

#include <string>
#include <vector>

#include "base/platform_win.h"
#else
#include <unistd.h>
#endif

namespace cli::console {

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
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide) {
    // Kept for the life of the process, as the C runtime keeps argv.
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    for (int i = 0; i < n; ++i) args.push_back(platform::Narrow(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = n;
    *argv = pointers.data();
  }
  SetConsoleOutputCP(CP_UTF8);
  // Lists and scripts come as bytes: UTF-16 or a Ctrl-Z must not be
  // taken for text.
  _setmode(_fileno(stdin), _O_BINARY);
}

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool OutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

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
