#include "app/corvane_dlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/ansi.h"
#include "base/message_box.h"
#include "ui/console_host.h"

using namespace res;

namespace {

struct CommandEntry {
  int id;
  void (CCorvaneDlg::*handler)();
};

// The dialog's message map for button commands, in its order.
const CommandEntry kCommandMap[] = {
    {IDC_REFRESH, &CCorvaneDlg::OnRefresh},   {IDC_WRITE, &CCorvaneDlg::OnWrite},
    {IDC_CLOSE, &CCorvaneDlg::OnReaderClose}, {IDC_RESET, &CCorvaneDlg::OnReset},
    {IDC_APDU, &CCorvaneDlg::OnApdu},         {IDC_CONNECT, &CCorvaneDlg::OnConnect},
    {IDC_READ, &CCorvaneDlg::OnRead},
};

constexpr unsigned kAboutCommand = 16;
constexpr unsigned long kDirectoryBit = 0x10;

// The attributes a dropped name has; a name that can't be read counts as a
// directory, as every bit of the failure value is set.
unsigned long FileAttributes(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return 0xFFFFFFFFul;
  return S_ISDIR(st.st_mode) ? kDirectoryBit : 0x80ul;
}

}  // namespace

CCorvaneDlg::CCorvaneDlg(ui::IWindow& wnd) : m_hIcon(IDR_MAINFRAME), m_wnd(wnd) {
  m_mail->wnd = &m_wnd;
  m_session = std::make_unique<scard::CardSession>(
      [mail = m_mail](std::function<void()> fn) { mail->Post(std::move(fn)); });
}

CCorvaneDlg::~CCorvaneDlg() {
  {
    std::lock_guard<std::mutex> lock(m_mail->mutex);
    m_mail->wnd = nullptr;
  }
  // A Write still waiting ends; one held up behind another program is left
  // to end on its own later, touching nothing of ours.
  if (m_write.shared) {
    {
      std::lock_guard<std::mutex> lock(m_write.shared->mutex);
      m_write.shared->stop = true;
    }
    m_write.shared->monitor.Cancel();
  }
  // A batch waiting for a key in the console ends.
  if (m_batchRunning) ui::ProcessConsole()->EndWaits();
  m_session->Stop();
}

void CCorvaneDlg::Mailbox::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex);
  if (wnd) wnd->Post(std::move(fn));
}

CCorvaneDlg::DialogPost CCorvaneDlg::DialogPoster() const {
  return [post = m_session->TakeAlong(), alive = std::weak_ptr<int>(m_alive),
          dlg = const_cast<CCorvaneDlg*>(this)](std::function<void(CCorvaneDlg*)> fn) {
    post([alive, dlg, fn = std::move(fn)] {
      if (!alive.expired()) fn(dlg);
    });
  };
}

void CCorvaneDlg::CardJob(std::function<Then(CSCardmgr&)> work) {
  ++m_jobs;
  // The job holds the card manager, never the dialog: only what it posts
  // back touches the dialog, and only while it is there.
  m_session->Submit([card = m_card, work = std::move(work), post = DialogPoster()] {
    Then then = work(*card);
    post([then = std::move(then)](CCorvaneDlg* d) {
      if (then) then();
      d->JobDone();
    });
  });
}

void CCorvaneDlg::JobDone() {
  if (--m_jobs > 0) return;
  // What came while the card was busy runs now, in its order.
  std::vector<int> queued;
  queued.swap(m_queued);
  for (int id : queued) OnCommand(id);
}

void CCorvaneDlg::StartMonitor() {
  auto monitor = std::make_shared<scard::CardMonitor>();
  m_session->Follow(
      [monitor, post = DialogPoster()](const std::atomic<bool>& stop) {
        bool up = monitor->Start();
        bool told = up;
        while (!stop) {
          bool changed = false;
          for (const scard::MonitorEvent& e : monitor->Wait(1000))
            changed = changed || e.kind == scard::MonitorEvent::Kind::kReaders ||
                      e.kind == scard::MonitorEvent::Kind::kServiceGone ||
                      e.kind == scard::MonitorEvent::Kind::kServiceBack;
          if (stop) break;
          if (!changed && monitor->ServiceUp() == told) continue;
          told = monitor->ServiceUp();
          std::vector<std::string> names;
          for (const scard::ReaderView& r : monitor->Readers()) names.push_back(r.name);
          post([up = told, names](CCorvaneDlg* d) { d->OnServiceChange(up, names); });
        }
      },
      [monitor] { monitor->Cancel(); });
}

