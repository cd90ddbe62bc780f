// The Win32 window layer's parts that need no display: Windows-1252 text to
// and from UTF-16, the dialog template the dialog manager is given, and the
// profile in the registry. The dialog itself is tested on Xvfb
// (tests/windows/dialog_wine_test.sh).
#include "ui/win32_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "res/templates.h"
#include "ui/win32_text.h"

namespace {

TEST(Win32Text, EveryWindows1252ByteComesBackAsItWent) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    // Windows-1252 leaves these five without a character.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    // The loop covers bytes from 0x20 up; control bytes below that are not tested here.
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(ui::AnsiFromWide(ui::WideFromAnsi(one)), one) << b;
  }
  // A mapping that is wrong the same way in both directions would pass the loop, so three
  // characters are pinned to their exact code points.
  EXPECT_EQ(ui::WideFromAnsi("\x80\x92\xE4"), L"\u20AC\u2019\u00E4");
}

TEST(Win32Text, CharactersWithoutAByteAreDroppedAndNamed) {
  const struct {
    std::wstring in;
    // A literal here is split after \xF3 because a hex escape would otherwise take the following
    // "d" as one more digit.
    std::string kept;
    std::u32string lost;
  } cases[] = {
      {L"Zo\u00EB \u0141\u00F3d\u017A",
       "Zo\xEB \xF3"
       "d",
       U"\u0141\u017A"},
      // A pair of surrogates is one character, and it is lost as one.
      {L"a\xD83D\xDE00z", "az", U"\U0001F600"},
      // A lone surrogate is kept as itself, never as '?'.
      {L"a\xD800z", "az", U"\xD800"},
      {L"", "", U""},
  };
  for (const auto& c : cases) {
    std::u32string lost;
    EXPECT_EQ(ui::AnsiFromWide(c.in, &lost), c.kept);
    EXPECT_EQ(lost, c.lost);
  }
  // The pair joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ(ui::CharsFromWide(L"a\xD83D\xDE00"), U"a\U0001F600");
}

TEST(Win32Text, Utf8RoundTripsThroughUtf16) {
  // The names cover one-, two- and four-byte UTF-8 sequences; the last needs a surrogate pair in
  // UTF-16.
  const std::string names[] = {"C:\\Tools\\script.apdu",
                               "Z:\\tmp\\\xC5\x81\xC3\xB3"
                               "d\xC5\xBA.apdu",
                               "\xF0\x9F\x98\x80"};
  for (const std::string& n : names) EXPECT_EQ(ui::Utf8FromWide(ui::WideFromUtf8(n)), n);
}

// The template read back as the dialog manager reads it.
struct Item {
  unsigned long style, exStyle;
  int x, y, cx, cy;
  unsigned long id;
  unsigned atom;
  std::wstring text;
  // Stays -1 unless the title is a resource number instead of text.
  int ordinal = -1;
};
struct Parsed {
  unsigned long style, exStyle;
  int count, cx, cy;
  std::wstring caption, font;
  int points;
  std::vector<Item> items;
};

// A cursor over little-endian words. It keeps only a reference, so the bytes must outlive it, and
// at() throws on a truncated template instead of reading past its end.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& b) : b_(b) {}
  unsigned Word() {
    unsigned v = b_.at(at_) | (b_.at(at_ + 1) << 8);
    at_ += 2;
    return v;
  }
  unsigned long Dword() {
    // The low word is read in its own statement because the operands of | have no fixed evaluation
    // order.
    unsigned long lo = Word();
    return lo | (static_cast<unsigned long>(Word()) << 16);
  }
  std::wstring Text() {
    std::wstring s;
    // The terminating zero is consumed too, so the cursor ends on the next field; an empty string
    // takes one word.
    for (unsigned c = Word(); c; c = Word()) s += static_cast<wchar_t>(c);
    return s;
  }
  // Rounds up to a multiple of four counted from the template's start: 5 becomes 8, and 8 stays 8.
  void Align() { at_ = (at_ + 3) & ~size_t{3}; }
  bool AtEnd() const { return at_ == b_.size(); }

 private:
  const std::vector<unsigned char>& b_;
  size_t at_ = 0;
};

