#include <chrono>
#include <cstdio>

#include "apdu/apdu_run.h"
#include "app/corvane_dlg.h"
#include "badge/badge.h"
#include "badge/badge_reader.h"
#include "badge/badge_writer.h"
#include "badge/card_link.h"
#include "badge/line_check.h"
#include "badge/translit.h"
#include "base/ansi.h"
#include "scard/result_text.h"

using namespace res;

namespace {

// Every control a Write holds still while it runs, with the Write button
// turned into its Cancel.
const int kBusyItems[] = {IDC_READERS, IDC_REFRESH,   IDC_APDU_TEXT, IDC_CLOSE, IDC_RESET,
                          IDC_APDU,    IDC_LINE1,     IDC_LINE2,     IDC_LINE3, 1,
                          IDC_WRITE,   IDC_STEP_MODE, IDC_CONNECT,   IDC_READ};

// A page's reply as the console traces an APDU's: "data(SW)", or the failure.
std::string PageStatusText(const badge::Reply& r) {
  if (!r.answered) return "\n " + r.failure + " << ";
  char sw[8];
  snprintf(sw, sizeof sw, "%04X", r.statusWord);
  return scard::Hex(r.data) + "(" + sw + ")";
}

}  // namespace

std::string CCorvaneDlg::GetCharCode(const std::string& ch) { return badge::CharCode(ch); }

void CCorvaneDlg::OnWrite() {
  int sel = m_wnd.ComboGetCurSel(IDC_READERS);
  if (sel == -1 || sel >= static_cast<int>(m_readerNames.size())) return;
  // Each line as typed; a character without a badge code takes its closest
  // form, and what has none is left out. Both are named at the end.
  const int ids[3] = {IDC_LINE1, IDC_LINE2, IDC_LINE3};
  std::u32string typed[3];
  for (int i = 0; i < 3; ++i) typed[i] = m_wnd.GetItemTextUnicode(ids[i]);
  const badge::CheckedLines checked = badge::CheckLines(typed, true);
  if (!checked.Ok()) {
    const badge::LineProblem& p = checked.problems.front();
    if (p.fault == badge::LineFault::kComma) {
      SetStatus(badge::CommaText(p.line));
    } else {
      // A close form longer than its character (æ as ae) may not fit.
      SetStatus("Line " + std::to_string(p.line) + " has " + std::to_string(p.length) +
                " characters on the badge (" + p.replaced + "); at most " +
                std::to_string(p.limit) + " fit. Nothing was written.");
    }
    return;
  }
  std::string replaced;
  std::u32string leftOut;
  for (const badge::BadgeText& t : checked.text) {
    const std::string r = badge::ReplacedText(t, true);
    if (!r.empty()) replaced += (replaced.empty() ? "" : ", ") + r;
    leftOut += t.dropped;
  }
  const std::string* lines = checked.ansi;
  std::string text = badge::ComposeBadgeText(lines[0], lines[1], lines[2]);
  m_write = WriteJob{};
  m_write.leftOut = base::DescribeChars(leftOut);
  m_write.replaced = replaced;
  m_write.active = true;
  m_write.readerName = m_readerNames[sel];
  m_write.shared = std::make_shared<WriteShared>();
  SetBusy(true);
  SetStatus("Waiting for a tag on " + m_write.readerName + "... (Esc or Cancel stops the Write)");
  m_session->Submit([job = m_write.shared, card = m_card, post = DialogPoster(),
                     reader = m_write.readerName,
                     pages = badge::PageCommands(badge::EncodeBadgeText(text)),
                     limit = m_writeWaitLimitMs]() mutable {
    RunWrite(job, *card, post, reader, std::move(pages), limit);
  });
}