void CCorvaneDlg::OnServiceChange(bool up, const std::vector<std::string>& readers) {
  if (!up) {
    m_serviceUp = false;
    SetStatus(scard::NoServiceText());
    return;
  }
  // The old context died with the service: a new one, quietly.
  const bool renew = !m_serviceUp;
  m_serviceUp = true;
  ApplyReaderList(readers, renew);
}

// The Refresh rule applied to a list the monitor found, without a box; the
// selected reader stays selected while it is there. A Write running keeps the
// list still: the job waits its turn behind it.
void CCorvaneDlg::ApplyReaderList(const std::vector<std::string>& names, bool renew) {
  CardJob([names, renew, this](CSCardmgr& card) -> Then {
    if (renew) card.ListReaders(false);
    const std::string held = card.HasCard() && card.m_nReader < card.m_arrReaders.GetSize()
                                 ? card.m_arrReaders[card.m_nReader].szName
                                 : "";
    card.m_arrReaders.RemoveAll();
    int heldIndex = -1;
    for (size_t i = 0; i < names.size(); ++i) {
      STU_Reader rec{};
      snprintf(rec.szName, sizeof rec.szName, "%s", names[i].c_str());
      card.m_arrReaders.Add(rec);
      if (!held.empty() && names[i] == held) heldIndex = static_cast<int>(i);
    }
    if (heldIndex >= 0) card.m_nReader = heldIndex;  // still connected to it
    return [this, names, heldIndex] {
      const int sel = m_wnd.ComboGetCurSel(IDC_READERS);
      const std::string selected =
          sel >= 0 && sel < static_cast<int>(m_readerNames.size()) ? m_readerNames[sel] : "";
      int keep = 0;
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == selected) keep = static_cast<int>(i);
      ShowReaders(names, keep);
      if (heldIndex < 0) ApplyRefreshRule(!names.empty());
      if (names.empty())
        SetStatus(scard::NoReaderText());
      else if (!m_serviceUp || m_wnd.GetItemText(IDC_STATUS, 0) == scard::NoReaderText() ||
               m_wnd.GetItemText(IDC_STATUS, 0) == scard::NoServiceText())
        SetStatus(std::to_string(names.size()) + (names.size() == 1 ? " reader" : " readers") +
                  " attached.");
    };
  });
}

void CCorvaneDlg::ShowReaders(const std::vector<std::string>& names, int select) {
  m_readerNames = names;
  m_wnd.ComboReset(IDC_READERS);
  for (const std::string& name : names) {
    // As the card manager's record holds it.
    STU_Reader rec{};
    snprintf(rec.szName, sizeof rec.szName, "%s", name.c_str());
    m_wnd.ComboAdd(IDC_READERS, rec.szName);
  }
  if (!names.empty()) m_wnd.ComboSetCurSel(IDC_READERS, select);
}

int CCorvaneDlg::OnInitDialog() {
  m_wnd.AppendSystemMenuItem(kAdvancedCommand, "Ad&vanced mode\tCtrl+Shift+A");
  m_wnd.AppendSystemMenuItem(kDeskCommand, "Badge &desk...\tCtrl+Shift+D");
  std::string about = m_wnd.LoadString(IDS_ABOUTBOX);
  if (!about.empty()) m_wnd.AppendSystemMenuItem(kAboutCommand, about);
  m_wnd.SetIcon(m_hIcon);
  // At start a missing service or reader is said on the status line with the
  // next step; the box is Refresh's.
  ListReaders(false, true);
  if (m_bFollowReaders) StartMonitor();
  m_wnd.LimitText(IDC_LINE1, 17);
  m_wnd.LimitText(IDC_LINE2, 22);
  m_wnd.LimitText(IDC_LINE3, 22);
  m_wnd.SetTimer(kTimerId, 2000);
  InstallBanner();
  UpdateApduProfile(1);
  m_wnd.SetFocus(IDC_LINE1);
  return 1;
}

