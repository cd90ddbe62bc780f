// The banner: how attaching it moves the dialog's controls, and what it paints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/corvane_dlg.h"
#include "app/dialog_header.h"
#include "base/message_box.h"
#include "res/templates.h"
#include "tests/support/headless_window.h"

using namespace res;

namespace {

// Notes every drawing call as one line of text.
class RecordingPaint : public ui::IPaintTarget {
 public:
  explicit RecordingPaint(ui::Rect client) : m_client(client) {}
  ui::Rect ClientRect() const override { return m_client; }
  // Asks the current system object at each call, so a theme set by a test reaches the painting
  // code.
  uint32_t SysColour(int index) const override { return ui::System().Colour(index); }
  void SetTextColour(uint32_t c) override { ops.push_back("textcolour " + std::to_string(c)); }
  void FillSolid(const ui::Rect& r, uint32_t c) override { Add("fill", r, c); }
  void Draw3dRect(const ui::Rect& r, uint32_t tl, uint32_t br) override {
    Add("edge", r, tl, std::to_string(br));
  }
  // Icons and bitmaps come without a size, so their last two coordinates are noted as 0, as in
  // "icon 10,10,0,0 128".
  void DrawIcon(int x, int y, int id) override { Add("icon", {x, y, 0, 0}, id); }
  void DrawBitmap(int x, int y, int id) override { Add("bitmap", {x, y, 0, 0}, id); }
  void SelectFont(int h, int w, const char* face) override {
    ops.push_back("font " + std::to_string(h) + " " + std::to_string(w) + " " + face);
  }
  void DrawText(const std::string& t, const ui::Rect& r, unsigned flags) override {
    Add("text", r, flags, t);
  }
  std::vector<std::string> ops;

 private:
  // Writes the name, the four edges, the value in decimal and any extra text: a fill with 0x1E1E1E
  // over 400 by 58 pixels becomes "fill 0,0,400,58 1973790".
  void Add(const char* what, const ui::Rect& r, uint32_t v, const std::string& extra = "") {
    ops.push_back(std::string(what) + " " + std::to_string(r.left) + "," + std::to_string(r.top) +
                  "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + " " +
                  std::to_string(v) + (extra.empty() ? "" : " " + extra));
  }
  ui::Rect m_client;
};

// Reports icons of 48 pixels both ways and leaves the other metrics as they are.
class LargeIcons : public ui::SystemInfo {
 public:
  int Metric(int which) const override {
    return which == ui::SM_CYICON || which == ui::SM_CXICON ? 48 : SystemInfo::Metric(which);
  }
};

// A dark theme's colours.
class DarkTheme : public ui::SystemInfo {
 public:
  uint32_t Colour(int index) const override {
    return index == ui::COLOR_WINDOW       ? 0x1E1E1E
           : index == ui::COLOR_WINDOWTEXT ? 0xF0F0F0
                                           : 0x404040;
  }
};

class NoLogo : public ui::SystemInfo {
 public:
  // Reports failure without touching the sizes, as for a bitmap that cannot be found.
  bool BitmapSize(int, int*, int*) const override { return false; }
};

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetAppMessageBoxSink([](const char*, const char*, unsigned) { return 1; });
  }
  void TearDown() override {
    // Tests install system objects that live on their own stack. The pointer has to be dropped
    // here, or the next test would use an object that is gone.
    ui::SetSystem(nullptr);
    ui::SetAppMessageBoxSink(nullptr);
  }
};

TEST_F(BannerTest, DialogGrowsAndEveryControlMovesBelowTheBanner) {
  ui::HeadlessWindow wnd;
  std::vector<ui::Rect> before;
  // Taken before OnInitDialog, which attaches the banner and moves the controls.
  for (int i = 0; i < wnd.ChildCount(); ++i) before.push_back(wnd.GetChildRect(i));
  ui::Rect client = wnd.GetClientRect(), frame = wnd.GetWindowRect();
  CCorvaneDlg dlg(wnd);
  wnd.SetEvents(&dlg);
  dlg.OnInitDialog();

  EXPECT_EQ(wnd.GetClientRect().Height(), client.Height() + 60);
  EXPECT_EQ(wnd.GetClientRect().Width(), client.Width());
  for (int i = 0; i < wnd.ChildCount(); ++i) {
    ui::Rect r = wnd.GetChildRect(i);
    EXPECT_EQ(r.left, before[i].left + 1) << wnd.GetChildId(i);
    // One more than the 60 pixels the dialog grows by, just as the left edge moves by 1.
    EXPECT_EQ(r.top, before[i].top + 61) << wnd.GetChildId(i);
    EXPECT_EQ(r.Width(), before[i].Width());
    EXPECT_EQ(r.Height(), before[i].Height());
  }
  ASSERT_TRUE(wnd.HasPaintedChild());
  // The banner starts one pixel outside the client area at the left and top. It is as wide as the
  // whole window frame, not the client area, and 60 high: from -1 to 59.
  EXPECT_EQ(wnd.PaintedChildRect(), (ui::Rect{-1, -1, frame.Width() - 1, 59}));
  EXPECT_EQ(dlg.m_header.m_strTitle, "  Halvorn NFC Mirelle Demo");
  EXPECT_EQ(dlg.m_header.m_strSubtitle, "BADGES ONTO NFC TAGS");
}

