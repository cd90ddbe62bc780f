#include "app/corvane_dlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/ansi.h"
#include "base/message_box.h"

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

CCorvaneDlg::CCorvaneDlg(ui::IWindow& wnd) : m_hIcon(IDR_MAINFRAME), m_wnd(wnd) {}

CCorvaneDlg::~CCorvaneDlg() = default;

int CCorvaneDlg::OnInitDialog() {
  m_wnd.AppendSystemMenuItem(kAdvancedCommand, "&Advanced mode\tCtrl+Shift+A");
  std::string about = m_wnd.LoadString(IDS_ABOUTBOX);
  if (!about.empty()) m_wnd.AppendSystemMenuItem(kAboutCommand, about);
  m_wnd.SetIcon(m_hIcon);
  OnRefresh();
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
    if (id == IDC_WRITE || id == ui::IDCANCEL)
      EndWrite("Write cancelled: nothing more was written.");
    return;
  }
  if (id == ui::IDOK || id == ui::IDCANCEL) {
    m_wnd.EndDialog(id);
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
    EndWrite("Write cancelled: nothing more was written.");
    return false;
  }
  return true;
}

void CCorvaneDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) == kAboutCommand)
    m_wnd.RunAboutBox();
  else if (id == kAdvancedCommand && !m_write.active)
    ToggleAdvanced();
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
  if (sel < 0) {
    SetStatus("Pick a reader first.");
    return;
  }
  if (m_cardmgr.Connect(sel)) {
    ApplyConnectedSet();
    SetStatus(std::string("Connected to ") + m_cardmgr.m_arrReaders[sel].szName + ".");
  } else {
    ApplyIdleSet();
    ShowResultText();
  }
}

void CCorvaneDlg::OnDropFiles(const std::vector<std::string>& names) {
  for (const std::string& full : names) {
    std::string name = full.substr(0, 259);  // what a 260-character buffer takes
    // The file system's own name decides what the file is; the APDU text
    // gets it in the dialog's code page, which must hold every character.
    if (FileAttributes(name) & kDirectoryBit) continue;
    std::string ansi;
    std::u32string lost;
    if (!ui::Utf8ToAnsi(name, &ansi, &lost) || !lost.empty()) {
      SetStatus("The dropped file's name holds characters that Windows-1252 cannot show (" +
                (lost.empty() ? std::string("it is not UTF-8") : ui::DescribeChars(lost)) +
                "), so it cannot go into the APDU text. Rename the file to use it here.");
      return;
    }
    m_wnd.SetItemText(IDC_APDU_TEXT, ansi);
    return;
  }
}

void CCorvaneDlg::OnTimer(int id) {
  if (id == kWritePollTimer)
    WritePollTick();
  else if (id == kWritePageTimer)
    WritePageTick();
}

void CCorvaneDlg::OnRefresh() {
  bool listed = m_cardmgr.ListReaders() != 0;
  if (listed) {
    m_wnd.ComboReset(IDC_READERS);
    for (int i = 0; i < m_cardmgr.m_arrReaders.GetSize(); ++i)
      m_wnd.ComboAdd(IDC_READERS, m_cardmgr.m_arrReaders[i].szName);
    if (m_cardmgr.m_arrReaders.GetSize() > 0) m_wnd.ComboSetCurSel(IDC_READERS, 0);
  }
  ApplyRefreshRule(listed && m_cardmgr.m_arrReaders.GetSize() > 0);
}

void CCorvaneDlg::OnReaderClose() {
  if (!m_cardmgr.Disconnect()) SetStatus("Reader Close failed.");
  ApplyIdleSet();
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
