// The real Qt dialog (offscreen, its settings file on disk) writing badges
// on the rig, against a raw PC/SC client sending the same page commands back
// to back on the same reader, each from its first APDU to its last. Prints
// both and their ratio. Run with tools/rig.
#include <dlfcn.h>
#include <sys/resource.h>
#include <winscard.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/corvane_dlg.h"
#include "badge/badge.h"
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

// Every SCardTransmit of the process passes here: when the first of a run
// began and the last ended.
Clock::time_point g_first, g_last;
bool g_started = false;

}  // namespace

extern "C" LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* send, LPCBYTE cmd,
                              DWORD cmdLen, SCARD_IO_REQUEST* recv, LPBYTE resp, LPDWORD respLen) {
  using Fn = LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                      LPBYTE, LPDWORD);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SCardTransmit"));
  if (!g_started) {
    g_started = true;
    g_first = Clock::now();
  }
  LONG r = real(card, send, cmd, cmdLen, recv, resp, respLen);
  g_last = Clock::now();
  return r;
}

namespace {

const std::string kLines[3] = {std::string(17, 'a'), std::string(22, 'b'), std::string(22, 'c')};

// The same APDUs as a Write sends (the check of pages 2 and 3, the pages, the
// read-back four pages at a time) in one transaction, by a bare client:
// first to last APDU.
std::vector<double> RawClient(const std::vector<std::string>& pages, int runs) {
  std::vector<double> out;
  SCARDCONTEXT ctx;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS)
    return out;
  char readers[1024];
  DWORD len = sizeof readers;
  SCARDHANDLE card;
  DWORD proto;
  if (SCardListReaders(ctx, nullptr, readers, &len) == SCARD_S_SUCCESS &&
      SCardConnect(ctx, readers, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                   &proto) == SCARD_S_SUCCESS) {
    SCARD_IO_REQUEST pci = {proto, sizeof(SCARD_IO_REQUEST)};
    std::vector<std::string> all = {"FFB0000210"};
    all.insert(all.end(), pages.begin(), pages.end());
    for (size_t p = 0; p < pages.size(); p += 4) {
      char read[16];
      snprintf(read, sizeof read, "FFB000%02zX10", 4 + p);
      all.push_back(read);
    }
    std::vector<std::vector<BYTE>> apdus;
    for (const std::string& p : all) {
      std::vector<BYTE> b(p.size() / 2);
      HexToBytes(b.data(), p.c_str(), static_cast<int>(p.size()));
      apdus.push_back(b);
    }
    for (int r = 0; r < runs; ++r) {
      g_started = false;
      SCardBeginTransaction(card);
      for (auto& a : apdus) {
        BYTE resp[258];
        DWORD n = sizeof resp;
        SCardTransmit(card, &pci, a.data(), static_cast<DWORD>(a.size()), nullptr, resp, &n);
      }
      SCardEndTransaction(card, SCARD_LEAVE_CARD);
      out.push_back(Ms(g_first, g_last));
    }
    SCardDisconnect(card, SCARD_LEAVE_CARD);
  }
  SCardReleaseContext(ctx);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 50;
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvane");
  QApplication::setOrganizationName("Corvane");
  ui::InitQtResources();

  ui::QtDialogWindow wnd(res::MainDialog());
  CCorvaneDlg dlg(wnd);
  wnd.SetEvents(&dlg);
  dlg.OnInitDialog();
  wnd.show();
  for (int i = 0; i < 3; ++i)
    qobject_cast<QLineEdit*>(wnd.Widget(res::IDC_LINE1 + i))
        ->setText(QString::fromStdString(kLines[i]));
  auto* write = qobject_cast<QPushButton*>(wnd.Widget(res::IDC_WRITE));

  std::vector<double> dialog, whole;
  for (int r = 0; r < runs; ++r) {
    if (r > 0) dlg.OnReaderClose();  // the Write button comes back after Close
    auto t0 = Clock::now();
    g_started = false;
    write->click();
    while (dlg.WriteInProgress()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    whole.push_back(Ms(t0, Clock::now()));
    dialog.push_back(Ms(g_first, g_last));
    std::string status = wnd.GetItemText(res::IDC_STATUS, 0);
    if (status.rfind("Badge written and verified: 17", 0) != 0) {
      fprintf(stderr, "write %d failed: %s\n", r, status.c_str());
      return 1;
    }
  }
  wnd.SetEvents(nullptr);
  std::vector<std::string> pages =
      PageCommands(EncodeBadgeText(ComposeBadgeText(kLines[0], kLines[1], kLines[2])));
  std::vector<double> raw = RawClient(pages, runs);
  if (raw.empty()) {
    fprintf(stderr, "the raw client found no card\n");
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double d = Median(dialog), c = Median(raw), w = Median(whole);
  printf("badge of %zu pages, %d runs, settings file in %s\n", pages.size(), runs,
         qPrintable(home.path()));
  printf("Qt dialog, click to written with the profile saved (median): %.3f ms\n", w);
  printf("Qt dialog, first to last APDU (median): %.3f ms\n", d);
  printf("raw PC/SC client, first to last APDU (median): %.3f ms\n", c);
  printf("ratio dialog / raw: %.2f (goal: at most 2)\n", d / c);
  printf("peak memory: %ld KiB\n", ru.ru_maxrss);
  return 0;
}