TEST_F(BannerTest, PaintsBandEdgeIconLogoAndTexts) {
  ui::HeadlessWindow wnd;
  CCorvaneDlg dlg(wnd);
  wnd.SetEvents(&dlg);
  dlg.OnInitDialog();
  const int R = wnd.PaintedChildRect().Width();
  RecordingPaint dc({0, 0, R, 60});
  wnd.Paint(dc);
  const std::string r = std::to_string(R);
  const uint32_t window = ui::System().Colour(ui::COLOR_WINDOW);
  const uint32_t shadow = ui::System().Colour(ui::COLOR_BTNSHADOW);
  const uint32_t light = ui::System().Colour(ui::COLOR_BTNHIGHLIGHT);
  const uint32_t text = ui::System().Colour(ui::COLOR_WINDOWTEXT);
  // The calls in painting order. The fill stops at 58, so it leaves the two-pixel edge drawn
  // before it intact. The title starts at 52, ten pixels right of a 32-pixel icon placed at 10,
  // and its box ends at 25, where the subtitle's begins. Three spaces precede the title: one
  // separator and two of its own.
  std::vector<std::string> want = {
      "edge 0,58," + r + ",60 " + std::to_string(shadow) + " " + std::to_string(light),
      "fill 0,0," + r + ",58 " + std::to_string(window),
      "textcolour " + std::to_string(text),
      "icon 10,10,0,0 128",
      "bitmap " + std::to_string(R - 150) + ",0,0,0 134",
      "font 15 700 Tahoma",
      "text 52,10," + std::to_string(R - 11) + ",25 40976   Halvorn NFC Mirelle Demo",
      "font 13 400 Tahoma",
      "text 62,25," + std::to_string(R - 11) + ",60 40976 BADGES ONTO NFC TAGS",
  };
  // Comparing the whole list also catches an extra, missing or reordered call.
  EXPECT_EQ(dc.ops, want);
}

// The band and the texts take the window's colours at each paint, unless
// the banner was given its own.
TEST_F(BannerTest, ColoursComeFromTheWindowUnlessGiven) {
  DarkTheme dark;
  ui::SetSystem(&dark);
  // The two colours are independent: giving one leaves the other to the theme. Wanted values are
  // decimal, so 0x00FFEEDD is "16772829".
  struct Case {
    uint32_t background, text;  // given; kDefaultColour: none
    std::string wantFill, wantText;
  } cases[] = {
      {CDialogHeader::kDefaultColour, CDialogHeader::kDefaultColour, "1973790", "15790320"},
      {0x00FFEEDD, CDialogHeader::kDefaultColour, "16772829", "15790320"},
      {CDialogHeader::kDefaultColour, 0x000000FF, "1973790", "255"},
  };
  for (const Case& c : cases) {
    // A banner with no dialog is enough here, as OnPaint needs just the paint target.
    CDialogHeader h;
    h.m_clrBackground = c.background;
    h.m_clrText = c.text;
    RecordingPaint dc({0, 0, 400, 60});
    h.OnPaint(dc);
    // Stops the test before the indexing below could run past the end of the list.
    ASSERT_GE(dc.ops.size(), 3u);
    EXPECT_EQ(dc.ops[1], "fill 0,0,400,58 " + c.wantFill);
    EXPECT_EQ(dc.ops[2], "textcolour " + c.wantText);
  }
}

TEST_F(BannerTest, LargeIconsMakeItTaller) {
  LargeIcons large;
  ui::SetSystem(&large);
  ui::HeadlessWindow wnd;
  int h = wnd.GetClientRect().Height();
  CCorvaneDlg dlg(wnd);
  wnd.SetEvents(&dlg);
  dlg.OnInitDialog();
  // The icon height plus 21 outgrows the usual 60. With 32-pixel icons it is only 53, so 60
  // stands. The dialog then grows by the same 69.
  EXPECT_EQ(dlg.m_header.m_nHeight, 48 + 21);
  EXPECT_EQ(wnd.GetClientRect().Height(), h + 69);
}

TEST_F(BannerTest, NoLogoWhenTheBitmapIsMissing) {
  NoLogo none;
  ui::SetSystem(&none);
  ui::HeadlessWindow wnd;
  CCorvaneDlg dlg(wnd);
  wnd.SetEvents(&dlg);
  dlg.OnInitDialog();
  // -1 marks a banner without a logo, and painting must then skip the bitmap.
  EXPECT_EQ(dlg.m_header.m_nLogoId, -1);
  RecordingPaint dc({0, 0, 400, 60});
  wnd.Paint(dc);
  // rfind from position 0 matches only at the start of the text, so this tests that no call is a
  // bitmap; the rest of the banner may still be drawn.
  for (const auto& op : dc.ops) EXPECT_EQ(op.rfind("bitmap", 0), std::string::npos) << op;
}

TEST_F(BannerTest, HeightRulesAndNullTexts) {
  CDialogHeader h;
  // A request below the minimum is raised to it, while a larger one such as 80 is taken as it is.
  h.RequestHeight(10);
  EXPECT_EQ(h.m_nHeight, 53);  // 32-pixel icons: the larger of 53 and 51
  h.RequestHeight(80);
  EXPECT_EQ(h.m_nHeight, 80);
  h.SetTitle("x");
  // Set to "x" first, to show that a null text clears the title and does not merely leave it
  // alone.
  h.SetTitle(nullptr);
  h.SetSubtitle(nullptr);
  EXPECT_EQ(h.m_strTitle, "");
  EXPECT_EQ(h.m_strSubtitle, "");
  // Nothing is compared after these two calls: the check is that they return when given no dialog.
  h.AttachToDialog(nullptr);
  h.ShiftSiblings(nullptr);
}

}  // namespace
