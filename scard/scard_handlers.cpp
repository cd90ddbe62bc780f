// The dialog's card commands: the words of the last PC/SC result, and Reset.
#include "app/corvane_dlg.h"
#include "scard/card_name.h"
#include "scard/result_text.h"

void CCorvaneDlg::ShowResultText() { SetStatus(ResultText(m_cardmgr.m_lResult)); }

void CCorvaneDlg::OnReset() {
  std::string status;
  // The ATR as it always was, then what card it names.
  if (ResetCard(m_cardmgr, &status))
    SetStatus(status + scard::CardSentences(status.substr(0, status.find(' '))));
}
