#include "apdu/apdu_processer.h"
#include "apdu/apdu_run.h"
#include "apdu/console_window.h"
#include "app/corvane_dlg.h"
#include "base/ansi.h"
#include "base/message_box.h"
#include "scard/status_words.h"

using namespace res;

namespace {

const char kSection[] = "Apdu-File";
const char kKey[] = "URL";

}  // namespace

void CCorvaneDlg::OnApdu() { RunApdu(true); }

namespace {

// The batch trace goes to the debug console.
class ConsoleTrace : public apdu::ApduTrace {
 public:
  explicit ConsoleTrace(CConsoleWindow& console) : m_console(console) {}
  void Print(const std::string& text) override { m_console.Printf("%s", text.c_str()); }
  bool WaitForKey() override { return m_console.WaitForKey() != 0; }

 private:
  CConsoleWindow& m_console;
};

}  // namespace

void CCorvaneDlg::RunApdu(bool bRemember) {
  CApduProcesser parser;
  // One byte more than the box may hold, to tell a too long text from a full one.
  std::string text = m_wnd.GetItemText(IDC_APDU_TEXT, apdu::kApduTextSize + 1);
  if (text.empty()) {
    SetStatus(apdu::kApduEmptyText);
    m_wnd.SetFocus(IDC_APDU_TEXT);
    return;
  }
  const std::u32string lost = m_wnd.GetItemTextLost(IDC_APDU_TEXT);
  if (!lost.empty()) {
    SetStatus("The APDU text holds characters that Windows-1252 cannot show (" +
              base::DescribeChars(lost) + "): nothing was sent.");
    return;
  }
  if (bRemember) UpdateApduProfile(0);
  // A script is opened by its file-system name; the box holds it as ANSI.
  if (IsScriptPath(text.c_str())) text = base::AnsiToUtf8(text);
  std::string refused = apdu::ParseApduText(text, parser);
  if (!refused.empty()) {
    SetStatus(refused);
    return;
  }
  // A reset in the text runs it in the console, where its ATR is traced.
  if (parser.GetCount() < 2 && parser.Resets().empty()) {
    const char* apdu = parser.GetApdu(0);
    if (!apdu) {
      m_wnd.MessageBox(apdu::kApduErrorText, "Error", ui::MB_ICONERROR);
      return;
    }
    CardJob([this, apdu = std::string(apdu), notes = parser.Notes()](CSCardmgr& card) -> Then {
      apdu::ApduSend s = apdu::SendApdu(card, apdu.c_str());
      // The response as it always was, then what the status word means and
      // what of the text was not sent.
      std::string status = s.text;
      if (s.sent && s.statusWord != 0x9000) {
        const std::string meaning = StatusWordMeaning(s.statusWord);
        if (!meaning.empty()) status += " " + meaning + ".";
      }
      for (const std::string& note : notes) status += " Not sent: " + note + ".";
      return [this, status] { SetStatus(status); };
    });
    return;
  }
  // The batch runs on the card session as a console program runs: it
  // writes its trace and waits for keys there, never on the window's thread.
  const bool step = m_wnd.GetCheck(IDC_STEP_MODE) == ui::BST_CHECKED;
  m_batchRunning = true;
  CardJob([this, parsed = std::make_shared<CApduProcesser>(std::move(parser)), step,
           owner = &m_wnd](CSCardmgr& card) -> Then {
    {
      CConsoleWindow console(owner);
      ConsoleTrace trace(console);
      apdu::RunApduBatch(card, *parsed, step, trace);
    }
    return [this] { m_batchRunning = false; };
  });
}

void CCorvaneDlg::UpdateApduProfile(int bLoad) {
  if (bLoad) {
    m_wnd.SetItemText(IDC_APDU_TEXT, m_wnd.GetProfileString(kSection, kKey));
  } else {
    m_wnd.WriteProfileString(kSection, kKey, m_wnd.GetItemText(IDC_APDU_TEXT, 0));
  }
}
