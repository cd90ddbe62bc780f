#include <cstdio>
#include <cstring>
#include <memory>

#include "apdu/apdu_processer.h"
#include "apdu/console_window.h"
#include "app/corvane_dlg.h"
#include "ui/message_box.h"

using namespace res;

namespace {

const char kSection[] = "Apdu-File";
const char kKey[] = "URL";
constexpr int kApduTextSize = 1024;

}  // namespace

void CCorvaneDlg::OnApdu() { RunApdu(); }

ApduOutcome CCorvaneDlg::RunApdu() {
  ApduOutcome out;
  CApduProcesser parser;
  // Room for the longest response and the longest failure text with its marks.
  char szResponse[kResponseHexSize] = {};
  char szMessage[kErrorSize + 16] = {};
  int nStatusWord = 0;
  int bStepMode = 0;

  // One byte more than the box may hold, to tell a too long text from a full one.
  std::string text = m_wnd.GetItemText(IDC_APDU_TEXT, kApduTextSize + 1);
  if (text.empty()) {
    SetStatus(out.status = "Please Input Apdu.");
    m_wnd.SetFocus(IDC_APDU_TEXT);
    return out;
  }
  UpdateApduProfile(0);
  // A cut APDU would be a different APDU: refuse what does not fit.
  if (text.size() >= static_cast<size_t>(kApduTextSize) || text.find('\0') != std::string::npos) {
    SetStatus(out.status = "Your Apdu is invalid.");
    return out;
  }
  char szApdu[kApduTextSize] = {};
  memcpy(szApdu, text.data(), text.size());
  if (!parser.ParseApdu(szApdu)) {
    SetStatus(out.status = "Your Apdu is invalid.");
    return out;
  }
  int count = parser.GetCount();
  out.count = count;
  if (count < 2) {
    const char* apdu = parser.GetApdu(0);
    if (!apdu) {
      m_wnd.MessageBox("Your APDU is error!     ", "Error", ui::MB_ICONERROR);
      return out;
    }
    if (m_cardmgr.Transmit(apdu, szResponse, &nStatusWord)) {
      snprintf(szMessage, sizeof szMessage, "%s(%04X)", szResponse, nStatusWord);
      out.sent = true;
      out.statusWord = nStatusWord;
    } else {
      snprintf(szMessage, sizeof szMessage, "\n %s << ", m_cardmgr.m_szError);
    }
    SetStatus(out.status = szMessage);
    return out;
  }

  auto console = std::make_unique<CConsoleWindow>(&m_wnd);
  if (m_wnd.GetCheck(IDC_STEP_MODE) == ui::BST_CHECKED) bStepMode = 1;
  out.sent = true;
  for (int i = 0; i < count; ++i) {
    const char* apdu = parser.GetApdu(i);
    console->Printf("\n\n --> %s.", apdu);
    if (!m_cardmgr.Transmit(apdu, szResponse, &nStatusWord)) {
      snprintf(szMessage, sizeof szMessage, "\n %s << ", m_cardmgr.m_szError);
      console->Printf("%s", szMessage);
      out.sent = false;
      break;
    }
    out.statusWord = nStatusWord;
    console->Printf("\n <-- %s(%04X).", szResponse, nStatusWord);
    const char* expect = parser.GetExpect(i);
    console->Printf("\n #-- %s.", expect ? expect : "(null)");
    if (bStepMode) console->WaitForKey();
  }
  console->Printf("\n\nPress any key to continue...");
  console->WaitForKey();
  return out;
}

void CCorvaneDlg::UpdateApduProfile(int bLoad) {
  if (bLoad) {
    m_wnd.SetItemText(IDC_APDU_TEXT, m_wnd.GetProfileString(kSection, kKey));
  } else {
    m_wnd.WriteProfileString(kSection, kKey, m_wnd.GetItemText(IDC_APDU_TEXT, 0));
  }
}
