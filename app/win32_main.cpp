// corvane.exe: the main dialog on the Win32 window layer, as app/corvane_app.cpp
// runs it on Qt. The card work stays on the card session's thread; the
// window's thread only hears what it came to.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/corvane_app.h"
#include "app/corvane_dlg.h"
#include "base/platform_library.h"
#include "base/platform_win.h"
#include "desk/desk_options.h"
#include "desk/win32_desk_window.h"
#include "ui/console_host.h"
#include "ui/win32_console.h"
#include "ui/win32_text.h"
#include "ui/win32_window.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>
#include "base/win32_names.h"
// clang-format on

namespace {

// The arguments as typed, in UTF-8, whatever the code page.
std::vector<std::string> Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(platform::Narrow(argv[i]));
  if (args.empty()) args.push_back("corvane");
  return args;
}

// A GUI program started from the desktop has no standard error: the words
// go into a box then.
void Say(const std::string& text, bool error) {
  HANDLE h = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h && h != INVALID_HANDLE_VALUE) {
    FILE* f = error ? stderr : stdout;
    fputs(text.c_str(), f);
    fflush(f);
    return;
  }
  MessageBoxW(nullptr, ui::WideFromUtf8(text).c_str(), L"Corvane",
              error ? MB_ICONWARNING : MB_ICONINFORMATION);
}

// The desk from the main window's menu: a list picked in the file dialog.
void OpenDesk(HWND owner, int reader) {
  wchar_t file[MAX_PATH * 4] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = L"CSV files (*.csv, *.txt)\0*.csv;*.txt\0All files\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file / sizeof file[0];
  ofn.lpstrTitle = L"Open a list of badges";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  static const auto open =
      platform::LateFind<decltype(&GetOpenFileNameW)>("comdlg32.dll", "GetOpenFileNameW");
  if (!open || !open(&ofn)) return;
  desk::DeskOptions o;
  o.list = platform::Narrow(file);
  o.reader = reader >= 0 ? std::to_string(reader) : "";
  o.store = desk::StoreFromEnvironment();
  o.read.header = MessageBoxW(owner, L"Does the list's first row name its columns?", L"Badge desk",
                              MB_YESNO | MB_ICONQUESTION) == IDYES;
  desk::RunWin32Desk(o);
}

}  // namespace

int CCorvaneApp::InitInstance() {
  ui::InitWin32Resources();
  ui::Win32DialogWindow wnd(res::MainDialog());
  // The console outlives the dialog: a batch still waiting for a key when the
  // dialog goes is ended through it.
  ui::Win32ConsoleHost console(&wnd);
  ui::ConsoleHost* previous = ui::SetProcessConsole(&console);
  {
    CCorvaneDlg dlg(wnd);
    dlg.m_openDesk = [&wnd](int reader) { OpenDesk(wnd.Handle(), reader); };
    wnd.RunModal(dlg);
  }
  ui::SetProcessConsole(previous);
  return 0;
}

// The wide entry point: the arguments come as typed without shell32's
// parser, which would load shell32 at every start.
int wmain(int wargc, wchar_t** wargv) {
  std::vector<std::string> args = Arguments(wargc, wargv);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      Say(desk::DeskUsage(), false);
      return 0;
    }
  }
  // Any of the desk's options means the desk.
  if (desk::WantsDesk(argc, argv.data())) {
    desk::DeskOptions options;
    std::string why;
    if (!desk::ParseDeskArgs(argc, argv.data(), &options, &why)) {
      Say("corvane: " + why + "\n" + desk::DeskUsage(false), true);
      return 2;
    }
    return desk::RunWin32Desk(options);
  }
  if (argc > 1) {
    Say("corvane: \"" + args[1] + "\" is no option\n" + desk::DeskUsage(false), true);
    return 2;
  }
  CCorvaneApp theApp;
  return theApp.InitInstance();
}
