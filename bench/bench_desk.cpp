// The badge desk (the real window on the X server of $DISPLAY, xcb; its log
// on disk) writing a list on the rig, one new tag per row: for each tag, the
// time from the daemon reporting it to the desk's first APDU, and to the row
// shown as written and verified. Run with tools/rig under an X server.
#include <unistd.h>
#include <winscard.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/rig_tag.h"
#include "desk/desk_window.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const std::string list = dir.path().toStdString() + "/list.csv";
  {
    std::ofstream out(list);
    for (int i = 0; i < rows; ++i) out << "Attendee " << i << ",Team " << i % 7 << ",Guest\n";
  }
  SCARDCONTEXT ctx = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx);
  char names[1024];
  DWORD len = sizeof names;
  if (SCardListReaders(ctx, nullptr, names, &len) != SCARD_S_SUCCESS) {
    fprintf(stderr, "bench_desk: no reader (run it under tools/rig)\n");
    return 1;
  }
  const std::string reader = names;
  bench::Tag("lift 0");
  bench::Reported(ctx, reader, false);

  desk::DeskWindow window;
  desk::DeskOptions o;
  o.list = list;
  o.reader = "0";
  std::string why;
  if (!window.Open(o, &why)) {
    fprintf(stderr, "bench_desk: %s\n", why.c_str());
    return 1;
  }
  while (window.Listing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  window.show();
  std::vector<double> firstApdu, written;
  for (int i = 0; i < rows; ++i) {
    char uid[32];
    snprintf(uid, sizeof uid, "04%012X", i + 1);
    bench::Tag("lift 0");
    bench::Reported(ctx, reader, false);
    // A desk's pace: the window has shown the last badge before the next tag.
    {
      QEventLoop pause;
      QTimer::singleShot(300, &pause, &QEventLoop::quit);
      pause.exec();
    }
    bench::Tag(std::string("uid 0 ") + uid);
    bench::Tag("place 0");
    const int64_t seen = bench::Reported(ctx, reader, true);
    while (window.model().rows()[i].state != desk::RowState::kWritten) {
      app.processEvents(QEventLoop::WaitForMoreEvents, 5);
      if ((bench::NowNs() - seen) / 1e9 > 10) {
        fprintf(stderr, "bench_desk: row %d was not written: %s\n", i + 1,
                window.StatusText().c_str());
        return 1;
      }
    }
    const int64_t done = bench::NowNs();
    firstApdu.push_back((bench::FirstApduNs(0) - seen) / 1e6);
    written.push_back((done - seen) / 1e6);
  }
  printf("Badge desk, %d tags (xcb, log on disk), medians:\n", rows);
  printf("  tag reported -> first APDU           %.2f ms\n", Median(firstApdu));
  printf("  tag reported -> row written, verified %.2f ms\n", Median(written));
  SCardReleaseContext(ctx);
  return 0;
}
