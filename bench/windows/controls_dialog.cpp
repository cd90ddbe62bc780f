// The main dialog's own template as a bare Win32 dialog: its controls and
// common controls 6 (the same manifest), and nothing else: no banner, no
// card session, no logic. corvane.exe's first showing is held against it.
#include <vector>

#include "base/message_box.h"
#include "res/templates.h"
#include "ui/win32_window.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include "base/win32_names.h"
// clang-format on

namespace {

INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetWindowTextW(h, L"Controls dialog");
    return TRUE;
  }
  if ((msg == WM_COMMAND && (LOWORD(wp) == ui::IDOK || LOWORD(wp) == ui::IDCANCEL)) ||
      msg == WM_CLOSE) {
    EndDialog(h, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  const std::vector<unsigned char> t = ui::Win32DialogWindow::BuildTemplate(res::MainDialog());
  return static_cast<int>(DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, Proc, 0));
}