void CCorvaneDlg::OnCommand(int id) {
  if (m_write.active) {
    // While a Write runs, its button and Cancel stop it; nothing else runs,
    // and the dialog stays.
    if (id == IDC_WRITE || id == ui::IDCANCEL) StopWrite();
    return;
  }
  if (id == ui::IDOK || id == ui::IDCANCEL) {
    m_wnd.EndDialog(id);
    return;
  }
  if (m_jobs > 0) {
    m_queued.push_back(id);
    return;
  }
  for (const CommandEntry& e : kCommandMap) {
    if (e.id == id) {
      (this->*e.handler)();
      return;
    }
  }
}

bool CCorvaneDlg::OnCancelRequest() {
  if (m_write.active) {
    StopWrite();
    return false;
  }
  return true;
}

void CCorvaneDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) == kAboutCommand)
    m_wnd.RunAboutBox();
  else if (id == kAdvancedCommand && !m_write.active)
    ToggleAdvanced();
  else if (id == kDeskCommand && m_openDesk)
    m_openDesk(m_wnd.ComboGetCurSel(IDC_READERS));
}

namespace {
int ChildIndex(const ui::IWindow& w, int id) {
  for (int i = 0; i < w.ChildCount(); ++i)
    if (w.GetChildId(i) == id) return i;
  return -1;
}
}  // namespace

void CCorvaneDlg::ToggleAdvanced() {
  const int text = ChildIndex(m_wnd, IDC_APDU_TEXT), apdu = ChildIndex(m_wnd, IDC_APDU),
            connect = ChildIndex(m_wnd, IDC_CONNECT), step = ChildIndex(m_wnd, IDC_STEP_MODE),
            status = ChildIndex(m_wnd, IDC_STATUS), read = ChildIndex(m_wnd, IDC_READ);
  if (text < 0 || apdu < 0 || connect < 0 || step < 0 || status < 0 || read < 0) return;
  const ui::Rect frame = m_wnd.GetWindowRect();
  if (m_advanced.shown) {
    for (int id : {IDC_APDU_TEXT, IDC_APDU, IDC_CONNECT, IDC_READ, IDC_STEP_MODE})
      m_wnd.ShowItem(id, false);
    m_wnd.SetChildRect(text, m_advanced.apduText);
    m_wnd.SetChildRect(apdu, m_advanced.apduButton);
    m_wnd.ResizeWindow(frame.Width(), frame.Height() - m_advanced.extraHeight);
    m_advanced.shown = false;
    return;
  }
  m_advanced.apduText = m_wnd.GetChildRect(text);
  m_advanced.apduButton = m_wnd.GetChildRect(apdu);
  // Laid out in dialog units below the status line, whatever the font.
  const ui::Rect st = m_wnd.GetChildRect(status);
  const ui::Rect u = m_wnd.MapDialogRect({50, 4, 80, 14});  // button width, gap, box width, row
  const int gap = u.top, row = u.bottom, button = u.left, box = u.right;
  const int y1 = st.bottom + gap, y2 = y1 + row + gap;
  m_wnd.SetChildRect(text, {st.left, y1, st.right, y1 + row});
  m_wnd.SetChildRect(connect, {st.left, y2, st.left + button, y2 + row});
  m_wnd.SetChildRect(apdu, {st.left + button + gap, y2, st.left + 2 * button + gap, y2 + row});
  m_wnd.SetChildRect(
      read, {st.left + 2 * (button + gap), y2, st.left + 2 * (button + gap) + button, y2 + row});
  m_wnd.SetChildRect(
      step, {st.left + 3 * (button + gap), y2, st.left + 3 * (button + gap) + box, y2 + row});
  m_advanced.extraHeight = std::max(0, y2 + row + gap - m_wnd.GetClientRect().bottom);
  m_wnd.ResizeWindow(frame.Width(), frame.Height() + m_advanced.extraHeight);
  for (int id : {IDC_APDU_TEXT, IDC_APDU, IDC_CONNECT, IDC_READ, IDC_STEP_MODE})
    m_wnd.ShowItem(id, true);
  m_advanced.shown = true;
  m_wnd.SetFocus(IDC_APDU_TEXT);
}

void CCorvaneDlg::OnConnect() {
  int sel = m_wnd.ComboGetCurSel(IDC_READERS);
  if (sel < 0 || sel >= static_cast<int>(m_readerNames.size())) {
    SetStatus("Pick a reader first.");
    return;
  }
  const std::string reader = m_readerNames[sel];
  ConnectThen(sel, [this, reader](CSCardmgr&, bool connected) -> Then {
    return [this, reader, connected] {
      if (connected) {
        ApplyConnectedSet();
        SetStatus("Connected to " + reader + ".");
      } else {
        ApplyIdleSet();
        ShowResultText();
      }
    };
  });
}

