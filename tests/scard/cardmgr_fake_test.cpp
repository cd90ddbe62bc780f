// Card manager against a PC/SC library replaced at link time: result codes
// and listings a real daemon cannot be made to give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/message_box.h"
#include "scard/card_monitor.h"
#include "scard/sc_cardmgr.h"
#include "tests/support/fake_pcsc.h"

namespace {

// Drives CSCardmgr, and the scard classes beneath it, against FakePcsc, one shared object whose
// fields decide what the library calls return and which records what was sent and how many
// contexts, cards and transactions are open. The fixture resets that object before each test and
// collects message boxes in this vector, so a test can tell a failure that shows a box from one
// that only writes m_szError. The usual order is to list readers, connect by index, change a field
// of the fake, then check the result, the text and the state that was kept. The later tests leave
// the manager out and use Context, Card, Transaction and CardMonitor directly.
std::vector<std::string> g_boxes;
int RecordBox(const char* text, const char*, unsigned) {
  g_boxes.push_back(text);
  return 1;
}

// The reset is done in SetUp, so a test that stops early at a failed ASSERT cannot pass its fake
// results on to the next one.
class CardmgrFake : public ::testing::Test {
 protected:
  void SetUp() override {
    FakePcsc::Reset();
    g_boxes.clear();
    ui::SetAppMessageBoxSink(RecordBox);
  }
  void TearDown() override { ui::SetAppMessageBoxSink(nullptr); }
  FakePcsc& fake = FakePcsc::Get();
};

TEST_F(CardmgrFake, ConstructedState) {
  CSCardmgr m;
  EXPECT_STREQ(m.m_szError, "No error.");
  EXPECT_EQ(m.m_arrReaders.GetSize(), 0);
  EXPECT_EQ(m.m_dwReadersLen, 1024u);
}

TEST_F(CardmgrFake, ListsMultiStringInOrder) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.m_arrReaders.GetSize(), 2);
  EXPECT_STREQ(m.m_arrReaders[0].szName, "A");
  EXPECT_STREQ(m.m_arrReaders[1].szName, "B");
  // The listing is A, null, B, null and a closing null: five characters. The length the library
  // reports replaces the 1024 the object started with.
  EXPECT_EQ(m.m_dwReadersLen, 5u);
  // The rest of the record is zero.
  for (size_t i = 1; i < sizeof m.m_arrReaders[0].szName; ++i)
    ASSERT_EQ(m.m_arrReaders[0].szName[i], 0) << i;
}

TEST_F(CardmgrFake, ListingOfLengthOneIsEmpty) {
  CSCardmgr m;
  fake.readers = "";
  // The one character is the closing null, so this is a successful listing with no names in it.
  fake.listLength = 1;
  EXPECT_EQ(m.ListReaders(), 1);
  EXPECT_EQ(m.m_arrReaders.GetSize(), 0);
}

TEST_F(CardmgrFake, EstablishFailureWritesTextWithoutBox) {
  CSCardmgr m;
  fake.establish = SCARD_E_NO_SERVICE;
  EXPECT_EQ(m.ListReaders(), 0);
  EXPECT_STREQ(m.m_szError, "Function SCardEstablishContext returned 0x8010001D error code.");
  // m_lResult is signed, and PC/SC error codes have the top bit set, so it is cast before being
  // compared with the unsigned code.
  EXPECT_EQ(static_cast<uint32_t>(m.m_lResult), 0x8010001Du);
  EXPECT_TRUE(g_boxes.empty());
}

// Unlike a failed establish, a failed listing puts its text both in m_szError and in a box. The
// two readers of the earlier listing stay in the array, so a caller must go by the return value
// and not by whether the array is filled.
TEST_F(CardmgrFake, ListFailureKeepsReadersAndShowsBox) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  fake.list = SCARD_E_NO_READERS_AVAILABLE;
  EXPECT_EQ(m.ListReaders(), 0);
  EXPECT_STREQ(m.m_szError, "No reader available. (8010002e)");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "No reader available. (8010002e)");
  EXPECT_EQ(m.m_arrReaders.GetSize(), 2);
}

