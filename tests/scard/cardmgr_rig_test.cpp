// Card manager against a private pcscd with the virtual reader and tag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/corvane_dlg.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "scard/sc_cardmgr.h"
#include "tests/support/headless_window.h"
#include "tests/support/vtag_client.h"

namespace {

// Runs CSCardmgr through a real PC/SC daemon with two virtual readers: at the start of a test
// reader 0 holds a tag and reader 1 is empty, and VTag lays tags on, lifts them and reads their
// memory past the card manager. A test lists the readers, connects by index and then polls or
// sends commands. Message boxes are only counted, so that a step meant to be quiet can be checked.
// The last test goes through the dialog and its own manager.
int g_boxCount = 0;
int CountBox(const char*, const char*, unsigned) { return ++g_boxCount, 1; }

class CardmgrRig : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxCount = 0;
    ui::SetAppMessageBoxSink(CountBox);
  }
  void TearDown() override { ui::SetAppMessageBoxSink(nullptr); }
  VTag tag;
};

TEST_F(CardmgrRig, ListsBothVirtualReadersInDaemonOrder) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1) << m.m_szError;
  ASSERT_EQ(m.m_arrReaders.GetSize(), 2);
  EXPECT_EQ(std::string(m.m_arrReaders[0].szName), VTag::ReaderName(0));
  EXPECT_EQ(std::string(m.m_arrReaders[1].szName), VTag::ReaderName(1));
  EXPECT_EQ(g_boxCount, 0);
}

TEST_F(CardmgrRig, ConnectToReaderWithoutTagGivesNoSmartcard) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  EXPECT_EQ(m.Connect(1), 0);
  EXPECT_EQ(static_cast<uint32_t>(m.m_lResult), 0x8010000Cu);
  EXPECT_STREQ(m.m_szError, "Cannot connect to this reader(Err: 0x8010000c");
  EXPECT_EQ(m.m_nReader, 1);
}

TEST_F(CardmgrRig, TransmitReadsUidAndPages) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1) << m.m_szError;
  char resp[kResponseHexSize];
  int sw = 0;
  ASSERT_EQ(m.Transmit("FFCA000000", resp, &sw), 1) << m.m_szError;
  EXPECT_STREQ(resp, "04123456789ABC");
  EXPECT_EQ(sw, 0x9000);

  // Lower-case hex text goes out as the same bytes.
  tag.Cmd("fill 0 00");
  // FFD6 writes and FFB0 reads; in both, 0004 is the page and the next 04 the number of bytes. A
  // write answers with the status word alone, so its text is empty.
  ASSERT_EQ(m.Transmit("ffd6000404a1b2c3d4", resp, &sw), 1);
  EXPECT_EQ(sw, 0x9000);
  EXPECT_STREQ(resp, "");
  EXPECT_EQ(tag.Page(0, 4), Bytes("A1B2C3D4"));
  ASSERT_EQ(m.Transmit("FFB0000404", resp, &sw), 1);
  EXPECT_STREQ(resp, "A1B2C3D4");
}

TEST_F(CardmgrRig, CardStateOfAPlacedTagIsSpecific) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  EXPECT_EQ(m.GetCardState(0), 6u);
  // The reader without a tag cannot be connected: no state.
  EXPECT_EQ(m.GetCardState(1), 0u);
  // The poll connects anew, so it sees the new tag without another listing.
  tag.Place(1);
  EXPECT_EQ(m.GetCardState(1), 6u);
}

TEST_F(CardmgrRig, ReconnectGivesTheAtr) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  char atr[kAtrHexSize];
  ASSERT_EQ(m.Reconnect(atr), 1);
  EXPECT_STREQ(atr, "3B8F8001804F0CA0000003060300030000000068");
  EXPECT_NE(m.m_dwProtocol, 0u);
}

TEST_F(CardmgrRig, TransmitAfterTheTagWasLiftedFails) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  tag.Lift(0);
  char resp[kResponseHexSize];
  int sw = -1;
  EXPECT_EQ(m.Transmit("FFCA000000", resp, &sw), 0);
  std::string err = m.m_szError;
  // Only the start of the code is fixed, which leaves open which PC/SC error the daemon gives for
  // a lifted tag.
  EXPECT_EQ(err.rfind("SCardTransmit.Error(0x8010", 0), 0u) << err;
  EXPECT_NE(err.find("): FFCA000000"), std::string::npos) << err;
  EXPECT_EQ(m.Disconnect(), 1);
}

TEST_F(CardmgrRig, ReaderListedAfterItsTagWasPlacedIsConnectable) {
  // Reader 1 gets a tag between two listings; a fresh connect reaches it.
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  tag.Place(1);
  ASSERT_EQ(m.ListReaders(), 1);
  EXPECT_EQ(m.Connect(1), 1) << m.m_szError;
  EXPECT_EQ(m.Disconnect(), 1);
  EXPECT_EQ(m.Disconnect(), 0);  // the handle is gone
}

// Many refreshes and connects must not use up the daemon (it allows 200
// contexts and handles): each replaced context and handle is given back.
TEST_F(CardmgrRig, ThousandRefreshesAndConnectsOnOneDialog) {
  ui::HeadlessWindow wnd;
  CCorvaneDlg dlg(wnd);
  wnd.SetEvents(&dlg);
  // Tells the window when the dialog's card work is over; without it the reader list could be
  // checked too early.
  wnd.SetSettled([&] { return !dlg.CardBusy(); });
  dlg.OnInitDialog();
  ASSERT_TRUE(wnd.Settle());
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(wnd.Click(res::IDC_REFRESH));
    ASSERT_EQ(wnd.At(res::IDC_READERS).entries.size(), 2u) << i << ": " << dlg.m_cardmgr.m_szError;
  }
  CSCardmgr& m = dlg.m_cardmgr;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(m.Connect(0), 1) << i << ": " << m.m_szError;
    // The poll makes a connection of its own, so each round replaces the handle more than once.
    ASSERT_EQ(m.GetCardState(0), 6u) << i;
  }
  EXPECT_EQ(g_boxCount, 0);
  // Each local manager must give back its context and card in its destructor, while the dialog's
  // manager goes on holding its own.
  for (int i = 0; i < 50; ++i) {
    CSCardmgr local;
    ASSERT_EQ(local.ListReaders(), 1);
    ASSERT_EQ(local.Connect(0), 1);
  }
  // Still usable.
  char resp[kResponseHexSize];
  int sw = 0;
  EXPECT_EQ(m.Transmit("FFCA000000", resp, &sw), 1) << m.m_szError;
}

}  // namespace
