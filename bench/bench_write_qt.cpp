// The real Qt dialog (on the X server of $DISPLAY, xcb, so every repaint is
// a round trip; its settings file on disk) writing badges on the rig, against
// a raw PC/SC client sending the same APDUs back to back on the same reader,
// each from its first APDU to its last. Prints both and their ratio, and the
// time from the daemon reporting a tag to the dialog's first APDU for a Write
// that waits for the tag. Run with tools/rig under an X server.
#include <dlfcn.h>
#include <sys/resource.h>
#include <winscard.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/corvane_dlg.h"
#include "badge/badge.h"
#include "bench/rig_tag.h"
#include "res/templates.h"
#include "scard/sc_cardmgr.h"
#include "ui/qt_window.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every SCardTransmit of the process passes here (the Write's from its own
// thread): when the first of a run began and the last ended.
std::atomic<Clock::rep> g_first{0}, g_last{0};
std::atomic<bool> g_started{false};
Clock::time_point At(Clock::rep r) { return Clock::time_point(Clock::duration(r)); }

}  // namespace

extern "C" LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* send, LPCBYTE cmd,
                              DWORD cmdLen, SCARD_IO_REQUEST* recv, LPBYTE resp, LPDWORD respLen) {
  using Fn = LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                      LPBYTE, LPDWORD);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SCardTransmit"));
  if (!g_started.exchange(true)) g_first = Clock::now().time_since_epoch().count();
  LONG r = real(card, send, cmd, cmdLen, recv, resp, respLen);
  g_last = Clock::now().time_since_epoch().count();
  return r;
}

namespace {

const std::string kLines[3] = {std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c')};

// The same APDUs as a Write sends (the checks, the pages, the read-back four
// pages at a time) in one transaction, by a bare client:
// first to last APDU. It connects once and writes when asked, in turn with
// the dialog.
class RawClient {
 public:
  explicit RawClient(const std::vector<std::string>& pages) {
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_ctx) != SCARD_S_SUCCESS)
      return;
    char readers[1024];
    DWORD len = sizeof readers;
    m_ok = SCardListReaders(m_ctx, nullptr, readers, &len) == SCARD_S_SUCCESS &&
           SCardConnect(m_ctx, readers, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                        &m_card, &m_proto) == SCARD_S_SUCCESS;
    // The checks: pages 2 to 5, the dynamic locks of an NTAG213 for a badge
    // past page 15, and the last page when no read reached it yet.
    std::vector<std::string> all = {"FFB0000210"};
    const int last = 4 + static_cast<int>(pages.size()) - 1;
    int reached = 5;
    if (last >= 16) all.push_back("FFB0002810"), reached = 43;
    if (reached < last) {
      char read[24];
      snprintf(read, sizeof read, "FFB000%02X10", last);
      all.push_back(read);
    }
    all.insert(all.end(), pages.begin(), pages.end());
    for (size_t p = 0; p < pages.size(); p += 4) {
      char read[24];
      snprintf(read, sizeof read, "FFB000%02zX10", 4 + p);
      all.push_back(read);
    }
    for (const std::string& p : all) {
      std::vector<BYTE> b(p.size() / 2);
      HexToBytes(b.data(), p.c_str(), static_cast<int>(p.size()));
      m_apdus.push_back(b);
    }
  }
  ~RawClient() {
    if (m_ok) SCardDisconnect(m_card, SCARD_LEAVE_CARD);
    SCardReleaseContext(m_ctx);
  }
  bool Ok() const { return m_ok; }
  double Write() {
    SCARD_IO_REQUEST pci = {m_proto, sizeof(SCARD_IO_REQUEST)};
    g_started = false;
    SCardBeginTransaction(m_card);
    for (auto& a : m_apdus) {
      BYTE resp[258];
      DWORD n = sizeof resp;
      SCardTransmit(m_card, &pci, a.data(), static_cast<DWORD>(a.size()), nullptr, resp, &n);
    }
    SCardEndTransaction(m_card, SCARD_LEAVE_CARD);
    return Ms(At(g_first), At(g_last));
  }

