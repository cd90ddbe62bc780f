// The badge desk (the real window on the X server of $DISPLAY, xcb) opening
// a long list: the time to the window shown with every row, the peak
// memory, and the find's answer per key typed. No reader is needed.
#include <sys/resource.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "desk/desk_window.h"

namespace {

double Ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Settle(QApplication& app) {
  // Until nothing is left to do: the rows laid out and painted.
  for (int i = 0; i < 5; ++i) app.processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const std::string list = dir.path().toStdString() + "/list.csv";
  {
    std::ofstream out(list);
    out << "First,Last,Company\n";
    const char* firsts[] = {"Zo\xC3\xAB",
                            "Ay\xC5\x9F"
                            "e",
                            "Lee",
                            "Bo",
                            "Ann",
                            "J\xC3\xBCrgen"};
    for (int i = 0; i < rows; ++i)
      out << firsts[i % 6] << ",Family " << i << ",Company " << i % 50 << "\n";
  }
  const long before = PeakKiB();
  desk::DeskWindow window;
  desk::DeskOptions o;
  o.list = list;
  o.read.header = true;
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  if (!window.Open(o, &why)) {
    fprintf(stderr, "bench_desk_open: %s\n", why.c_str());
    return 1;
  }
  window.show();
  Settle(app);
  const double opened = Ms(start);
  const long peak = PeakKiB();

  auto* find = window.findChild<QLineEdit*>();
  if (!find) {
    fprintf(stderr, "bench_desk_open: the desk has no find box\n");
    return 1;
  }
  const std::string query = "jurgen family 9999";
  std::vector<double> perKey;
  for (size_t n = 1; n <= query.size(); ++n) {
    const auto t = std::chrono::steady_clock::now();
    find->setText(QString::fromStdString(query.substr(0, n)));
    app.processEvents();
    perKey.push_back(Ms(t));
  }
  std::vector<double> sorted = perKey;
  std::sort(sorted.begin(), sorted.end());
  printf("Badge desk, a list of %d rows (xcb):\n", rows);
  printf("  opened and shown          %.0f ms\n", opened);
  printf("  peak memory               %.0f MiB (%.0f MiB before the desk)\n", peak / 1024.0,
         before / 1024.0);
  printf("  find, per key typed       median %.1f ms, first %.1f ms, slowest %.1f ms\n",
         sorted[sorted.size() / 2], perKey.front(), sorted.back());
  return 0;
}
