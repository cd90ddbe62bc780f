/*
 * Runs a badge write from the dialog in steps driven by timers. OnWrite connects, turns the three
 * lines into page commands and stores the job in m_write; WritePollTick waits for the card, then
 * WritePageTick sends one command per tick. The active and writing flags decide which tick may
 * act, and EndWrite stops both timers, gives the controls back and shows the outcome.
 */
#include <cstdio>

#include "app/corvane_dlg.h"
#include "badge/badge.h"
#include "scard/result_text.h"
#include "ui/ansi.h"

using namespace res;

namespace {

// Every control a Write holds still while it runs, with the Write button
// turned into its Cancel.
const int kBusyItems[] = {IDC_READERS, IDC_REFRESH,   IDC_APDU_TEXT, IDC_CLOSE, IDC_RESET,
                          IDC_APDU,    IDC_LINE1,     IDC_LINE2,     IDC_LINE3, 1,
                          IDC_WRITE,   IDC_STEP_MODE, IDC_CONNECT};

// The number is always passed before the string, so a text that names the string first needs the
// positional %2$s and %1$d.
std::string Format(const char* fmt, int a, const std::string& s = "") {
  char buf[1400];
  snprintf(buf, sizeof buf, fmt, a, s.c_str());
  return buf;
}

}  // namespace

void CCorvaneDlg::OnWrite() {
  int sel = m_wnd.ComboGetCurSel(IDC_READERS);
  if (sel == -1) return;
  // A failed connect does not end the write: its result text only goes in front of the waiting
  // message.
  bool connected = m_cardmgr.Connect(sel) != 0;
  std::string prefix;
  if (connected) {
    ApplyConnectedSet();
  } else {
    ApplyIdleSet();
    ShowResultText();
    prefix = std::string(ResultText(m_cardmgr.m_lResult)) + " ";
  }
  std::string text =
      ComposeBadgeText(m_wnd.GetItemText(IDC_LINE1, 34), m_wnd.GetItemText(IDC_LINE2, 44),
                       m_wnd.GetItemText(IDC_LINE3, 44));
  // What the badge will lack: characters the code page or the code table has not.
  std::u32string leftOut;
  for (int id : {IDC_LINE1, IDC_LINE2, IDC_LINE3}) leftOut += m_wnd.GetItemTextLost(id);
  leftOut += CharsWithoutCode(text);
  // Clears what an earlier write left. It has to come before SetBusy(true), which saves the
  // controls' states in this same object.
  m_write = WriteJob{};
  m_write.leftOut = ui::DescribeChars(leftOut);
  m_write.active = true;
  m_write.reader = sel;
  m_write.readerName =
      sel < m_cardmgr.m_arrReaders.GetSize() ? m_cardmgr.m_arrReaders[sel].szName : "";
  m_write.pages = PageCommands(EncodeBadgeText(text));
  SetBusy(true);
  SetStatus(prefix + "Waiting for a tag on " + m_write.readerName +
            "... (Esc or Cancel stops the Write)");
  m_wnd.SetTimer(kWritePollTimer, kWritePollMs);
  // Takes the first look at once instead of after one interval.
  WritePollTick();
}

void CCorvaneDlg::WritePollTick() {
  if (!m_write.active || m_write.writing) return;
  // Poll the reader the Write connected to: the badge belongs on its tag.
  if (m_cardmgr.GetCardState(m_write.reader) == 6) {
    m_wnd.KillTimer(kWritePollTimer);
    m_write.writing = true;
    SetStatus(Format("Writing page 1 of %d...", static_cast<int>(m_write.pages.size())));
    m_wnd.SetTimer(kWritePageTimer, 0);
    return;
  }
  // Counts ticks, not clock time; the direct call from OnWrite adds an interval too.
  m_write.waitedMs += kWritePollMs;
  if (m_write.waitedMs > kWriteWaitLimitMs)
    EndWrite(Format("No tag came on %2$s within %1$d seconds: nothing was written.",
                    kWriteWaitLimitMs / 1000, m_write.readerName));
}

void CCorvaneDlg::WritePageTick() {
  if (!m_write.active || !m_write.writing) return;
  size_t k = m_write.next;
  // Command 0 belongs to page 4, command 2 to page 6.
  int page = 4 + static_cast<int>(k);
  m_wnd.SetItemText(IDC_APDU_TEXT, m_write.pages[k]);
  m_write.pageTried = true;
  ApduOutcome out = RunApdu(false);
  // 0x9000 is the ISO 7816 status for success. Anything else ends the write here, and the pages
  // sent before this one stay written.
  if (!out.sent || out.statusWord != 0x9000) {
    EndWrite(PageNotWrittenText(page, out.sent, out.statusWord, out.status));
    return;
  }
  m_write.next = k + 1;
  int total = static_cast<int>(m_write.pages.size());
  if (m_write.next == m_write.pages.size()) {
    if (m_write.leftOut.empty())
      EndWrite(Format("Badge written: %d page(s) from page 4. Last page: %s", total, out.status));
    else
      EndWrite(Format("Badge written without what has no badge code (%2$s): %1$d page(s) from "
                      "page 4. Last page: ",
                      total, m_write.leftOut) +
               out.status);
    return;
  }
  char buf[64];
  snprintf(buf, sizeof buf, "Writing page %d of %d...", static_cast<int>(m_write.next) + 1, total);
  SetStatus(buf);
}

void CCorvaneDlg::EndWrite(const std::string& status) {
  m_wnd.KillTimer(kWritePollTimer);
  m_wnd.KillTimer(kWritePageTimer);
  SetBusy(false);
  m_write.active = false;
  // The profile keeps the last page command once, not a disk write per page.
  if (m_write.pageTried) UpdateApduProfile(0);
  SetStatus(status);
}

void CCorvaneDlg::SetBusy(bool busy) {
  if (busy) {
    m_write.enabledBefore.clear();
    for (int id : kBusyItems) {
      m_write.enabledBefore.push_back(m_wnd.IsItemEnabled(id));
      m_wnd.EnableItem(id, false);
    }
    m_wnd.SetButtonText(IDC_WRITE, "Cancel");
    // Has to follow the loop, which disabled IDC_WRITE along with the rest after saving its state.
    m_wnd.EnableItem(IDC_WRITE, true);
  } else {
    // Entry i was saved from kBusyItems[i]. With nothing saved, no control is touched.
    for (size_t i = 0; i < m_write.enabledBefore.size(); ++i)
      m_wnd.EnableItem(kBusyItems[i], m_write.enabledBefore[i]);
    m_wnd.SetButtonText(IDC_WRITE, "&Write");
  }
}