 private:
  SCARDCONTEXT m_ctx = 0;
  SCARDHANDLE m_card = 0;
  DWORD m_proto = 0;
  bool m_ok = false;
  std::vector<std::vector<BYTE>> m_apdus;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 50;
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  const bool x11 = !qgetenv("DISPLAY").isEmpty();
  qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvane");
  QApplication::setOrganizationName("Corvane");
  ui::InitQtResources();

  ui::QtDialogWindow wnd(res::MainDialog());
  CCorvaneDlg dlg(wnd);
  wnd.SetEvents(&dlg);
  // The card's answers come back through the event loop.
  auto settle = [&] {
    while (dlg.CardBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  dlg.OnInitDialog();
  settle();
  wnd.show();
  for (int i = 0; i < 3; ++i)
    qobject_cast<QLineEdit*>(wnd.Widget(res::IDC_LINE1 + i))
        ->setText(QString::fromStdString(kLines[i]));
  auto* write = qobject_cast<QPushButton*>(wnd.Widget(res::IDC_WRITE));

  std::vector<std::string> pages = badge::PageCommands(
      badge::EncodeBadgeText(badge::ComposeBadgeText(kLines[0], kLines[1], kLines[2])));
  RawClient client(pages);
  if (!client.Ok()) {
    fprintf(stderr, "the raw client found no card\n");
    return 1;
  }
  std::vector<double> dialog, whole, raw;
  for (int r = 0; r < runs; ++r) {
    raw.push_back(client.Write());
    if (r > 0) dlg.OnReaderClose();  // the Write button comes back after Close
    settle();
    auto t0 = Clock::now();
    g_started = false;
    write->click();
    while (dlg.WriteInProgress()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    whole.push_back(Ms(t0, Clock::now()));
    dialog.push_back(Ms(At(g_first), At(g_last)));
    std::string status = wnd.GetItemText(res::IDC_STATUS, 0);
    if (status.rfind("Badge written and verified: 17", 0) != 0) {
      fprintf(stderr, "write %d failed: %s\n", r, status.c_str());
      return 1;
    }
  }

  // A Write waiting for its tag: from the daemon's report to the first APDU.
  std::vector<double> latency;
  SCARDCONTEXT watch;
  SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &watch);
  const std::string reader = wnd.GetItemText(res::IDC_READERS, 0);
  for (int r = 0; r < std::max(5, runs / 5); ++r) {
    dlg.OnReaderClose();
    settle();
    bench::Tag("lift 0");
    bench::Reported(watch, reader, false);
    write->click();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
    g_started = false;
    bench::Tag("place 0");
    int64_t reported = bench::Reported(watch, reader, true);
    while (dlg.WriteInProgress()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    int64_t first =
        std::chrono::duration_cast<std::chrono::nanoseconds>(At(g_first).time_since_epoch())
            .count();
    if (reported && g_started) latency.push_back((first - reported) / 1e6);
  }
  SCardReleaseContext(watch);

  wnd.SetEvents(nullptr);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double d = Median(dialog), c = Median(raw), w = Median(whole);
  printf("badge of %zu pages, %d runs, settings file in %s\n", pages.size(), runs,
         qPrintable(home.path()));
  printf("platform: %s\n", x11 ? "xcb (X server)" : "offscreen (no DISPLAY: no X round trips)");
  printf("Qt dialog, click to written with the profile saved (median): %.3f ms\n", w);
  printf("Qt dialog, first to last APDU (median): %.3f ms\n", d);
  printf("raw PC/SC client, first to last APDU (median): %.3f ms\n", c);
  printf("ratio dialog / raw: %.2f (goal: at most 1.3)\n", d / c);
  printf(
      "Qt dialog waiting: tag reported to first APDU (median of %zu): %.2f ms (goal: at most 5)\n",
      latency.size(), Median(latency));
  printf("peak memory: %ld KiB\n", ru.ru_maxrss);
  return 0;
}
