// Runs a Write's timers as the event loop would, for at most `ticks` ticks:
// the poll until the tag is ready, then one page per tick.
#pragma once

#include "app/corvane_dlg.h"
#include "tests/support/headless_window.h"

inline void DriveWrite(ui::HeadlessWindow& wnd, const CCorvaneDlg& dlg, int ticks = 1000) {
  for (int i = 0; i < ticks && dlg.WriteInProgress(); ++i) {
    if (wnd.TimerRunning(CCorvaneDlg::kWritePageTimer))
      wnd.FireTimer(CCorvaneDlg::kWritePageTimer);
    else
      wnd.FireTimer(CCorvaneDlg::kWritePollTimer);
  }
}
