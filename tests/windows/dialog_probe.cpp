// Reads what a Windows window shows, for the dialog's tests under Wine,
// which drive the dialog with X input alone and look here for its state:
//
//   dialog_probe text TITLE ID       an item's text, in UTF-8
//   dialog_probe enabled TITLE ID    exit status 0 when the item is enabled
//   dialog_probe visible TITLE       exit status 0 when a visible window has the title
//   dialog_probe client TITLE        the window's client area: width height
//   dialog_probe clipboard           the clipboard's text, in UTF-8
//
// Exit status 2 when the window or the item is not there.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring Wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  w.resize(wcslen(w.c_str()));
  return w;
}

void PrintUtf8(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  fwrite(s.data(), 1, s.size(), stdout);
}

HWND Window(const char* title) {
  HWND h = FindWindowW(nullptr, Wide(title).c_str());
  if (!h) {
    fprintf(stderr, "dialog_probe: no window \"%s\"\n", title);
    exit(2);
  }
  return h;
}

HWND Item(const char* title, const char* id) {
  HWND h = GetDlgItem(Window(title), atoi(id));
  if (!h) {
    fprintf(stderr, "dialog_probe: no item %s in \"%s\"\n", id, title);
    exit(2);
  }
  return h;
}

std::wstring Text(HWND h) {
  // WM_GETTEXT reaches across processes; GetWindowText would not.
  const LRESULT n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::wstring w(static_cast<size_t>(n) + 1, L'\0');
  const LRESULT got = SendMessageW(h, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(w.data()));
  w.resize(static_cast<size_t>(got));
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  // The text as it is: a CR LF stays CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "text" && argc == 4) {
    PrintUtf8(Text(Item(argv[2], argv[3])));
    return 0;
  }
  if (what == "enabled" && argc == 4) return IsWindowEnabled(Item(argv[2], argv[3])) ? 0 : 1;
  if (what == "visible" && argc == 3) {
    HWND h = FindWindowW(nullptr, Wide(argv[2]).c_str());
    return h && IsWindowVisible(h) ? 0 : 1;
  }
  if (what == "client" && argc == 3) {
    RECT r;
    GetClientRect(Window(argv[2]), &r);
    printf("%ld %ld\n", r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (what == "clipboard" && argc == 2) {
    if (!OpenClipboard(nullptr)) return 2;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
        PrintUtf8(p);
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return 0;
  }
  fputs("usage: dialog_probe text|enabled TITLE ID | visible|client TITLE | clipboard\n", stderr);
  return 2;
}