TEST_F(CardmgrFake, LongReaderNameIsCutAt259) {
  CSCardmgr m;
  // The nulls are added as single characters, because a string literal would end at the first one.
  // B must still be found: cutting the stored name to 259 must not shorten the step over all 300
  // characters in the listing.
  fake.readers = std::string(300, 'x') + '\0' + "B" + '\0';
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.m_arrReaders.GetSize(), 2);
  EXPECT_EQ(strlen(m.m_arrReaders[0].szName), 259u);
  EXPECT_STREQ(m.m_arrReaders[1].szName, "B");
}

TEST_F(CardmgrFake, ReplacedContextsAndHandlesAreGivenBack) {
  {
    CSCardmgr m;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(m.ListReaders(), 1);
    EXPECT_EQ(fake.contextsOpen, 1);
    // The index alternates 0, 1, 0, 1, 0. Each connect after the first replaces a held card, which
    // makes four cards left and one still open until the manager is destroyed.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(m.Connect(i % 2), 1);
    EXPECT_EQ(fake.cardsOpen, 1);
    EXPECT_EQ(fake.leftCards.size(), 4u);  // replaced with SCARD_LEAVE_CARD
  }
  EXPECT_EQ(fake.contextsOpen, 0);
  EXPECT_EQ(fake.cardsOpen, 0);
}

TEST_F(CardmgrFake, FailedConnectKeepsHandleAndProtocol) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  SCARDHANDLE held = m.m_hCard;
  fake.connect = SCARD_E_NO_SMARTCARD;
  EXPECT_EQ(m.Connect(1), 0);
  // After the failure the handle and protocol still belong to reader 0, while m_nReader already
  // says 1. m_nReader is therefore the reader last tried, not necessarily the one the handle is
  // for.
  EXPECT_EQ(m.m_hCard, held);
  EXPECT_EQ(m.m_dwProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
  EXPECT_EQ(m.m_nReader, 1);
  EXPECT_STREQ(m.m_szError, "Cannot connect to this reader(Err: 0x8010000c");
}

TEST_F(CardmgrFake, ConnectIndexOutOfBound) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(1), 1);
  // With two readers the valid indexes are 0 and 1. Values just outside are refused before
  // m_nReader is touched, in contrast to a connect that the library refuses.
  for (int index : {-1, 2}) {
    EXPECT_EQ(m.Connect(index), 0);
    EXPECT_STREQ(m.m_szError, "Index out of bound.");
    EXPECT_EQ(m.m_nReader, 1);
  }
}

TEST_F(CardmgrFake, TransmitSendsWithPciOfTheProtocol) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  char resp[kResponseHexSize];
  int sw = 0;
  fake.response = {0x0A, 0x1B, 0x2C, 0x3D, 0x90, 0x00};
  // Seven digits make three bytes: the odd last 4 is dropped and 00 A4 04 goes out. Of the six
  // bytes that come back, the last two become the status word 0x9000 and the first four the text.
  ASSERT_EQ(m.Transmit("00A4040", resp, &sw), 1);
  EXPECT_EQ(fake.lastCommand, (std::vector<unsigned char>{0x00, 0xA4, 0x04}));
  // The header sent with a command has to name the protocol that the connect made active, and give
  // its own size.
  EXPECT_EQ(fake.lastSendPci.dwProtocol, static_cast<unsigned long>(SCARD_PROTOCOL_T1));
  EXPECT_EQ(fake.lastSendPci.cbPciLength, sizeof(SCARD_IO_REQUEST));
  EXPECT_STREQ(resp, "0A1B2C3D");
  EXPECT_EQ(sw, 0x9000);
}

