// Runs what a Write's thread posts to the window, as the event loop would,
// until the Write ends or `timeoutMs` passes.
#pragma once

#include "app/corvane_dlg.h"
#include "tests/support/headless_window.h"

inline bool DriveWrite(ui::HeadlessWindow& wnd, const CCorvaneDlg& dlg, int timeoutMs = 20000) {
  return wnd.RunPostedUntil([&] { return !dlg.WriteInProgress(); }, timeoutMs);
}
