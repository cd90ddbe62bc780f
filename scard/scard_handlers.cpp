// The dialog's card commands: the words of the last PC/SC result, and Reset.
#include "app/corvane_dlg.h"
#include "scard/card_name.h"
#include "scard/result_text.h"

void CCorvaneDlg::ShowResultText() { SetStatus(ResultText(m_lastResult)); }

void CCorvaneDlg::OnReset() {
  CardJob([this](CSCardmgr& card) -> Then {
    std::string status;
    if (!ResetCard(card, &status)) return nullptr;
    // The ATR as it always was, then what card it names.
    return [this, status] {
      SetStatus(status + scard::CardSentences(status.substr(0, status.find(' '))));
    };
  });
}
