// The debug console on a headless console host: output, the key wait, and
// marking text with the mouse into the clipboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apdu/console_window.h"
#include "tests/support/headless_window.h"
#include "ui/console_host.h"

using ui::InputRecord;

namespace {

constexpr uint32_t kLeft = ui::FROM_LEFT_1ST_BUTTON_PRESSED;
constexpr uint32_t kRight = ui::RIGHTMOST_BUTTON_PRESSED;

// Notes the input mode whenever a record is taken.
class RecordingHost : public ui::ConsoleHost {
 public:
  bool ReadInput(InputRecord* rec) override {
    modes.push_back(InputMode());
    return ConsoleHost::ReadInput(rec);
  }
  std::vector<uint32_t> modes;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { previous = ui::SetProcessConsole(&host); }
  void TearDown() override { ui::SetProcessConsole(previous); }

  // A fresh console showing the given rows from the top.
  std::unique_ptr<CConsoleWindow> Open(const std::vector<std::string>& rows) {
    auto c = std::make_unique<CConsoleWindow>(&owner);
    for (const auto& r : rows) c->Printf("%s\n", r.c_str());
    return c;
  }
  void Push(std::initializer_list<InputRecord> recs) {
    for (const auto& r : recs) host.PushInput(r);
  }
  static InputRecord Down(int x, int y) { return InputRecord::Mouse(x, y, kLeft); }
  static InputRecord Move(int x, int y, uint32_t b = kLeft) {
    return InputRecord::Mouse(x, y, b, ui::MOUSE_MOVED);
  }
  static InputRecord Up(int x, int y) { return InputRecord::Mouse(x, y, 0); }
  static InputRecord Key() { return InputRecord::Key(true, 'q'); }

  RecordingHost host;
  ui::ConsoleHost* previous = nullptr;
  ui::HeadlessWindow owner;
};

TEST_F(ConsoleTest, OpensTitledAndClosesWhatItOpened) {
  {
    auto c = Open({});
    EXPECT_TRUE(host.IsOpen());
    EXPECT_EQ(c->m_bAllocated, 1);
    EXPECT_EQ(host.Title(), "Dbg Console - Corvane (Advanced)");
    EXPECT_EQ(c->m_bHasAttributes, 1);
    EXPECT_EQ(c->m_wAttributes, 0x07);
  }
  EXPECT_FALSE(host.IsOpen());

  // A console that was there before keeps its title and stays open.
  ASSERT_TRUE(host.Allocate());
  host.SetTitle("mine");
  {
    auto c = Open({"x"});
    EXPECT_EQ(c->m_bAllocated, 0);
    EXPECT_EQ(c->m_hOutput, &host);
  }
  EXPECT_TRUE(host.IsOpen());
  EXPECT_EQ(host.Title(), "mine");
  EXPECT_EQ(host.RowText(0), "x");
  host.Free();
}

TEST_F(ConsoleTest, PrintfWritesTheTraceLines) {
  auto c = Open({});
  c->Printf("\n\n --> %s.", "00A4040000");
  c->Printf("\n <-- %s(%04X).", "6F10", 0x9000);
  c->Printf("\n #-- %s.", "9000");
  EXPECT_EQ(host.RowText(0), "");
  EXPECT_EQ(host.RowText(1), "");
  EXPECT_EQ(host.RowText(2), " --> 00A4040000.");
  EXPECT_EQ(host.RowText(3), " <-- 6F10(9000).");
  EXPECT_EQ(host.RowText(4), " #-- 9000.");
  // A text longer than the buffer is cut, not written past it.
  c->Printf("\n%s", std::string(5000, 'x').c_str());
  std::string all;
  for (int y = 5; y < 100; ++y) all += host.RowText(y);
  EXPECT_EQ(all.size(), 4094u);  // the line break and 4094 of the x fill 4095 bytes
}

TEST_F(ConsoleTest, MarksAreCopied) {
  struct Case {
    const char* name;
    std::vector<InputRecord> input;
    std::string clipboard;  // "<unchanged>" when nothing may be copied
  } cases[] = {
      {"click on X", {Down(0, 2), Up(0, 2)}, "X\r\n"},
      {"click on a blank", {Down(5, 2), Up(5, 2)}, "<unchanged>"},
      {"two rows", {Down(0, 0), Move(3, 1), Up(3, 1)}, "AB\r\nC\r\n"},
      {"dragged backwards", {Down(3, 1), Move(0, 0), Up(0, 0)}, "AB\r\nC\r\n"},
      {"only blanks", {Down(10, 0), Move(12, 1), Up(12, 1)}, "\r\n\r\n"},
      {"right button ends it",
       {Down(0, 0), Move(1, 0), InputRecord::Mouse(1, 0, kLeft | kRight)},
       "AB\r\n"},
      {"wheel ends it",
       {Down(0, 0), Move(1, 0), InputRecord::Mouse(1, 0, 0, ui::MOUSE_WHEELED)},
       "AB\r\n"},
      {"double click begins a mark",
       {InputRecord::Mouse(0, 2, kLeft, ui::DOUBLE_CLICK), Up(0, 2)},
       "X\r\n"},
      {"key up does not end the wait", {InputRecord::Key(false), Down(0, 2), Up(0, 2)}, "X\r\n"},
      {"tab stays", {Down(0, 3), Move(2, 3), Up(2, 3)}, "\tt\r\n"},
  };
  for (const Case& c : cases) {
    auto con = Open({"AB  ", "C   ", "X", "\tt "});
    owner.SetClipboardText("<unchanged>");
    for (const auto& r : c.input) host.PushInput(r);
    Push({Key(), Key()});
    con->WaitForKey();
    EXPECT_EQ(owner.Clipboard(), c.clipboard) << c.name;
    // The wait ended at the first key press; the second is still there.
    InputRecord left;
    EXPECT_TRUE(host.ReadInput(&left)) << c.name;
    EXPECT_FALSE(host.ReadInput(&left)) << c.name;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 15; ++x)
        ASSERT_EQ(host.Cell(x, y).Attributes, 0x07) << c.name << " " << x << "," << y;
  }
}