// Each read moves the cursor, so the order of statements is the layout itself. Reads whose result
// is dropped still have to happen, or every later field would shift.
Parsed Parse(const std::vector<unsigned char>& bytes) {
  Reader r(bytes);
  Parsed p{};
  // Version 1 and signature 0xFFFF mark the extended template, where a help ID follows and the
  // extended style comes before the style.
  EXPECT_EQ(r.Word(), 1u);
  EXPECT_EQ(r.Word(), 0xFFFFu);
  r.Dword();
  p.exStyle = r.Dword();
  p.style = r.Dword();
  p.count = static_cast<int>(r.Word());
  r.Word();
  r.Word();
  p.cx = static_cast<int>(r.Word());
  p.cy = static_cast<int>(r.Word());
  EXPECT_EQ(r.Word(), 0u);  // menu
  EXPECT_EQ(r.Word(), 0u);  // class
  p.caption = r.Text();
  p.points = static_cast<int>(r.Word());
  // Weight, then italic and character set packed in one word.
  r.Word();
  r.Word();
  p.font = r.Text();
  for (int i = 0; i < p.count; ++i) {
    // Items start on a four-byte boundary. Aligning before each item, not after, means padding
    // behind the last one would fail the AtEnd check.
    r.Align();
    Item it;
    r.Dword();
    it.exStyle = r.Dword();
    it.style = r.Dword();
    // Going through short keeps the sign: 0xFFFF is -1, not 65535.
    it.x = static_cast<short>(r.Word());
    it.y = static_cast<short>(r.Word());
    it.cx = static_cast<short>(r.Word());
    it.cy = static_cast<short>(r.Word());
    it.id = r.Dword();
    // 0xFFFF says the class is given as an atom, not as a name.
    EXPECT_EQ(r.Word(), 0xFFFFu);
    it.atom = r.Word();
    // The first title word decides the form: 0xFFFF means a resource number follows, 0 is an empty
    // title, and anything else is already the first character, so it is put back in front of the
    // rest.
    const unsigned first = r.Word();
    if (first == 0xFFFF) {
      it.ordinal = static_cast<int>(r.Word());
    } else if (first) {
      it.text = static_cast<wchar_t>(first) + r.Text();
    }
    EXPECT_EQ(r.Word(), 0u);  // no creation data
    p.items.push_back(it);
  }
  EXPECT_TRUE(r.AtEnd());
  return p;
}

constexpr unsigned long kVisible = 0x10000000, kDisabled = 0x08000000, kTabStop = 0x00010000;
constexpr unsigned long kAcceptFiles = 0x10, kAppWindow = 0x40000;

TEST(Win32Template, TheMainDialogIsTheTemplateTableItemByItem) {
  const res::DlgTemplate& t = res::MainDialog();
  const Parsed p = Parse(ui::Win32DialogWindow::BuildTemplate(t));
  EXPECT_EQ(p.caption, L"NFC Mirelle Demo");
  EXPECT_EQ(p.font, L"Tahoma");
  EXPECT_EQ(p.points, 9);
  EXPECT_EQ(p.cx, t.cx);
  EXPECT_EQ(p.cy, t.cy);
  EXPECT_EQ(p.exStyle & (kAcceptFiles | kAppWindow), kAcceptFiles | kAppWindow);
  // Fatal, because the loop indexes both lists by the same position.
  ASSERT_EQ(static_cast<int>(p.items.size()), t.count);
  for (int i = 0; i < t.count; ++i) {
    const res::CtlTemplate& c = t.items[i];
    const Item& it = p.items[i];
    SCOPED_TRACE(c.id);
    // An item with ID 0 in the table must carry -1 in the template.
    EXPECT_EQ(it.id, c.id ? static_cast<unsigned long>(c.id) : 0xFFFFFFFFul);
    EXPECT_EQ(it.x, c.x);
    EXPECT_EQ(it.y, c.y);
    EXPECT_EQ(it.cx, c.cx);
    EXPECT_EQ(it.cy, c.cy);
    // The senses are opposite: the table flags hidden items, the template flags visible ones.
    EXPECT_EQ((it.style & kVisible) != 0, !(c.style & res::kHidden));
    EXPECT_EQ((it.style & kDisabled) != 0, (c.style & res::kDisabled) != 0);
    // Checked one way only, so the template may have tab stops the table does not ask for.
    if (c.style & res::kTabStop) {
      EXPECT_TRUE(it.style & kTabStop);
    }
    EXPECT_EQ((it.exStyle & kAcceptFiles) != 0, (c.style & res::kAcceptFiles) != 0);
    // An icon's title may be a resource number, which leaves the text empty.
    if (c.kind != res::kIcon) {
      EXPECT_EQ(ui::Utf8FromWide(it.text), c.text);
    }
  }
}