// With two or more bytes the last two are the status word. A single byte is taken as the status
// word itself, so 6A gives 0x6A with empty text and still counts as success. No bytes at all is a
// failure that leaves sw as the caller set it.
TEST_F(CardmgrFake, TransmitResponseShapes) {
  struct Case {
    std::vector<unsigned char> response;
    int result;
    const char* text;
    int sw;
  } cases[] = {
      {{0x90, 0x00}, 1, "", 0x9000},
      {{0x6A}, 1, "", 0x6A},
      {{}, 0, nullptr, -1},
  };
  for (const Case& c : cases) {
    // A new manager for each row starts with "No error.", so the check of m_szError at the end
    // cannot be met by text from the row before.
    CSCardmgr m;
    ASSERT_EQ(m.ListReaders(), 1);
    ASSERT_EQ(m.Connect(0), 1);
    fake.response = c.response;
    char resp[kResponseHexSize] = "untouched";
    int sw = -1;
    EXPECT_EQ(m.Transmit("FFCA000000", resp, &sw), c.result);
    // The failing row has a null text, because the contents of the buffer are not checked for it.
    if (c.text) {
      EXPECT_STREQ(resp, c.text);
    }
    EXPECT_EQ(sw, c.sw);
    // A send without an answer is a failure and says so, rather than
    // leaving "No error." or an older failure's words.
    EXPECT_STREQ(m.m_szError, c.result ? "No error." : "The card gave no answer to FFCA000000.");
  }
}

TEST_F(CardmgrFake, TransmitDoesNotTrustALengthAboveItsBuffer) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  fake.response = {0x90, 0x00};
  // Two bytes are really there, but the library claims 5000. Going by that count would read far
  // past the 1024-byte response buffer, so the whole reply is refused and neither output is
  // changed.
  fake.reportedLength = 5000;
  char resp[kResponseHexSize] = "untouched";
  int sw = -1;
  EXPECT_EQ(m.Transmit("FFCA000000", resp, &sw), 0);
  EXPECT_STREQ(resp, "untouched");
  EXPECT_EQ(sw, -1);
  EXPECT_STREQ(m.m_szError,
               "SCardTransmit reported a response of 5000 bytes to FFCA000000, more than the 1024 "
               "its buffer holds; the response was not used.");
  fake.reportedLength = 0;
}

TEST_F(CardmgrFake, TransmitFailuresAndLimits) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  // A failed transmit is reported through the return value and m_szError only. m_lResult keeps the
  // code of an earlier call, so it cannot be used to learn why a send failed.
  int32_t before = m.m_lResult;
  char resp[kResponseHexSize];
  int sw = 0;
  fake.transmit = SCARD_W_REMOVED_CARD;
  EXPECT_EQ(m.Transmit("FFCA000000", resp, &sw), 0);
  EXPECT_STREQ(m.m_szError, "SCardTransmit.Error(0x80100069): FFCA000000");
  EXPECT_EQ(m.m_lResult, before);

  // A command that can't fit the command buffer is refused, not cut.
  fake.transmit = SCARD_S_SUCCESS;
  // Emptied first, so that finding it still empty proves that nothing was sent.
  fake.lastCommand.clear();
  // 2050 digits are 1025 bytes, one more than the command buffer takes; the 2048 digits below are
  // 1024 bytes and just fit.
  std::string tooLong(2050, 'A');
  EXPECT_EQ(m.Transmit(tooLong.c_str(), resp, &sw), 0);
  EXPECT_TRUE(fake.lastCommand.empty());
  EXPECT_NE(std::string(m.m_szError).find("2048"), std::string::npos) << m.m_szError;
  std::string fits(2048, 'A');
  EXPECT_EQ(m.Transmit(fits.c_str(), resp, &sw), 1);
  EXPECT_EQ(fake.lastCommand.size(), 1024u);

  // A failure text quoting a long command is cut to the error buffer.
  fake.transmit = SCARD_E_NOT_TRANSACTED;
  EXPECT_EQ(m.Transmit(fits.c_str(), resp, &sw), 0);
  // The quoted command alone is 2048 characters. The text must fill the buffer up to its last
  // place and keep that place for the terminating null.
  EXPECT_EQ(strlen(m.m_szError), sizeof m.m_szError - 1);
}