TEST_F(ConsoleTest, HighlightInvertsColourBitsOnly) {
  auto c = Open({"abc"});
  host.Cell(1, 0).Attributes = 0x8007;
  c->InvertCells(&host, {0, 0}, {1, 0});
  EXPECT_EQ(host.Cell(0, 0).Attributes, 0xF8);
  EXPECT_EQ(host.Cell(1, 0).Attributes, 0xF8);
  EXPECT_EQ(host.Cell(2, 0).Attributes, 0x07);
  c->InvertCells(&host, {1, 0}, {0, 0});
  EXPECT_EQ(host.Cell(0, 0).Attributes, 0x07);
  EXPECT_EQ(host.Cell(1, 0).Attributes, 0x07);
}

TEST_F(ConsoleTest, HighlightFollowsTheMouse) {
  auto c = Open({"abcd", "efgh"});
  host.modes.clear();
  Push({Down(0, 0), Move(1, 0), Move(2, 1), Move(1, 0), Key()});
  c->WaitForKey();
  // A key mid-mark ends the wait; the last highlight stays.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(host.Cell(x, y).Attributes, (y == 0 && x <= 1) ? 0xF8 : 0x07) << x << "," << y;
  // Mouse input was on while waiting, and the mode is back afterwards.
  ASSERT_FALSE(host.modes.empty());
  for (uint32_t m : host.modes) EXPECT_TRUE(m & ui::ENABLE_MOUSE_INPUT);
  EXPECT_FALSE(host.InputMode() & ui::ENABLE_MOUSE_INPUT);
  EXPECT_EQ(owner.Clipboard(), "");
}

TEST_F(ConsoleTest, WaitEndsWhenNoInputCanBeRead) {
  auto c = Open({});
  c->WaitForKey();  // an empty, closed input must not hang
  SUCCEED();
}

}  // namespace
