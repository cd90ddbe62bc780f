// corvane-desk.exe: the badge desk alone on Windows, with `corvane --batch`'s
// arguments, until the main program opens it for them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
//
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform_win.h"
#include "desk/desk_options.h"
#include "desk/win32_desk_window.h"

int main() {
  // The wide command line as UTF-8: a list's name may have any letters.
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; wide && i < argc; ++i) args.push_back(platform::Narrow(wide[i]));
  if (wide) LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  argc = static_cast<int>(args.size());

  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(desk::DeskUsage().c_str(), stdout);
      return 0;
    }
  }
  desk::DeskOptions options;
  std::string why;
  if (!desk::WantsDesk(argc, argv.data()) ||
      !desk::ParseDeskArgs(argc, argv.data(), &options, &why)) {
    if (why.empty()) why = "the badge desk needs its list (--batch FILE.csv)";
    fprintf(stderr, "corvane: %s\n%s", why.c_str(), desk::DeskUsage(false).c_str());
    return 2;
  }
  return desk::RunWin32Desk(options);
}