// GetCardState turns the library's state into one number from 0 to 6. Where several bits are set
// the furthest stage counts: present and powered is 4, and adding negotiable makes 5. An active
// protocol lifts negotiable to 6, but not a card without power, which stays at 3. In the Windows
// table 0x00010034 loses its top half, and the remaining 0x34 is present, powered and negotiable
// in pcsc-lite's bits, so with T1 it gives 6.
TEST_F(CardmgrFake, CardStatesAreEnumerated) {
  struct Case {
    DWORD bits;
    DWORD protocol;
    unsigned long state;
  } cases[] = {
#ifdef _WIN32
      // Windows reports the enumerated state itself; Wine passes pcsc-lite's
      // bits on, its event counter in the top half.
      {SCARD_ABSENT, 0, 1},
      {SCARD_PRESENT, 0, 2},
      {SCARD_SWALLOWED, 0, 3},
      {SCARD_POWERED, 0, 4},
      {SCARD_NEGOTIABLE, 0, 5},
      {SCARD_SPECIFIC, SCARD_PROTOCOL_T1, 6},
      {0x00010034, SCARD_PROTOCOL_T1, 6},
      {0x0002000C, 0, 3},
      {SCARD_UNKNOWN, 0, 0},
#else
      {SCARD_ABSENT, 0, 1},
      {SCARD_PRESENT, 0, 2},
      {SCARD_PRESENT | SCARD_SWALLOWED, 0, 3},
      {SCARD_PRESENT | SCARD_POWERED, 0, 4},
      {SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE, 0, 5},
      {SCARD_PRESENT | SCARD_POWERED | SCARD_SPECIFIC, 0, 6},
      // What pcsc-lite reports for a connected card: negotiable, protocol active.
      {SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE, SCARD_PROTOCOL_T1, 6},
      {SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE, SCARD_PROTOCOL_T0, 6},
      {SCARD_PRESENT | SCARD_SWALLOWED, SCARD_PROTOCOL_T1, 3},  // unpowered
      {SCARD_UNKNOWN, 0, 0},
#endif
  };
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  for (const Case& c : cases) {
    fake.state = c.bits;
    // The test never calls Connect: the poll makes its own connection, and the protocol that
    // connection yields is part of the answer.
    fake.connectProtocol = c.protocol;
    EXPECT_EQ(m.GetCardState(), c.state) << c.bits << "/" << c.protocol;
  }
  // A failed status call gives 0, the same value as an unknown state, so 0 alone does not tell the
  // two apart.
  fake.status = SCARD_E_INVALID_HANDLE;
  EXPECT_EQ(m.GetCardState(), 0u);
}

TEST_F(CardmgrFake, PollWhoseConnectFailsHasNoState) {
  // A handle to reader A is held; the poll of B must not report A's card.
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  fake.connect = SCARD_E_NO_SMARTCARD;
  EXPECT_EQ(m.GetCardState(1), 0u);
  // Shows that the poll did try B, so the 0 comes from the failed connect and not from skipping
  // it.
  EXPECT_EQ(fake.lastReader, "B");
}

// The texts carry their own newline. Numbers outside 1 to 6, here 0 and 7, share one fallback
// text.
TEST_F(CardmgrFake, CardStateNames) {
  EXPECT_STREQ(CardStateName(1), "Card absent.\n");
  EXPECT_STREQ(CardStateName(5), "Card reset and waiting PTS negotiation.\n");
  EXPECT_STREQ(CardStateName(6), "Card has specific communication protocols set.\n");
  EXPECT_STREQ(CardStateName(0), "Unknown or unexpected card state.\n");
  EXPECT_STREQ(CardStateName(7), "Unknown or unexpected card state.\n");
}