// Runs on the card session: touches neither the window nor the dialog, only
// what it was given, and reports through the poster.
void CCorvaneDlg::RunWrite(std::shared_ptr<WriteShared> job, CSCardmgr& card,
                           const DialogPost& post, std::string reader,
                           std::vector<std::string> pages, int limitMs) {
  // A connection of its own, kept by the dialog's card manager once the tag is there.
  auto cardmgr = std::make_shared<CSCardmgr>();
  cardmgr->CopyReadersFrom(card);
  scard::CardWaitRequest req;
  req.reader = reader;
  req.deadline = scard::Clock::now() + std::chrono::milliseconds(limitMs);
  req.stop = [job] {
    std::lock_guard<std::mutex> lock(job->mutex);
    return job->stop;
  };
  req.note = [&](scard::WaitNote n) {
    std::string text;
    if (n == scard::WaitNote::kHeld)
      text = "The reader cannot be used now (0x8010000B: " +
             std::string(ResultText(static_cast<int32_t>(SCARD_E_SHARING_VIOLATION))) +
             "): the tag is held by another program, waiting.";
    else if (n != scard::WaitNote::kFree && n != scard::WaitNote::kServiceBack)
      text = scard::WaitNoteText(n, reader);
    post([job, text](CCorvaneDlg* d) { d->WriteNote(job, text, true); });
  };
  WriteResult r;
  scard::CardWait w = scard::WaitForCard(job->monitor, *cardmgr, req, &r.lastFailure);
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    r.ready = w == scard::CardWait::kReady && !job->stop;
    job->writing = r.ready;
  }
  // All the job's PC/SC work is over before the window hears its end.
  job->monitor.Stop();
  if (w == scard::CardWait::kStopped) return;  // the dialog has said so already
  if (r.ready) {
    badge::BadgeWriter writer(std::move(pages), {});
    badge::Link link = badge::CardLink(*cardmgr);
    link.writePage = [&](const badge::Apdu& apdu) {
      badge::Reply reply = badge::Send(cardmgr->card(), apdu);
      r.lastPage = scard::Hex(apdu);
      r.lastPageStatus = PageStatusText(reply);
      return reply;
    };
    // A fast reader is done before the window could show it; a slow one
    // shows its progress, at most every 50 ms.
    auto shown = scard::Clock::now();
    while (writer.Step(link)) {
      if (req.stop()) {
        writer.Abandon(link);
        r.cancelled = true;
        break;
      }
      if (scard::MsSince(shown) < 50) continue;
      shown = scard::Clock::now();
      char buf[64];
      if (writer.Verifying())
        snprintf(buf, sizeof buf, "Reading back the %d pages...", writer.PageCount());
      else
        snprintf(buf, sizeof buf, "Writing page %d of %d...", writer.PagesSent() + 1,
                 writer.PageCount());
      post([job, text = std::string(buf)](CCorvaneDlg* d) { d->WriteNote(job, text, false); });
    }
    r.outcome = writer.outcome();
    // The dialog keeps the connection to the tag, as a connect of its own would.
    cardmgr->HandOver(card);
  }
  post([job, r = std::move(r)](CCorvaneDlg* d) mutable { d->WriteEnded(job, std::move(r)); });
}

void CCorvaneDlg::WriteNote(const std::shared_ptr<WriteShared>& job, const std::string& text,
                            bool waiting) {
  if (!m_write.active || m_write.shared != job) return;
  if (!waiting) {
    SetStatus(text);
    return;
  }
  SetStatus("Waiting for a tag on " + m_write.readerName + "..." +
            (text.empty() ? "" : " " + text) + " (Esc or Cancel stops the Write)");
}

void CCorvaneDlg::WriteEnded(const std::shared_ptr<WriteShared>& job, WriteResult r) {
  if (!m_write.active || m_write.shared != job) return;  // cancelled while it waited
  if (!r.ready) {
    EndWrite(scard::NoTagText(m_write.readerName, m_writeWaitLimitMs / 1000.0, r.lastFailure));
    ApplyIdleSet();
    return;
  }
  // The last page command stays in item 1002 and, once, in the profile.
  if (!r.lastPage.empty()) {
    m_wnd.SetItemText(IDC_APDU_TEXT, r.lastPage);
    UpdateApduProfile(0);
  }
  const badge::Outcome& o = r.outcome;
  std::string status;
  if (r.cancelled) {
    status = "Write cancelled: nothing more was written.";
  } else if (o.result != badge::Result::kWritten) {
    status = badge::FailureText(o);
  } else {
    status = std::string("Badge ") + badge::WrittenWords(o.verified);
    if (!m_write.replaced.empty()) status += " with " + m_write.replaced;
    if (!m_write.leftOut.empty())
      status += " without what has no badge code (" + m_write.leftOut + ")";
    status += ": " + std::to_string(o.pageCount) + " page(s) from page " +
              std::to_string(badge::kStartPage) + ". Last page: " + r.lastPageStatus;
  }
  EndWrite(status);
  ApplyConnectedSet();
}

void CCorvaneDlg::StopWrite() {
  bool writing;
  {
    std::lock_guard<std::mutex> lock(m_write.shared->mutex);
    m_write.shared->stop = true;
    writing = m_write.shared->writing;
  }
  if (writing) {
    // Pages are going out: the thread stops after the page in flight and
    // says what the tag holds.
    SetStatus("Stopping the Write...");
    return;
  }
  m_write.shared->monitor.Cancel();
  EndWrite("Write cancelled: nothing more was written.");
  ApplyIdleSet();
}

void CCorvaneDlg::EndWrite(const std::string& status) {
  SetBusy(false);
  m_write.active = false;
  m_write.shared.reset();
  SetStatus(status);
}

void CCorvaneDlg::OnRead() {
  int sel = m_wnd.ComboGetCurSel(IDC_READERS);
  if (sel < 0 || sel >= static_cast<int>(m_readerNames.size())) {
    SetStatus("Pick a reader first.");
    return;
  }
  const std::string reader = m_readerNames[sel];
  ConnectThen(sel, [this, reader](CSCardmgr& card, bool connected) -> Then {
    if (!connected)
      return [this, reader, code = card.m_lResult] {
        SetStatus("No tag to read on " + reader + ": " + ResultText(code));
      };
    badge::ReadOutcome r = badge::ReadBadge(badge::CardLink(card));
    return [this, reader, r] {
      ApplyConnectedSet();
      if (r.result != badge::ReadOutcome::Result::kRead) {
        SetStatus(badge::ReadFailureText(r));
        return;
      }
      const int ids[3] = {IDC_LINE1, IDC_LINE2, IDC_LINE3};
      for (int i = 0; i < 3; ++i) m_wnd.SetItemText(ids[i], r.lines[i]);
      SetStatus("Badge read from " + reader + " into lines 1 to 3.");
    };
  });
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