void CCorvaneDlg::ConnectThen(int sel, std::function<Then(CSCardmgr&, bool)> then) {
  const std::string reader = m_readerNames[sel];
  CardJob([reader, then = std::move(then), this](CSCardmgr& card) -> Then {
    // A connection of its own, so a failed one leaves the card held as it was.
    CSCardmgr next;
    next.CopyReadersFrom(card);
    scard::CardWaitRequest req;
    req.reader = reader;
    req.deadline = scard::Clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    const bool connected = scard::ConnectWithin(next, req);
    if (connected) {
      next.HandOver(card);
    } else {
      card.m_lResult = next.m_lResult;
      snprintf(card.m_szError, sizeof card.m_szError, "%s", next.m_szError);
    }
    Then after = then(card, connected);
    return [this, after = std::move(after), code = card.m_lResult] {
      m_lastResult = code;
      if (after) after();
    };
  });
}

void CCorvaneDlg::OnDropFiles(const std::vector<std::string>& names) {
  for (const std::string& full : names) {
    std::string name = full.substr(0, 259);  // what a 260-character buffer takes
    // The file system's own name decides what the file is; the APDU text
    // gets it in the dialog's code page, which must hold every character.
    if (FileAttributes(name) & kDirectoryBit) continue;
    std::string ansi;
    std::u32string lost;
    if (!base::Utf8ToAnsi(name, &ansi, &lost) || !lost.empty()) {
      SetStatus("The dropped file's name holds characters that Windows-1252 cannot show (" +
                (lost.empty() ? std::string("it is not UTF-8") : base::DescribeChars(lost)) +
                "), so it cannot go into the APDU text. Rename the file to use it here.");
      return;
    }
    m_wnd.SetItemText(IDC_APDU_TEXT, ansi);
    return;
  }
}

void CCorvaneDlg::OnTimer(int) {}

void CCorvaneDlg::OnRefresh() { ListReaders(true); }

void CCorvaneDlg::ListReaders(bool bBox, bool bStart) {
  CardJob([this, bBox, bStart](CSCardmgr& card) -> Then {
    const bool listed = card.ListReaders(false) != 0;
    // The box is the window's to show: only a listing that failed has one.
    const bool box = bBox && !listed && card.HasContext();
    std::vector<std::string> names;
    for (int i = 0; i < card.m_arrReaders.GetSize(); ++i)
      names.push_back(card.m_arrReaders[i].szName);
    return [this, listed, box, bStart, names, code = card.m_lResult, hasContext = card.HasContext(),
            error = std::string(card.m_szError)] {
      m_lastResult = code;
      m_serviceUp = !scard::ServiceGone(code);
      if (box) ui::AppMessageBox(error.c_str(), ui::MB_OK);
      if (listed) ShowReaders(names, 0);
      ApplyRefreshRule(listed && !names.empty());
      if (!bStart) return;
      if (!hasContext) {
        m_serviceUp = false;
        SetStatus(scard::NoServiceText());
      } else if (names.empty()) {
        SetStatus(scard::NoReaderText());
      }
    };
  });
}

void CCorvaneDlg::OnReaderClose() {
  CardJob([this](CSCardmgr& card) -> Then {
    const bool closed = card.Disconnect() != 0;
    return [this, closed] {
      if (!closed) SetStatus("Reader Close failed.");
      ApplyIdleSet();
    };
  });
}

void CCorvaneDlg::SetStatus(const std::string& text) { m_wnd.SetItemText(IDC_STATUS, text); }

namespace {
void ApplyRule(ui::IWindow& w, bool write, bool rest) {
  w.EnableItem(IDC_WRITE, write);
  w.EnableItem(IDC_CLOSE, rest);
  w.EnableItem(IDC_RESET, rest);
  w.EnableItem(IDC_APDU, rest);
  w.EnableItem(IDC_APDU_TEXT, rest);
}
}  // namespace

void CCorvaneDlg::ApplyConnectedSet() { ApplyRule(m_wnd, false, true); }
void CCorvaneDlg::ApplyIdleSet() { ApplyRule(m_wnd, true, false); }
void CCorvaneDlg::ApplyRefreshRule(bool bReadersListed) { ApplyRule(m_wnd, bReadersListed, false); }