TEST_F(CardmgrFake, CardStateWithoutReadersIsZero) {
  CSCardmgr m;
  EXPECT_EQ(m.GetCardState(), 0u);
  // No reader name reached the library, so the poll stopped before connecting.
  EXPECT_EQ(fake.lastReader, "");
}

TEST_F(CardmgrFake, PollUsesTheGivenReader) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  EXPECT_EQ(m.GetCardState(1), 6u);
  EXPECT_EQ(fake.lastReader, "B");
}

TEST_F(CardmgrFake, ReconnectKeepsTheCardsNewProtocol) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  fake.connectProtocol = SCARD_PROTOCOL_T0;
  ASSERT_EQ(m.Connect(0), 1);
  // The card may come back with another protocol than the one it was connected with. The manager
  // has to store the new one, because the header of later sends is chosen by it.
  fake.reconnectProtocol = SCARD_PROTOCOL_T1;
  fake.atr.assign(40, 0x11);  // the most SCardStatus may report
  char atr[kAtrHexSize];
  ASSERT_EQ(m.Reconnect(atr), 1);
  // Forty bytes of 0x11 become eighty digits, so the caller's buffer needs 81 characters with the
  // terminating null.
  EXPECT_EQ(std::string(atr), std::string(80, '1'));
  EXPECT_EQ(m.m_dwProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
  fake.reconnect = SCARD_W_REMOVED_CARD;
  // A marker: a failed reconnect returns 0 and writes no text, so whatever m_szError held before
  // is still there.
  strcpy(m.m_szError, "kept");
  EXPECT_EQ(m.Reconnect(atr), 0);
  EXPECT_STREQ(m.m_szError, "kept");
}

TEST_F(CardmgrFake, DisconnectReportsTheCall) {
  CSCardmgr m;
  ASSERT_EQ(m.ListReaders(), 1);
  ASSERT_EQ(m.Connect(0), 1);
  SCARDHANDLE h = m.m_hCard;
  EXPECT_EQ(m.Disconnect(), 1);
  // Disconnect does not clear m_hCard, so a handle that is not zero is no proof of a connection.
  // The return value only tells whether the library call succeeded.
  EXPECT_EQ(m.m_hCard, h);
  fake.disconnect = SCARD_E_INVALID_HANDLE;
  EXPECT_EQ(m.Disconnect(), 0);
}

TEST(HexText, Conversions) {
  char text[16];
  const unsigned char bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(BytesToHex(text, bytes, 2), 1);
  EXPECT_STREQ(text, "0AFF");
  // A length of zero still writes the terminating null, which clears the text of the call before.
  BytesToHex(text, bytes, 0);
  EXPECT_STREQ(text, "");
  // The filler shows how far HexToBytes writes. Its length counts digits, not bytes: four digits
  // fill two bytes and the third keeps 0xEE.
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(HexToBytes(out, "3b8F", 4), 1);
  EXPECT_EQ(out[0], 0x3B);
  EXPECT_EQ(out[1], 0x8F);
  EXPECT_EQ(out[2], 0xEE);
  HexToBytes(out, "123", 3);  // an odd last character is ignored
  EXPECT_EQ(out[0], 0x12);
  // Still the value from the conversion before, as three digits write only one byte.
  EXPECT_EQ(out[1], 0x8F);
}

}  // namespace