TEST(Win32Template, ControlsAreThePredefinedClasses) {
  const Parsed p = Parse(ui::Win32DialogWindow::BuildTemplate(res::MainDialog()));
  const res::DlgTemplate& t = res::MainDialog();
  const struct {
    int id;
    // Predefined window classes: 0x80 button, 0x81 edit, 0x85 combo box.
    unsigned atom;
  } cases[] = {
      {res::IDC_LINE1, 0x81},   {res::IDC_STATUS, 0x81},    {res::IDC_WRITE, 0x80},
      {res::IDC_READERS, 0x85}, {res::IDC_STEP_MODE, 0x80}, {1, 0x80},
  };
  for (const auto& c : cases) {
    // Without this, an ID absent from the table would pass with nothing compared.
    bool found = false;
    for (int i = 0; i < t.count; ++i) {
      if (t.items[i].id != c.id) continue;
      found = true;
      EXPECT_EQ(p.items[i].atom, c.atom) << c.id;
    }
    EXPECT_TRUE(found) << c.id;
  }
  // The reader list and Refresh are tab stops, so the keyboard reaches them.
  for (int i = 0; i < t.count; ++i) {
    if (t.items[i].id == res::IDC_READERS || t.items[i].id == res::IDC_REFRESH) {
      EXPECT_TRUE(p.items[i].style & kTabStop) << t.items[i].id;
    }
  }
}

TEST(Win32Template, TheAboutBoxShowsIcon128AndTheVersion) {
  const Parsed p = Parse(ui::Win32DialogWindow::BuildTemplate(res::AboutDialog()));
  EXPECT_EQ(p.caption, L"About NFC Mirelle Demo");
  EXPECT_EQ(p.exStyle & kAcceptFiles, 0u);
  bool icon = false, version = false;
  for (const Item& it : p.items) {
    // Atom 0x82 is the static class, which shows an icon when its title is a resource number.
    if (it.ordinal == res::IDR_MAINFRAME && it.atom == 0x82) icon = true;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (it.text.rfind(L"Version ", 0) == 0) version = true;
  }
  EXPECT_TRUE(icon);
  EXPECT_TRUE(version);
}

TEST(Win32Profile, AValueComesBackAsItWasWrittenAndAMissingOneIsEmpty) {
  ui::Win32DialogWindow wnd(res::MainDialog());
  const std::string section = "Test-Profile";
  const std::string values[] = {"FFCA000000;FFB0000404", "C:\\Scripts\\lecture \xE9t\xE9.apdu", ""};
  for (const std::string& v : values) {
    // Every round overwrites the same value, so the final empty string must replace the path
    // before it.
    wnd.WriteProfileString(section, "URL", v);
    EXPECT_EQ(wnd.GetProfileString(section, "URL"), v);
  }
  EXPECT_EQ(wnd.GetProfileString(section, "Nothing"), "");
  EXPECT_EQ(wnd.GetProfileString("No-Such-Section", "URL"), "");
}

}  // namespace
