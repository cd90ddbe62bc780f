// An empty Win32 dialog: a template of the main dialog's size and font in
// memory, no controls, no manifest, no logic, run modally until it is
// closed. Beside the main dialog's own template it shows what Wine's
// controls cost before any program runs.
#include <windows.h>

#include <cstring>
#include <vector>

namespace {

void Word(std::vector<WORD>& t, WORD w) { t.push_back(w); }
void Text(std::vector<WORD>& t, const wchar_t* s) {
  while (*s) t.push_back(static_cast<WORD>(*s++));
  t.push_back(0);
}

INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if ((msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) || msg == WM_CLOSE) {
    EndDialog(h, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main() {
  std::vector<WORD> t;
  const DWORD style =
      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  Word(t, LOWORD(style));
  Word(t, HIWORD(style));
  Word(t, 0);  // extended style
  Word(t, 0);
  Word(t, 0);  // no controls
  Word(t, 0);  // x, y, cx, cy
  Word(t, 0);
  Word(t, 275);
  Word(t, 184);
  Word(t, 0);  // no menu
  Word(t, 0);  // the dialog class
  Text(t, L"Bare dialog");
  Word(t, 9);
  Text(t, L"Tahoma");
  return static_cast<int>(DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, Proc, 0));
}
