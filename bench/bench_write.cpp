// A badge from click to tag, on the rig: run with tools/rig. Prints the time
// per badge and per page over many Writes, and the peak memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/corvane_dlg.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "tests/support/drive_write.h"
#include "tests/support/headless_window.h"

// Times complete badge writes through the dialog on a headless window. Each run builds a new
// window and dialog, fills the three lines, clicks Write and keeps the elapsed milliseconds; the
// figures are worked out after the last run, and one failed write ends the program with status 1
// before any are printed.
int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 200;
  ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) { return 1; });
  fputs("", stderr);
  std::vector<double> ms;
  int pages = 0;
  for (int i = 0; i < runs; ++i) {
    ui::HeadlessWindow wnd;
    CCorvaneDlg dlg(wnd);
    wnd.SetEvents(&dlg);
    wnd.SetSettled([&] { return !dlg.CardBusy(); });
    dlg.OnInitDialog();
    wnd.Settle();
    wnd.Type(res::IDC_LINE1, std::string(17, 'a'));
    wnd.Type(res::IDC_LINE2, std::string(22, 'b'));
    wnd.Type(res::IDC_LINE3, std::string(22, 'c'));
    // Started after the dialog's setup and the typing, so neither counts in the badge's time.
    auto t0 = std::chrono::steady_clock::now();
    wnd.Click(res::IDC_WRITE);
    DriveWrite(wnd, dlg);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // Matches only the start of the status, so further text may follow the page count.
    if (wnd.At(res::IDC_STATUS).text.rfind("Badge written and verified: 17", 0) != 0) {
      fprintf(stderr, "write %d failed: %s\n", i, wnd.At(res::IDC_STATUS).text.c_str());
      return 1;
    }
    pages += 17;
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  printf("badges: %d of 17 pages (%d pages)\n", runs, pages);
  // Indexes into the sorted times, rounded down: with 200 runs the median is ms[100] and p95 is
  // ms[190].
  printf("per badge: mean %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms\n", sum / runs,
         ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
  printf("per page: mean %.3f ms\n", sum / pages);
  printf("peak memory: %ld KiB\n", ru.ru_maxrss);
  return 0;
}
