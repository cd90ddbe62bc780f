// The Reset command against the virtual tag.
#include <gtest/gtest.h>

#include <string>

#include "app/corvane_dlg.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "scard/card_name.h"
#include "tests/support/drive_write.h"
#include "tests/support/headless_window.h"
#include "tests/support/vtag_client.h"

using namespace res;

namespace {

class ResetRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) { return 1; });
    dlg = std::make_unique<CCorvaneDlg>(wnd);
    wnd.SetEvents(dlg.get());
    wnd.SetSettled([this] { return !dlg->CardBusy(); });
    dlg->OnInitDialog();
    ASSERT_TRUE(wnd.Settle());
  }
  void TearDown() override { ui::SetAppMessageBoxSink(nullptr); }
  // Connects as a Write does, so Reset becomes available.
  void Connect() {
    wnd.Type(IDC_LINE1, "x");
    ASSERT_TRUE(wnd.Click(IDC_WRITE));
    DriveWrite(wnd, *dlg);
    ASSERT_TRUE(wnd.IsItemEnabled(IDC_RESET));
  }
  std::string Status() { return wnd.At(IDC_STATUS).text; }

  VTag tag;
  ui::HeadlessWindow wnd;
  std::unique_ptr<CCorvaneDlg> dlg;
};

TEST_F(ResetRig, ShowsTheAtrAndProtocol) {
  Connect();
  ASSERT_TRUE(wnd.Click(IDC_RESET));
  // The ATR and protocol, then the card it names (and what pcsc-tools' list
  // says of it, where that list is installed).
  const std::string atr = "3B8F8001804F0CA0000003060300030000000068";
  EXPECT_EQ(Status(), atr + " (T=1)." + scard::CardSentences(atr));
  EXPECT_EQ(Status().rfind(atr + " (T=1). Card: MIFARE Ultralight / NTAG (Type 2).", 0), 0u);
  // The card stays connected and the buttons stay as they were.
  EXPECT_TRUE(wnd.IsItemEnabled(IDC_RESET));
  EXPECT_TRUE(wnd.IsItemEnabled(IDC_CLOSE));
  EXPECT_FALSE(wnd.IsItemEnabled(IDC_WRITE));
  wnd.SetItemText(IDC_APDU_TEXT, "FFCA000000");
  dlg->OnApdu();
  ASSERT_TRUE(wnd.Settle());
  EXPECT_EQ(Status(), "04123456789ABC(9000)");
}

TEST_F(ResetRig, OtherAtrs) {
  struct Case {
    const char* atr;
    std::string status;
  } cases[] = {
      {"3B00", "3B00 (T=0)."},
      {"3B021450", "3B021450 (T=0)."},
      {"3B80801F0718", "3B80801F0718 (T=15)."},
  };
  Connect();
  for (const Case& c : cases) {
    tag.Cmd(std::string("atr 0 ") + c.atr);
    wnd.SetItemText(IDC_STATUS, "");
    ASSERT_TRUE(wnd.Click(IDC_RESET));
    EXPECT_EQ(Status(), c.status + scard::CardSentences(c.atr)) << c.atr;
  }
}

// pcscd refuses to power a card whose ATR begins with 03 (an inverse
// convention TS read as direct): the reconnect fails and Reset shows nothing.
// The parser's handling of such an ATR is covered offline.
TEST_F(ResetRig, AtrTheDaemonRefusesShowsNothing) {
  Connect();
  tag.Cmd("atr 0 03FE7F00");
  wnd.SetItemText(IDC_STATUS, "before");
  ASSERT_TRUE(wnd.Click(IDC_RESET));
  EXPECT_EQ(Status(), "before");
}

TEST_F(ResetRig, NothingShownWhenTheTagIsGone) {
  Connect();
  wnd.SetItemText(IDC_STATUS, "before");
  tag.Lift(0);
  ASSERT_TRUE(wnd.Click(IDC_RESET));
  EXPECT_EQ(Status(), "before");
}

}  // namespace