// The PC/SC layer under the card manager: what it opens it gives back once,
// however the objects are moved, and replies come as bytes with the status
// word apart.
namespace pcsc_layer {

TEST_F(CardmgrFake, LayerGivesBackWhatItOpensOnceHoweverMoved) {
  {
    scard::Context context;
    ASSERT_TRUE(scard::Context::Establish(&context).ok());
    scard::Card card;
    ASSERT_TRUE(context.Connect("A", &card).ok());
    {
      scard::Transaction held(card);
      EXPECT_TRUE(held.held());
      scard::Transaction moved = std::move(held);
      // Reading the moved-from object is intended: it must know that it no longer holds the
      // transaction, or its destructor would end it a second time.
      EXPECT_FALSE(held.held());
      EXPECT_EQ(fake.transactionsOpen, 1);
    }
    EXPECT_EQ(fake.transactionsOpen, 0);
    // Now other holds the card in reader A, and the connect to B below has to close that one,
    // which leaves one card open and not two.
    scard::Card other = std::move(card);
    EXPECT_FALSE(card.valid());
    scard::Context second = std::move(context);
    // A connect into a card that holds one gives the old one back first.
    ASSERT_TRUE(second.Connect("B", &other).ok());
    EXPECT_EQ(fake.cardsOpen, 1);
    EXPECT_EQ(fake.contextsOpen, 1);
  }
  // Locals are destroyed in reverse order, so second, the context, goes before other, the card.
  // Both counts must reach zero in that order too.
  EXPECT_EQ(fake.cardsOpen, 0);
  EXPECT_EQ(fake.contextsOpen, 0);
  EXPECT_EQ(fake.transactionsOpen, 0);

  // A refused transaction is not ended; a failed connect leaves no card.
  scard::Context context;
  ASSERT_TRUE(scard::Context::Establish(&context).ok());
  scard::Card card;
  fake.connect = SCARD_E_SHARING_VIOLATION;
  EXPECT_EQ(context.Connect("A", &card).code, SCARD_E_SHARING_VIOLATION);
  EXPECT_FALSE(card.valid());
  fake.connect = SCARD_S_SUCCESS;
  ASSERT_TRUE(context.Connect("A", &card).ok());
  fake.beginTransaction = SCARD_E_SHARING_VIOLATION;
  {
    // The constructor cannot return the refusal, so it is kept in rv(). Callers have to check
    // held() before relying on the card being theirs alone.
    scard::Transaction refused(card);
    EXPECT_FALSE(refused.held());
    EXPECT_EQ(refused.rv().code, SCARD_E_SHARING_VIOLATION);
  }
  EXPECT_EQ(fake.transactionsOpen, 0);
}

TEST_F(CardmgrFake, LayerRepliesAreBytesWithTheStatusWordApart) {
  scard::Context context;
  ASSERT_TRUE(scard::Context::Establish(&context).ok());
  scard::Card card;
  ASSERT_TRUE(context.Connect("A", &card).ok());
  struct Case {
    const char* name;
    std::vector<unsigned char> response;
    // 0 lets the fake report the true length of the response; another value is reported in its
    // place.
    DWORD reported;
    scard::Bytes data;
    int sw;
    const char* problem;
  } cases[] = {
      {"data and status", {0x04, 0xA1, 0x90, 0x00}, 0, {0x04, 0xA1}, 0x9000, ""},
      {"status alone", {0x6A, 0x82}, 0, {}, 0x6A82, ""},
      {"one byte", {0x61}, 0, {}, 0x61, ""},
      {"nothing", {}, 0, {}, 0, "The card gave no answer to FFCA000000."},
      {"more than the buffer",
       {0x90, 0x00},
       5000,
       {},
       0,
       "SCardTransmit reported a response of 5000 bytes to FFCA000000, more than the 1024 its "
       "buffer holds; the response was not used."},
  };
  const scard::Bytes apdu = {0xFF, 0xCA, 0x00, 0x00, 0x00};
  for (const Case& c : cases) {
    fake.response = c.response;
    fake.reportedLength = c.reported;
    scard::Response r;
    const scard::Rv rv = card.Transmit(apdu, &r);
    // Here rv covers only the library call, so it is ok even for an empty or oversized reply,
    // where CSCardmgr::Transmit returns 0. A caller needs TransmitProblem, whose empty text means
    // the reply can be used.
    EXPECT_TRUE(rv.ok()) << c.name;
    EXPECT_EQ(r.data, c.data) << c.name;
    EXPECT_EQ(r.sw, c.sw) << c.name;
    EXPECT_EQ(scard::TransmitProblem(rv, r, scard::Hex(apdu)), c.problem) << c.name;
    EXPECT_EQ(fake.lastCommand, apdu) << c.name;
  }
  fake.reportedLength = 0;
  fake.transmit = SCARD_W_REMOVED_CARD;
  scard::Response r;
  const scard::Rv rv = card.Transmit(apdu, &r);
  EXPECT_EQ(rv.code, SCARD_W_REMOVED_CARD);
  EXPECT_EQ(scard::TransmitProblem(rv, r, "FFCA000000"),
            "SCardTransmit.Error(0x80100069): FFCA000000");
}

TEST_F(CardmgrFake, LayerTracesEveryCallItMakesWhenAsked) {
  ::testing::internal::CaptureStderr();
  {
    scard::Context context;
    // The flag is given once, to the context. Connect takes none, so the card has to inherit it
    // for its transmit and disconnect to be traced.
    ASSERT_TRUE(scard::Context::Establish(&context, true).ok());
    scard::Card card;
    ASSERT_TRUE(context.Connect("A", &card).ok());
    scard::Response r;
    (void)card.Transmit({0xFF, 0xCA, 0x00, 0x00, 0x00}, &r);
  }
  // Taken after the inner scope has closed, because the disconnect and the release are traced from
  // the destructors.
  const std::string trace = ::testing::internal::GetCapturedStderr();
  for (const char* line : {"SCardEstablishContext: 0x00000000", "SCardConnect: 0x00000000",
                           "SCardTransmit: 0x00000000", "  > FFCA000000\n  < 9000\n",
                           "SCardDisconnect: 0x00000000", "SCardReleaseContext: 0x00000000"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << " in\n" << trace;
  // Without the flag, nothing.
  ::testing::internal::CaptureStderr();
  {
    scard::Context context;
    ASSERT_TRUE(scard::Context::Establish(&context).ok());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace pcsc_layer

// A library whose every wait answers at once, whatever states it was given
// (Wine's winscard), must not turn the monitor's wait into a busy loop; a
// card that comes is still seen.
TEST_F(CardmgrFake, MonitorDoesNotSpinOnWaitsThatAnswerAtOnce) {
  FakePcsc& f = FakePcsc::Get();
  f.waitsAnswerAtOnce = true;
  // The top half of a PC/SC reader state counts card events. It goes from 1 here to 2 below, so
  // the later state is newer as well as different.
  f.readerState = SCARD_STATE_EMPTY | (1u << 16);
  scard::CardMonitor m;
  ASSERT_TRUE(m.Start());
  // The first answer is news (the readers' count); the monitor's user then
  // waits on, as the dialog's monitor thread does.
  m.Wait(100);
  // Counted afresh, so that the calls of the start and the first wait do not weigh on the limit.
  f.statusChangeCalls = 0;
  const auto end = scard::Clock::now() + std::chrono::milliseconds(300);
  while (scard::Clock::now() < end) EXPECT_TRUE(m.Wait(100).empty());
  // A short nap between asks makes about a dozen; spinning, many thousands.
  EXPECT_LT(f.statusChangeCalls, 60);
  f.readerState = SCARD_STATE_PRESENT | (2u << 16);
  const std::vector<scard::MonitorEvent> events = m.Wait(300);
  // The fake shows the same state for both readers, so one change gives two events, in the order
  // of the listing.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, scard::MonitorEvent::Kind::kCardIn);
  EXPECT_EQ(events[0].reader, "A");
  EXPECT_EQ(events[1].reader, "B");
}
