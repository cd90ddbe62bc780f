#include <cstdio>

#include "apdu/apdu_run.h"
#include "app/corvane_dlg.h"
#include "badge/badge.h"
#include "badge/badge_reader.h"
#include "badge/badge_writer.h"
#include "badge/card_link.h"
#include "badge/tag_wait.h"
#include "base/ansi.h"
#include "scard/result_text.h"

using namespace res;

namespace {

// Every control a Write holds still while it runs, with the Write button
// turned into its Cancel.
const int kBusyItems[] = {IDC_READERS, IDC_REFRESH,   IDC_APDU_TEXT, IDC_CLOSE, IDC_RESET,
                          IDC_APDU,    IDC_LINE1,     IDC_LINE2,     IDC_LINE3, 1,
                          IDC_WRITE,   IDC_STEP_MODE, IDC_CONNECT,   IDC_READ};

std::string Format(const char* fmt, int a, const std::string& s = "") {
  char buf[1400];
  snprintf(buf, sizeof buf, fmt, a, s.c_str());
  return buf;
}

}  // namespace

std::string CCorvaneDlg::GetCharCode(const std::string& ch) { return CharCode(ch); }

void CCorvaneDlg::OnWrite() {
  int sel = m_wnd.ComboGetCurSel(IDC_READERS);
  if (sel == -1) return;
  const std::string lines[3] = {m_wnd.GetItemText(IDC_LINE1, 34), m_wnd.GetItemText(IDC_LINE2, 44),
                                m_wnd.GetItemText(IDC_LINE3, 44)};
  if (int line = badge::LineWithComma(lines)) {
    SetStatus(badge::CommaText(line));
    return;
  }
  bool connected = m_cardmgr.Connect(sel) != 0;
  std::string prefix;
  if (connected) {
    ApplyConnectedSet();
  } else {
    ApplyIdleSet();
    ShowResultText();
    prefix = std::string(ResultText(m_cardmgr.m_lResult)) + " ";
  }
  std::string text = ComposeBadgeText(lines[0], lines[1], lines[2]);
  // What the badge will lack: characters the code page or the code table has not.
  std::u32string leftOut;
  for (int id : {IDC_LINE1, IDC_LINE2, IDC_LINE3}) leftOut += m_wnd.GetItemTextLost(id);
  leftOut += CharsWithoutCode(text);
  m_write = WriteJob{};
  m_write.leftOut = ui::DescribeChars(leftOut);
  m_write.active = true;
  m_write.reader = sel;
  m_write.readerName =
      sel < m_cardmgr.m_arrReaders.GetSize() ? m_cardmgr.m_arrReaders[sel].szName : "";
  m_write.writer = badge::BadgeWriter(PageCommands(EncodeBadgeText(text)), {});
  SetBusy(true);
  SetStatus(prefix + "Waiting for a tag on " + m_write.readerName +
            "... (Esc or Cancel stops the Write)");
  m_wnd.SetTimer(kWritePollTimer, kWritePollMs);
  WritePollTick();
}

void CCorvaneDlg::WritePollTick() {
  if (!m_write.active || m_write.writing) return;
  // Poll the reader the Write connected to: the badge belongs on its tag.
  badge::TagWait wait(m_cardmgr, m_write.reader, kWriteWaitLimitMs);
  m_write.waitedMs += kWritePollMs;
  badge::TagWaitState state = wait.Poll(m_write.waitedMs);
  // Say at once when the reader cannot be used (the tag held by another
  // program, say), and when it can again.
  if (wait.LastFailure() != m_write.lastFailure && state == badge::TagWaitState::kWaiting) {
    std::string waiting = "Waiting for a tag on " + m_write.readerName + "...";
    if (wait.LastFailure() != 0) {
      char code[16];
      snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(wait.LastFailure()));
      waiting += std::string(" The reader cannot be used now (") + code + ": " +
                 ResultText(wait.LastFailure()) + ")";
    }
    SetStatus(waiting + " (Esc or Cancel stops the Write)");
  }
  m_write.lastFailure = wait.LastFailure();
  switch (state) {
    case badge::TagWaitState::kPresent:
      m_wnd.KillTimer(kWritePollTimer);
      m_write.writing = true;
      SetStatus(Format("Writing page 1 of %d...", m_write.writer.PageCount()));
      m_wnd.SetTimer(kWritePageTimer, 0);
      return;
    case badge::TagWaitState::kTimedOut:
      EndWrite(badge::NoTagText(m_write.readerName, kWriteWaitLimitMs / 1000, m_write.lastFailure));
      return;
    default:
      return;
  }
}

badge::Link CCorvaneDlg::WriteLink(std::string* lastStatus) {
  badge::Link link = badge::CardLink(m_cardmgr);
  // Every page goes out through item 1002 and the APDU runner, as typed there.
  link.writePage = [this, lastStatus](const std::string& apdu) {
    m_wnd.SetItemText(IDC_APDU_TEXT, apdu);
    m_write.pageTried = true;
    ApduOutcome out = RunApdu(false);
    *lastStatus = out.status;
    return badge::Reply{out.sent, out.statusWord, "", out.result, out.failure};
  };
  // The checks and the read-back are the Write's own: straight to the card.
  return link;
}

void CCorvaneDlg::WritePageTick() {
  if (!m_write.active || !m_write.writing) return;
  std::string lastStatus;
  // One page per tick, so the window stays responsive between pages; the
  // hold and the checks go with the first page, the read-back in one tick.
  const badge::Link link = WriteLink(&lastStatus);
  const int sentBefore = m_write.writer.PagesSent();
  const bool verifying = m_write.writer.Verifying();
  bool more;
  do {
    more = m_write.writer.Step(link);
  } while (more && (verifying || m_write.writer.PagesSent() == sentBefore));
  if (more) {
    if (!lastStatus.empty()) m_write.lastPageStatus = lastStatus;
    char buf[64];
    if (m_write.writer.Verifying())
      snprintf(buf, sizeof buf, "Reading back the %d pages...", m_write.writer.PageCount());
    else
      snprintf(buf, sizeof buf, "Writing page %d of %d...", m_write.writer.PagesSent() + 1,
               m_write.writer.PageCount());
    SetStatus(buf);
    return;
  }
  if (!lastStatus.empty()) m_write.lastPageStatus = lastStatus;
  const badge::Outcome& o = m_write.writer.outcome();
  if (o.result != badge::Result::kWritten) {
    EndWrite(badge::FailureText(o));
    return;
  }
  std::string head = o.verified ? "Badge written and verified" : "Badge written";
  if (!m_write.leftOut.empty()) head += " without what has no badge code (" + m_write.leftOut + ")";
  EndWrite(head + ": " + std::to_string(o.pageCount) + " page(s) from page " +
           std::to_string(badge::kStartPage) + ". Last page: " + m_write.lastPageStatus);
}

void CCorvaneDlg::EndWrite(const std::string& status) {
  m_wnd.KillTimer(kWritePollTimer);
  m_wnd.KillTimer(kWritePageTimer);
  // A cancelled Write lets the tag go for other programs.
  std::string unused;
  m_write.writer.Abandon(WriteLink(&unused));
  SetBusy(false);
  m_write.active = false;
  // The profile keeps the last page command once, not a disk write per page.
  if (m_write.pageTried) UpdateApduProfile(0);
  SetStatus(status);
}

void CCorvaneDlg::OnRead() {
  int sel = m_wnd.ComboGetCurSel(IDC_READERS);
  if (sel < 0) {
    SetStatus("Pick a reader first.");
    return;
  }
  const std::string reader = m_cardmgr.m_arrReaders[sel].szName;
  if (!m_cardmgr.Connect(sel)) {
    SetStatus("No tag to read on " + reader + ": " + ResultText(m_cardmgr.m_lResult));
    return;
  }
  ApplyConnectedSet();
  badge::ReadOutcome r = badge::ReadBadge(badge::CardSend(m_cardmgr));
  if (r.result != badge::ReadOutcome::Result::kRead) {
    SetStatus(badge::ReadFailureText(r));
    return;
  }
  const int ids[3] = {IDC_LINE1, IDC_LINE2, IDC_LINE3};
  for (int i = 0; i < 3; ++i) m_wnd.SetItemText(ids[i], r.lines[i]);
  SetStatus("Badge read from " + reader + " into lines 1 to 3.");
}

void CCorvaneDlg::SetBusy(bool busy) {
  if (busy) {
    m_write.enabledBefore.clear();
    for (int id : kBusyItems) {
      m_write.enabledBefore.push_back(m_wnd.IsItemEnabled(id));
      m_wnd.EnableItem(id, false);
    }
    m_wnd.SetButtonText(IDC_WRITE, "Cancel");
    m_wnd.EnableItem(IDC_WRITE, true);
  } else {
    for (size_t i = 0; i < m_write.enabledBefore.size(); ++i)
      m_wnd.EnableItem(kBusyItems[i], m_write.enabledBefore[i]);
    m_wnd.SetButtonText(IDC_WRITE, "&Write");
  }
}
