/*
 * Shows the badge desk in plain Win32 and hands what the user does to a DeskController, which is
 * given the window itself to report back to through the Show methods, Confirm and Ask.
 * RunWin32Desk makes the window, opens the list and runs the loop; a message goes through
 * PreTranslate, then IsDialogMessageW, then Proc and Handle. Closures from other threads wait in a
 * locked queue that TakePosted empties on the window's thread, so the controls and the row cache
 * need no lock. The table holds no cells: it asks for them while drawing, and Row fetches them
 * through source_. Create must succeed before Open, and the controller is destroyed before the
 * HWND.
 */
#include "desk/win32_desk_window.h"

#ifdef _WIN32
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "base/platform_library.h"
#include "base/platform_win.h"
#include "desk/badge_list.h"
#include "desk/desk_text.h"
#include "desk/shared_store.h"

namespace desk {

namespace {

using platform::Narrow;
using platform::Widen;

const wchar_t kClass[] = L"CorvaneBadgeDesk";
// The closures the controller's threads posted are waiting.
constexpr UINT kPosted = WM_APP + 1;
// A row just written or failed stands out a moment; a failure beeps twice.
constexpr UINT_PTR kFlashTimer = 1, kBeepTimer = 2;
constexpr int kFlashMs = 700, kBeepGapMs = 180;

// <windows.h>'s values whose macros base/win32_names.h takes back (through
// scard/pcsc_api.h) so that they name our own: Enter and Esc come as the
// first two.
constexpr int kOk = 1, kCancel = 2;
// The value of MB_OK, for which MessageBeep plays the default sound.
constexpr UINT kPlainBeep = 0;
// Indexes for GetSysColor, not colours themselves.
constexpr int kWindowColour = 5, kWindowTextColour = 8;
constexpr LONG kBoldWeight = 700;
constexpr WPARAM kChecked = 1, kUnchecked = 0;

// Above kOk and kCancel.
enum Id {
  kPlaceId = 100,
  kReadersId,
  kWipeId,
  kSoundId,
  kColumnsId,  // three of them
  // Leaves 104, 105 and 106 to the three column boxes, so this is 107; Command finds a box's id by
  // that same range.
  kNextId = kColumnsId + 3,
  kFindId,
  kTableId,
  kProgressId,
  kDoneId,
  kCountsId,
  kStatusId,
  // The order from here to kStopId counts: Command takes ids in that range for buttons that give
  // the focus back to the table. kCloseId lies just outside it.
  kWriteId,
  kSkipId,
  kRetryId,
  kBackId,
  kVoidId,
  kCheckInId,
  kExportId,
  kStopId,
  kCloseId,
};

// The order is that of the table's columns and of the arrays heads and parts. kLine1 to kLine3
// must stay side by side, as Notify subtracts kLine1 to get an index into a row's lines.
enum Column { kLine, kLine1, kLine2, kLine3, kOnTag, kState, kColumns };

// Where the sound setting is kept, as the Qt desk keeps it in its settings.
const wchar_t kSettingsKey[] = L"Software\\Corvane\\Corvane";
const wchar_t kSoundValue[] = L"desk/sound";

// Sound is on unless the registry says otherwise: a missing value, or one that is not a DWORD,
// makes the call fail and gives true.
bool SoundSetting() {
  DWORD on = 1, size = sizeof(on);
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kSoundValue, RRF_RT_REG_DWORD, nullptr, &on,
                   &size) != ERROR_SUCCESS)
    return true;
  return on != 0;
}

// RegSetKeyValueW makes the key when it is missing. The result is not looked at: Confirm goes by
// the checkbox, so the choice holds for this window whether or not it was kept.
void KeepSoundSetting(bool on) {
  const DWORD value = on ? 1 : 0;
  RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kSoundValue, REG_DWORD, &value, sizeof(value));
}

void SetText(HWND w, const std::string& utf8) { SetWindowTextW(w, Widen(utf8).c_str()); }

// The length Windows gives may be larger than the text, so the buffer is made for it plus the
// terminator and then cut to what was really copied. An empty control gives an empty string.
std::string GetText(HWND w) {
  const int n = GetWindowTextLengthW(w);
  if (n <= 0) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(w, text.data(), n + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return Narrow(text);
}

// `text` into the list view's buffer of `room` characters, cut to fit.
void CopyCell(const std::wstring& text, wchar_t* to, int room) {
  if (!to || room <= 0) return;
  // One place goes to the terminator: a room of 260 takes at most 259 characters.
  const size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
  wmemcpy(to, text.data(), n);
  to[n] = L'\0';
}

// The palette's red and green, darker or lighter by the window's colour so
// that a row's state stays legible on a dark theme too.
COLORREF Ink(RowState state) {
  const COLORREF base = GetSysColor(kWindowColour), text = GetSysColor(kWindowTextColour);
  // The weights add up to 1000, so the result runs from 0 (black) to 255 (white). A window colour
  // of 32, 32, 32 gives 32, which is under 128 and counts as dark.
  const int light = (GetRValue(base) * 299 + GetGValue(base) * 587 + GetBValue(base) * 114) / 1000;
  // COLORREF is 0x00BBGGRR; the rule speaks 0xRRGGBB.
  auto rgb = [](COLORREF c) {
    // Swaps the outer bytes: pure red, 0x000000FF as a COLORREF, becomes 0xFF0000.
    return static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 |
           GetBValue(c);
  };
  const uint32_t ink = RowInk(state, light < 128, rgb(base), rgb(text));
  return RGB((ink >> 16) & 0xFF, (ink >> 8) & 0xFF, ink & 0xFF);
}

// Mixes the highlight colour into the window's. The weights add up to 256, so no channel can pass
// 255: a highlight of 0 on a window of 255 gives 255 * 146 / 256 = 145.
COLORREF FlashColour() {
  const COLORREF a = GetSysColor(COLOR_HIGHLIGHT), b = GetSysColor(kWindowColour);
  auto m = [](int x, int y) { return (x * 110 + y * 146) / 256; };
  return RGB(m(GetRValue(a), GetRValue(b)), m(GetGValue(a), GetGValue(b)),
             m(GetBValue(a), GetBValue(b)));
}

// The row editor (F2): a dialog made in memory, as there is no resource
// script for the desk.
struct RowEdit {
  // Goes both ways: the caller fills it, the dialog shows it, and only OK writes it back, so
  // Cancel leaves it as it was.
  std::wstring lines[3];
};

// Lays out in bytes what DialogBoxIndirectParamW reads: a DLGTEMPLATE with its menu, class, title
// and font, then the items one after another. Nothing in the bytes marks where a part begins, so
// the order of the calls is the format, and the count given to the constructor must equal the
// number of Item calls.
class DialogTemplate {
 public:
  // The sizes are in dialog units, which grow with the dialog's font, not in pixels.
  DialogTemplate(const wchar_t* title, short cx, short cy, int items) {
    Align(4);
    DLGTEMPLATE t{};
    t.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cdit = static_cast<WORD>(items);
    t.cx = cx;
    t.cy = cy;
    Add(&t, sizeof(t));
    Word(0);  // no menu
    Word(0);  // the standard class
    Text(title);
    // The point size and the face name are read because DS_SETFONT is set. Flag and fields go
    // together: with only one of them, the items after would be read from the wrong place.
    Word(9);
    Text(L"Segoe UI");
  }
  // A control of a predefined class (0x0080 button, 0x0081 edit, 0x0082 static).
  void Item(WORD cls, const wchar_t* text, WORD id, DWORD style, short x, short y, short cx,
            short cy) {
    // An item must start on a multiple of four, while the text or word before it may end only on a
    // multiple of two.
    Align(4);
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    Add(&item, sizeof(item));
    // Says that the next word is a predefined class's number and not the start of a class name.
    Word(0xFFFF);
    Word(cls);
    Text(text);
    Word(0);  // no creation data
  }
  // Points into bytes_, so it holds only until the next Item, which may move the storage. Ask for
  // it once the last item is in.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void Add(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Word(WORD w) { Add(&w, sizeof(w)); }
  void Text(const wchar_t* s) { Add(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
  // Pads with zeros: 30 bytes become 32, and 32 stay as they are.
  void Align(size_t to) {
    while (bytes_.size() % to) bytes_.push_back(0);
  }
  // DWORD-aligned storage: the template's start must be aligned too.
  std::vector<unsigned char> bytes_;
};

// The three edit boxes are 200, 201 and 202, apart from kOk and kCancel, which the same dialog
// uses.
constexpr WORD kEditFirst = 200;

// The RowEdit comes in with WM_INITDIALOG and is kept in DWLP_USER for the later messages. It
// belongs to the caller, and the dialog is modal, so it outlives the box.
INT_PTR CALLBACK EditProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      auto* edit = reinterpret_cast<RowEdit*>(lp);
      for (int k = 0; k < 3; ++k) SetDlgItemTextW(dlg, kEditFirst + k, edit->lines[k].c_str());
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == kOk) {
        auto* edit = reinterpret_cast<RowEdit*>(GetWindowLongPtrW(dlg, DWLP_USER));
        for (int k = 0; k < 3; ++k) {
          HWND box = GetDlgItem(dlg, kEditFirst + k);
          const int n = GetWindowTextLengthW(box);
          // Read as GetText does, but left in UTF-16; EditSelected turns it into UTF-8.
          std::wstring text(static_cast<size_t>(std::max(n, 0)) + 1, L'\0');
          const int got = GetWindowTextW(box, text.data(), n + 1);
          text.resize(got > 0 ? static_cast<size_t>(got) : 0);
          edit->lines[k] = text;
        }
        EndDialog(dlg, kOk);
        return TRUE;
      }
      // Esc and the caption's close button arrive as this command too.
      if (LOWORD(wp) == kCancel) {
        EndDialog(dlg, kCancel);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// True only on OK. Cancel, and a dialog that could not be made (-1), both give false with `edit`
// untouched. The box runs its own message loop, so the desk's window goes on painting meanwhile.
bool EditRowLines(HWND owner, int line, RowEdit* edit) {
  const std::wstring title = L"Line " + std::to_wstring(line) + L" of the list";
  // Eight items: three labels, three boxes and two buttons. The count must change with the Item
  // calls below.
  DialogTemplate t(title.c_str(), 260, 96, 8);
  const wchar_t* labels[] = {L"Line &1:", L"Line &2:", L"Line &3:"};
  for (int k = 0; k < 3; ++k) {
    // The rows come at 8, 26 and 44, clear of the buttons at 74. A label is added just before its
    // box, so that its mnemonic (Alt+1 and so on) moves to that box.
    const short y = static_cast<short>(8 + k * 18);
    t.Item(0x0082, labels[k], 0xFFFF, SS_LEFT, 8, static_cast<short>(y + 2), 40, 10);
    t.Item(0x0081, L"", static_cast<WORD>(kEditFirst + k), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
           50, y, 202, 13);
  }
  t.Item(0x0080, L"OK", kOk, BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 74, 50, 14);
  t.Item(0x0080, L"Cancel", kCancel, BS_PUSHBUTTON | WS_TABSTOP, 202, 74, 50, 14);
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner, EditProc,
                                 reinterpret_cast<LPARAM>(edit)) == kOk;
}

// Asks whether to write over a tag; Keep is the default, so Enter or Esc
// pressed by habit loses no badge. comctl32 6's task dialog names the
// buttons; without it a message box asks the same in other words.
bool AskWriteOver(HWND owner, const std::wstring& title, const std::wstring& text) {
  using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  // Looked up at run time, as comctl32 before version 6 does not export it; a plain import would
  // keep the program from starting there.
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  auto task = comctl ? reinterpret_cast<TaskDialogFn>(
                           reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                     : nullptr;
  constexpr int kKeep = 100, kOver = 101;
  if (task) {
    const TASKDIALOG_BUTTON buttons[] = {{kKeep, L"&Keep"}, {kOver, L"&Write over"}};
    TASKDIALOGCONFIG c{};
    c.cbSize = sizeof(c);
    c.hwndParent = owner;
    // Lets Esc and the close button end a box that has no Cancel button. `pressed` is then 2,
    // which is not kOver, so the badge is kept.
    c.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    c.pszWindowTitle = title.c_str();
    c.pszMainIcon = TD_WARNING_ICON;
    c.pszContent = text.c_str();
    c.cButtons = 2;
    c.pButtons = buttons;
    c.nDefaultButton = kKeep;
    int pressed = 0;
    // A task dialog that could not be shown falls through to the message box, so the question is
    // still asked.
    if (SUCCEEDED(task(&c, &pressed, nullptr, nullptr))) return pressed == kOver;
  }
  const std::wstring asked = text + L"\n\nYes writes over it; No keeps it.";
  return MessageBoxW(owner, asked.c_str(), title.c_str(),
                     MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
}

}  // namespace

// Only the controller is made here. The HWND comes with Create, whose WM_CREATE builds the
// controls that the Show methods write to.
Win32DeskWindow::Win32DeskWindow(DeskController::Parts parts) {
  // The tag source's and the lister's events come back on the window's thread.
  parts.post = [this](std::function<void()> f) { Post(std::move(f)); };
  controller_ = std::make_unique<DeskController>(*this, std::move(parts));
}

// The controller goes first, its tag source with it: nothing is posted
// after, and the window's own messages as it goes find no controller.
Win32DeskWindow::~Win32DeskWindow() {
  controller_.reset();
  // Without it Row returns null, so a repaint while the window is being destroyed asks no one for
  // rows.
  source_ = nullptr;
  // Sends messages through Proc while this object still lives; WM_NCDESTROY then sets hwnd_ to
  // null.
  if (hwnd_) DestroyWindow(hwnd_);
  {
    // What is still queued is dropped without being run: the controller it was meant for is gone.
    std::lock_guard<std::mutex> lock(postLock_);
    posted_.clear();
  }
  // After the window, because its controls draw with these fonts until they are destroyed.
  for (HFONT f : {font_, bold_, big_})
    if (f) DeleteObject(f);
}

// False leaves the reason in GetLastError, which RunWin32Desk puts into its message, so nothing
// may be called between a failure and the return that would change it. On success the controls
// exist already, as WM_CREATE runs Build inside CreateWindowExW.
bool Win32DeskWindow::Create() {
  INITCOMMONCONTROLSEX icc{sizeof(icc),
                           ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClass;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  // A second desk opened in the same process finds the class there already, which is no failure.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // 960 by 620 at 96 dots per inch, within the screen's free area.
  int dpi = 96;
  if (HDC screen = GetDC(nullptr)) {
    dpi = std::max(GetDeviceCaps(screen, LOGPIXELSY), 96);
    ReleaseDC(nullptr, screen);
  }
  // The size assumed when the work area cannot be had.
  RECT area{0, 0, 960, 620};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // At 144 dots per inch 960 becomes 1440 and 620 becomes 930, each then cut to the work area.
  const int width = std::min(MulDiv(960, dpi, 96), static_cast<int>(area.right - area.left));
  const int height = std::min(MulDiv(620, dpi, 96), static_cast<int>(area.bottom - area.top));
  // The last argument, `this`, reaches Proc with WM_NCCREATE and binds the object to the window.
  // WS_EX_CONTROLPARENT belongs to the Tab handling that IsDialogMessageW does in the loop.
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClass, Widen(TitleText()).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                          width, height, nullptr, nullptr, instance, this);
  return hwnd_ != nullptr;
}

// Runs once, from WM_CREATE. The fonts come first, since each control is given one as it is made,
// and lineHeight_ before Layout, which measures everything by it.
void Win32DeskWindow::Build() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  LOGFONTW lf = metrics.lfMessageFont;
  font_ = CreateFontIndirectW(&lf);
  lf.lfWeight = kBoldWeight;
  bold_ = CreateFontIndirectW(&lf);
  // The height may be negative, which means character height without leading; doubling works for
  // both signs (-12 becomes -24). The weight set above stays, so big_ is bold too.
  lf.lfHeight *= 2;
  big_ = CreateFontIndirectW(&lf);
  if (HDC dc = GetDC(hwnd_)) {
    HGDIOBJ was = SelectObject(dc, font_);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    lineHeight_ = std::max<int>(tm.tmHeight, 8);
    SelectObject(dc, was);
    ReleaseDC(hwnd_, dc);
  }

  HINSTANCE instance = GetModuleHandleW(nullptr);
  // In the order Tab goes through them; a label comes just before the
  // control its mnemonic moves to.
  auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int id,
                  DWORD ex = 0) -> HWND {
    // For a child window the menu argument carries its id. Size and place are dummies until Layout
    // at the end of Build.
    HWND w = CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return w;
  };
  // Text from a list, a reader or a file name is shown as it is: no static
  // takes its & for a mnemonic.
  const DWORD plain = SS_LEFT | SS_NOPREFIX;
  place_ = make(L"STATIC", L"", plain | SS_ENDELLIPSIS, kPlaceId);
  readerLabel_ = make(L"STATIC", L"&Reader:", SS_LEFT, -1);
  readers_ = make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kReadersId);
  wipe_ = make(L"BUTTON", L"&Clear the rest of each tag", BS_AUTOCHECKBOX | WS_TABSTOP, kWipeId);
  sound_ = make(L"BUTTON", L"Soun&d", BS_AUTOCHECKBOX | WS_TABSTOP, kSoundId);
  SendMessageW(sound_, BM_SETCHECK, SoundSetting() ? kChecked : kUnchecked, 0);
  columnsLabel_ = make(L"STATIC", L"Co&lumns:", SS_LEFT, -1);
  for (int k = 0; k < 3; ++k)
    columns_[k] =
        make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kColumnsId + k);
  nextLabel_ = make(L"STATIC", L"Next:", SS_LEFT, -1);
  next_ = make(L"STATIC", L"", plain | SS_ENDELLIPSIS, kNextId);
  SendMessageW(next_, WM_SETFONT, reinterpret_cast<WPARAM>(big_), FALSE);
  findLabel_ = make(L"STATIC", L"&Find:", SS_LEFT, -1);
  find_ = make(L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, kFindId, WS_EX_CLIENTEDGE);
  SendMessageW(
      find_, EM_SETCUEBANNER, TRUE,
      reinterpret_cast<LPARAM>(L"A name or any cell; case and accents do not matter (Ctrl+F)"));
  // The rows are asked of the controller as they are drawn: a list of
  // 100 000 rows costs no item per cell.
  table_ = make(WC_LISTVIEWW, L"",
                LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                kTableId, WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(table_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  const wchar_t* heads[kColumns] = {L"File line", L"Line 1",     L"Line 2",
                                    L"Line 3",    L"On the tag", L"State"};
  for (int c = 0; c < kColumns; ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.pszText = const_cast<wchar_t*>(heads[c]);
    // Stands only until the first Layout shares out the table's width.
    col.cx = 80;
    col.iSubItem = c;
    SendMessageW(table_, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&col));
  }
  progress_ = make(PROGRESS_CLASSW, L"", 0, kProgressId);
  done_ = make(L"STATIC", L"", plain, kDoneId);
  counts_ = make(L"STATIC", L"", plain, kCountsId);
  write_ = make(L"BUTTON", L"&Write now", BS_PUSHBUTTON | WS_TABSTOP, kWriteId);
  skip_ = make(L"BUTTON", L"&Skip", BS_PUSHBUTTON | WS_TABSTOP, kSkipId);
  retry_ = make(L"BUTTON", L"Re&try", BS_PUSHBUTTON | WS_TABSTOP, kRetryId);
  back_ = make(L"BUTTON", L"&Back", BS_PUSHBUTTON | WS_TABSTOP, kBackId);
  void_ = make(L"BUTTON", L"&Void", BS_PUSHBUTTON | WS_TABSTOP, kVoidId);
  checkIn_ = make(L"BUTTON", L"Check &in", BS_PUSHBUTTON | WS_TABSTOP, kCheckInId);
  export_ = make(L"BUTTON", L"E&xport failed...", BS_PUSHBUTTON | WS_TABSTOP, kExportId);
  stop_ = make(L"BUTTON", L"Stop waiting", BS_PUSHBUTTON | WS_TABSTOP, kStopId);
  close_ = make(L"BUTTON", L"Cl&ose", BS_PUSHBUTTON | WS_TABSTOP, kCloseId);
  // The status line can be marked and copied, as the Qt desk's.
  status_ = make(L"EDIT", L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, kStatusId);
  Layout();
}

// Places the top rows downwards and the bottom ones upwards, and the table gets what is left
// between them. Sizes come from lineHeight_ and from the measured texts, so they follow the user's
// font. It runs after Build and on each WM_SIZE.
void Win32DeskWindow::Layout() {
  RECT r;
  GetClientRect(hwnd_, &r);
  // With a line height of 16 the margin is 10, the gap 6, a field 24 and a button 26.
  const int m = lineHeight_ / 2 + 2, gap = lineHeight_ / 3 + 1;
  const int w = std::max<int>(r.right - 2 * m, 100);
  const int line = lineHeight_, field = lineHeight_ + 8, button = lineHeight_ + 10;
  HDC dc = GetDC(hwnd_);
  HGDIOBJ was = SelectObject(dc, font_);
  // Needs font_ selected into dc, as the text is measured with whatever font is there. The & of a
  // mnemonic is measured as well, which makes the result a little wide, never too narrow.
  auto width = [dc](HWND c) {
    wchar_t text[128];
    const int n = GetWindowTextW(c, text, 128);
    SIZE s{};
    GetTextExtentPoint32W(dc, text, n, &s);
    return static_cast<int>(s.cx);
  };
  // Moves without repainting; the one InvalidateRect at the end repaints the lot. Sizes are kept
  // at 1 or more, as a narrow window can make a difference negative.
  auto place = [](HWND c, int x, int y, int cx, int cy) {
    MoveWindow(c, x, y, std::max(cx, 1), std::max(cy, 1), FALSE);
  };
  int y = m;
  place(place_, m, y, w, line);
  y += line + gap;
  // Reader, and the two choices beside it.
  const int lw = width(readerLabel_) + 6;
  const int ww = width(wipe_) + 28, sw = width(sound_) + 28;
  place(readerLabel_, m, y + 4, lw, line);
  // A drop-down box's height includes its opened list, hence the 200 more than a field. The closed
  // box keeps its own height.
  place(readers_, m + lw, y, std::max(w - lw - ww - sw - 2 * gap, 60), field + 200);
  place(wipe_, m + w - ww - sw - gap, y, ww, field);
  place(sound_, m + w - sw, y, sw, field);
  y += field + gap;
  const int cw = width(columnsLabel_) + 6;
  place(columnsLabel_, m, y + 4, cw, line);
  // With w 900, cw 60 and a gap of 6, each box gets (900 - 60 - 12) / 3 = 276.
  const int each = (w - cw - 2 * gap) / 3;
  for (int k = 0; k < 3; ++k)
    place(columns_[k], m + cw + k * (each + gap), y, std::max(each, 30), field + 200);
  y += field + gap;
  const int nw = width(nextLabel_) + 6, big = 2 * lineHeight_ + 6;
  place(nextLabel_, m, y + (big - line) / 2, nw, line);
  place(next_, m + nw, y, w - nw, big);
  y += big + gap;
  // At least as wide as the label above it, so the find box never starts to the left of the next
  // row's text.
  const int fw = std::max(width(findLabel_) + 6, nw);
  place(findLabel_, m, y + 4, fw, line);
  place(find_, m + fw, y, w - fw, field);
  y += field + gap;
  // From the bottom up: the status, two rows of buttons, the progress.
  const int statusH = 3 * line + 6;
  int bottom = r.bottom - m - statusH;
  place(status_, m, bottom, w, statusH);
  bottom -= gap + button;
  int x = m;
  for (HWND b : {export_, stop_}) {
    const int bw = width(b) + 24;
    place(b, x, bottom, bw, button);
    x += bw + gap;
  }
  const int closeW = width(close_) + 24;
  place(close_, m + w - closeW, bottom, closeW, button);
  bottom -= gap + button;
  x = m;
  for (HWND b : {write_, skip_, retry_, back_, void_, checkIn_}) {
    const int bw = width(b) + 24;
    place(b, x, bottom, bw, button);
    x += bw + gap;
  }
  bottom -= gap + field;
  place(progress_, m, bottom + 2, w / 3, field - 4);
  const int dw = w / 5;
  place(done_, m + w / 3 + gap, bottom + 4, dw, line);
  place(counts_, m + w / 3 + dw + 2 * gap, bottom + 4, w - w / 3 - dw - 2 * gap, line);
  bottom -= gap;
  // Keeps a height of three fields even when the rows above and below leave less.
  place(table_, m, y, w, std::max(bottom - y, 3 * field));
  // The columns share the table's first width; the user's widths stay after.
  if (!columnsSized_) {
    columnsSized_ = true;
    // Hundredths of the width, adding up to 100: of 800 pixels the file line gets 64 and the state
    // 216. The scroll bar's width is taken off first, so that its coming does not call up a
    // horizontal one.
    const int parts[kColumns] = {8, 17, 17, 14, 17, 27};
    const int room = w - GetSystemMetrics(SM_CXVSCROLL) - 4;
    for (int c = 0; c < kColumns; ++c) ListView_SetColumnWidth(table_, c, room * parts[c] / 100);
  }
  SelectObject(dc, was);
  ReleaseDC(hwnd_, dc);
  InvalidateRect(hwnd_, nullptr, TRUE);
  // A table made shorter may have left the current row below its edge.
  KeepCurrentInView();
}

bool Win32DeskWindow::Open(const DeskOptions& options, std::string* why) {
  return controller_->Open(options, why);
}

// The table gets the focus, so that Enter writes and typing starts a find from the beginning.
void Win32DeskWindow::Show(int how) {
  ShowWindow(hwnd_, how);
  UpdateWindow(hwnd_);
  SetFocus(table_);
}

LRESULT CALLBACK Win32DeskWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Win32DeskWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    self = static_cast<Win32DeskWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Set here and not from CreateWindowExW's result, because Build needs it before that call
    // returns.
    self->hwnd_ = hwnd;
  }
  // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE, when no object is bound
  // yet.
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  // The last message a window gets. The binding is undone both ways, so the destructor does not
  // destroy the window a second time.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return self->Handle(msg, wp, lp);
}

LRESULT Win32DeskWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      Build();
      return 0;
    case WM_SIZE:
      // table_ is null until Build has come that far, and then there is nothing to place.
      if (table_) Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = {640, 420};
      return 0;
    }
    case WM_COMMAND:
      Command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    case WM_NOTIFY:
      return Notify(reinterpret_cast<NMHDR*>(lp));
    case WM_CTLCOLORSTATIC:
      // The status line is an edit only to be marked: it looks like a label.
      if (reinterpret_cast<HWND>(lp) == status_) {
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_TIMER:
      if (wp == kFlashTimer) {
        // A timer goes on firing until it is killed, so this makes it fire once. flash_ is cleared
        // before the redraw, as the drawing picks the background by it.
        KillTimer(hwnd_, kFlashTimer);
        const int was = flash_;
        flash_ = -1;
        if (was >= 0 && was < total_) ListView_RedrawItems(table_, was, was);
      } else if (wp == kBeepTimer) {
        KillTimer(hwnd_, kBeepTimer);
        MessageBeep(MB_ICONHAND);
      }
      return 0;
    case kPosted:
      TakePosted();
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus has it again once
      // a box or another window is gone.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd_, f)) focus_ = f;
        return 0;
      }
      SetFocus(focus_ && IsWindow(focus_) ? focus_ : table_);
      return 0;
    case WM_SETFOCUS:
      SetFocus(focus_ && IsWindow(focus_) ? focus_ : table_);
      return 0;
    case WM_CLOSE:
      // No more waiting or writing; the loop ends and the window goes.
      if (controller_) controller_->Close();
      // The window is only hidden: RunWin32Desk's loop looks at Closed after each message, and the
      // destructor destroys the window later.
      closed_ = true;
      ShowWindow(hwnd_, SW_HIDE);
      // Wakes the desk's loop to see it. Not a quit message: opened from
      // the dialog's menu, that would end the dialog's loop too.
      PostMessageW(hwnd_, WM_NULL, 0, 0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

// Takes commands from the controls, from IsDialogMessageW (Enter and Esc as kOk and kCancel) and
// from PreTranslate, which passes no `from`. Without a controller, as during destruction, it does
// nothing.
void Win32DeskWindow::Command(int id, int code, HWND from) {
  DeskController* c = controller_.get();
  if (!c) return;
  // A button pressed (or its mnemonic, which focuses it) gives the focus back
  // to the table: Enter then writes, as it did, and typing finds a row.
  if (id >= kWriteId && id <= kStopId && from && GetFocus() == from) SetFocus(table_);
  switch (id) {
    case kOk:  // Enter
      if (GetFocus() == find_)
        TakeFound();
      else
        c->WriteNow();
      return;
    case kCancel:  // Esc: stops the wait; it never closes the desk
      if (GetFocus() == find_) {
        SetWindowTextW(find_, L"");
        SetFocus(table_);
        return;
      }
      c->StopWaiting();
      return;
    case kWriteId:
      c->WriteNow();
      return;
    case kSkipId:
      c->Skip();
      return;
    case kRetryId:
      c->Retry();
      return;
    case kBackId:
      c->Back();
      return;
    case kVoidId:
      c->Void();
      return;
    case kCheckInId:
      c->CheckIn();
      return;
    case kExportId:
      c->ExportFailed();
      return;
    case kStopId:
      c->StopWaiting();
      return;
    case kCloseId:
      // Goes the same way as the caption's close button, and only after this command has returned.
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      return;
    case kWipeId:
      // The box has changed its own mark by the time BN_CLICKED comes, so this reads the new
      // state. BM_SETCHECK sends no BN_CLICKED, so ShowWipe does not come back here.
      if (code == BN_CLICKED) c->SetWipe(SendMessageW(wipe_, BM_GETCHECK, 0, 0) == kChecked);
      return;
    case kSoundId:
      if (code == BN_CLICKED) KeepSoundSetting(SendMessageW(sound_, BM_GETCHECK, 0, 0));
      return;
    case kReadersId:
      // Sent only for the user's choice: CB_SETCURSEL in ShowReaders does not cause it.
      if (code == CBN_SELCHANGE)
        c->ChooseReader(static_cast<int>(SendMessageW(readers_, CB_GETCURSEL, 0, 0)));
      return;
    case kFindId:
      // Comes for text set by the program too, so clearing the box with Esc reaches the controller
      // as an empty search.
      if (code == EN_CHANGE) c->Find(GetText(find_));
      return;
  }
  if (id >= kColumnsId && id < kColumnsId + 3 && code == CBN_SELCHANGE) {
    // All three choices go together, whichever box changed.
    int picked[3];
    for (int k = 0; k < 3; ++k)
      picked[k] = static_cast<int>(SendMessageW(columns_[k], CB_GETCURSEL, 0, 0));
    c->PickColumns(picked);
  }
}

// The table asks for a row's cells one by one, so the last row is kept and six cells cost one call
// of source_. The pointer is to row_, which the next call for another row overwrites: copy what
// must last longer. Null for a row out of range, or when there is no source.
const RowShown* Win32DeskWindow::Row(int r) {
  if (r < 0 || r >= total_ || !source_) return nullptr;
  if (r != cached_) {
    row_ = source_(r);
    cached_ = r;
  }
  return &row_;
}

LRESULT Win32DeskWindow::Notify(NMHDR* h) {
  if (h->hwndFrom != table_) return 0;
  switch (h->code) {
    case LVN_GETDISPINFOW: {
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(h);
      if (!(info->item.mask & LVIF_TEXT)) return 0;
      const RowShown* row = Row(info->item.iItem);
      if (!row) {
        CopyCell(L"", info->item.pszText, info->item.cchTextMax);
        return 0;
      }
      switch (info->item.iSubItem) {
        case kLine:
          cell_ = std::to_wstring(row->line) + (row->current ? L" \u25B6" : L"");
          break;
        case kOnTag:
          cell_ = Widen(row->onTag);
          break;
        case kState:
          cell_ = Widen(row->stateText);
          break;
        default:
          // Columns 1 to 3 become lines[0] to lines[2]; the clamp keeps an unexpected column
          // inside the array.
          cell_ = Widen(row->lines[std::clamp(info->item.iSubItem - kLine1, 0, 2)]);
      }
      CopyCell(cell_, info->item.pszText, info->item.cchTextMax);
      return 0;
    }
    case LVN_ITEMCHANGED: {
      auto* change = reinterpret_cast<NMLISTVIEW*>(h);
      // Only a flip of the selected bit counts, not a move of the focus. When the selection has
      // just been cleared, SelectedRow gives -1 and the controller is told that.
      if ((change->uChanged & LVIF_STATE) &&
          ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) && controller_)
        controller_->SelectRow(SelectedRow());
      return 0;
    }
    case LVN_ODFINDITEMW:
      return -1;  // typing goes to the find box, not to the list's own search
    case NM_DBLCLK:
      EditSelected();
      return 0;
    case NM_CUSTOMDRAW: {
      auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
      // Asks for a call for each item; without this answer the stage below never comes and rows
      // have no colours.
      if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
      if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        const int r = static_cast<int>(draw->nmcd.dwItemSpec);
        const RowShown* row = Row(r);
        if (!row) return CDRF_DODEFAULT;
        draw->clrText = Ink(row->state);
        if (r == flash_) draw->clrTextBk = FlashColour();
        if (row->current) {
          // The list view takes up a font selected here only when CDRF_NEWFONT is returned.
          SelectObject(draw->nmcd.hdc, bold_);
          return CDRF_NEWFONT;
        }
      }
      return CDRF_DODEFAULT;
    }
  }
  return 0;
}

int Win32DeskWindow::SelectedRow() const {
  return static_cast<int>(ListView_GetNextItem(table_, -1, LVNI_SELECTED));
}

// Ignores a row outside the list. The row is first brought into view, and with `center` then moved
// near the middle of the page.
void Win32DeskWindow::SelectListRow(int r, bool center) {
  if (r < 0 || r >= total_) return;
  // A row already selected is left alone, so the controller does not hear of a change that was
  // none.
  if (SelectedRow() != r) {
    ListView_SetItemState(table_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(table_, r, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  ListView_EnsureVisible(table_, r, FALSE);
  if (!center) return;
  const int top = ListView_GetTopIndex(table_), page = ListView_GetCountPerPage(table_);
  RECT item{};
  if (page > 2 && ListView_GetItemRect(table_, r, &item, LVIR_BOUNDS)) {
    // Rows to move times the height of one: row 50 with row 31 on top and 20 to a page gives 50 -
    // 31 - 10 = 9, so at 18 pixels a row it scrolls 162.
    const int by = (r - top - page / 2) * (item.bottom - item.top);
    if (by) ListView_Scroll(table_, 0, by);
  }
}

void Win32DeskWindow::KeepCurrentInView() {
  if (current_ >= 0 && current_ < total_) ListView_EnsureVisible(table_, current_, FALSE);
}

void Win32DeskWindow::EditSelected() {
  const int r = SelectedRow();
  const RowShown* row = Row(r);
  if (!row || !row->editable || !controller_) return;
  RowEdit edit;
  for (int k = 0; k < 3; ++k) edit.lines[k] = Widen(row->lines[k]);
  // Copied before the dialog opens: its loop may repaint the table, and Row then puts another row
  // where `row` points.
  const int line = row->line;
  // The controller is tested again, as the dialog ran other messages in the meantime.
  if (!EditRowLines(hwnd_, line, &edit) || !controller_) return;
  std::string lines[3];
  for (int k = 0; k < 3; ++k) lines[k] = Narrow(edit.lines[k]);
  controller_->EditRow(r, lines);  // the controller shows the row again
}

// Takes the selected row if it is among the matches, else the first match. With 4, 9 and 12 found,
// a selection of 9 takes 9 and one of 7 takes 4. Nothing found leaves all as it is, the focus too.
void Win32DeskWindow::TakeFound() {
  if (found_.empty() || !controller_) return;
  const int sel = SelectedRow();
  const bool picked = std::find(found_.begin(), found_.end(), sel) != found_.end();
  controller_->TakeRow(picked ? sel : found_.front());
  SetFocus(table_);
}

// True when the message is used up. It must run before IsDialogMessageW, which would take Enter
// and Esc for itself. Messages for windows other than the desk and its children are let through.
bool Win32DeskWindow::PreTranslate(MSG* msg) {
  if (!hwnd_ || (msg->hwnd != hwnd_ && !IsChild(hwnd_, msg->hwnd))) return false;
  // GetKeyState sets the top bit of a key that is down, which makes the value negative.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == 'F' && ctrl && !alt) {
      SetFocus(find_);
      SendMessageW(find_, EM_SETSEL, 0, -1);
      return true;
    }
    if (msg->hwnd == status_) {
      // The status line's text whole, to be copied.
      if (msg->wParam == 'A' && ctrl && !alt) {
        SendMessageW(status_, EM_SETSEL, 0, -1);
        return true;
      }
      // A multi-line edit would close the window on Esc: the desk's Enter
      // and Esc hold there too.
      if (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN) {
        // With no `from`, Command leaves the focus where it is, so a marked status text can be
        // looked at further.
        Command(msg->wParam == VK_ESCAPE ? kCancel : kOk, 0, nullptr);
        return true;
      }
    }
    if (msg->wParam == VK_F2 && msg->hwnd == table_) {
      EditSelected();
      return true;
    }
  }
  // Typing while the table has the focus starts a find: the next person's
  // name, not more of the last one's.
  if (msg->message == WM_CHAR && msg->hwnd == table_ && !ctrl && !alt && msg->wParam >= 0x20 &&
      msg->wParam != 0x7F) {
    SetFocus(find_);
    SendMessageW(find_, EM_SETSEL, 0, -1);
    const wchar_t typed[2] = {static_cast<wchar_t>(msg->wParam), L'\0'};
    // Replaces the old text, all of it selected just before. The edit then sends EN_CHANGE, and
    // through Command the search starts with this one character.
    SendMessageW(find_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed));
    return true;
  }
  return false;
}

// May be called from any thread. woken_ says that a kPosted message is on its way, so many
// closures cost one message; it is set only when the posting worked, so that after a failure the
// next Post tries again.
void Win32DeskWindow::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(postLock_);
  posted_.push_back(std::move(fn));
  if (!woken_ && PostMessageW(hwnd_, kPosted, 0, 0)) woken_ = true;
}

// Runs the closures one at a time in the order they came. woken_ is cleared only when the queue is
// seen empty under the lock: a closure added at that moment is either taken by this loop or sends
// a message of its own. While one closure shows a box, woken_ stays set and later ones wait for it
// to return.
void Win32DeskWindow::TakePosted() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(postLock_);
      if (posted_.empty()) {
        woken_ = false;
        return;
      }
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    // Called without the lock, as a closure may lead to another Post, which would wait for ever on
    // a mutex its own thread holds.
    fn();
  }
}

void Win32DeskWindow::ShowPlace(const std::string& list, const std::string& store) {
  // Kept for the title, which ShowProgress writes anew each time.
  list_ = list;
  SetText(place_, PlaceText(list, store));
}

void Win32DeskWindow::ShowRows(int total, const std::vector<RowShown>& rows) {
  if (total != total_) return;  // every row comes through ShowAllRows
  for (const RowShown& row : rows) {
    // The kept copy is out of date now; without this the redraw would show the old state.
    if (row.row == cached_) cached_ = -1;
    if (row.row >= 0 && row.row < total_) ListView_RedrawItems(table_, row.row, row.row);
  }
}

// The new total and source are in place, and the kept row dropped, before the table hears of the
// count, as it may ask for rows from then on. A flash ends here too, since its row number belongs
// to the rows before.
void Win32DeskWindow::ShowAllRows(int total, std::function<RowShown(int)> row) {
  total_ = total;
  source_ = std::move(row);
  cached_ = -1;
  flash_ = -1;
  ListView_SetItemCountEx(table_, total, LVSICF_NOINVALIDATEALL);
  InvalidateRect(table_, nullptr, TRUE);
}

void Win32DeskWindow::ShowProgress(const DeskProgress& p) {
  // Rows that cannot be written or are checked in are no work: of 100 rows with 3 and 2 of those,
  // 95 remain. The range is at least 1, so that a list with nothing to do still gives the bar a
  // valid one.
  const int todo = p.counts.rows - p.counts.cannot - p.counts.checkedIn;
  SendMessageW(progress_, PBM_SETRANGE32, 0, std::max(1, todo));
  SendMessageW(progress_, PBM_SETPOS, p.counts.written, 0);
  SetText(done_, DoneText(p.counts));
  // The title says it too: a desk's progress shows in the task bar.
  SetText(hwnd_, TitleText(list_, &p.counts));
  SetText(counts_, CountsText(p.counts));
  SetText(next_, NextText(p));
  current_ = p.current;
  if (p.current >= 0 && p.current < total_) {
    // A change of selection sends LVN_ITEMCHANGED at once, so the controller's SelectRow may be
    // called before this method returns.
    SelectListRow(p.current, false);
    KeepCurrentInView();
  }
  EnableWindow(write_, p.canWrite);
  EnableWindow(skip_, p.canWrite);
  EnableWindow(export_, p.canExport);
  for (HWND box : columns_) EnableWindow(box, p.canPick);
}

void Win32DeskWindow::ShowColumns(const std::vector<std::string>& names, const int picked[3]) {
  for (int k = 0; k < 3; ++k) {
    SendMessageW(columns_[k], CB_RESETCONTENT, 0, 0);
    for (const std::string& name : names)
      SendMessageW(columns_[k], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
    // The boxes have no sorting style, so positions are those in `names`. Setting one sends no
    // CBN_SELCHANGE, so PickColumns is not called from here.
    SendMessageW(columns_[k], CB_SETCURSEL, picked[k], 0);
  }
}

void Win32DeskWindow::ShowStatus(const Status& status) {
  SetText(status_, desk::StatusText(status));
}

void Win32DeskWindow::ShowReaders(const std::vector<std::string>& names, int selected) {
  SendMessageW(readers_, CB_RESETCONTENT, 0, 0);
  for (const std::string& name : names)
    SendMessageW(readers_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
  SendMessageW(readers_, CB_SETCURSEL, selected, 0);
}

void Win32DeskWindow::ShowWipe(bool on) {
  SendMessageW(wipe_, BM_SETCHECK, on ? kChecked : kUnchecked, 0);
}

// Only shows the first match and keeps the list of them; a row is taken when Enter calls
// TakeFound. No match leaves the selection where it was.
void Win32DeskWindow::ShowFound(const std::vector<int>& rows) {
  found_ = rows;
  if (rows.empty() || rows.front() >= total_) return;
  SelectListRow(rows.front(), true);
}

void Win32DeskWindow::Confirm(int row, RowState state) {
  const int was = flash_;
  flash_ = row;
  if (was >= 0 && was < total_) ListView_RedrawItems(table_, was, was);
  if (row >= 0 && row < total_) ListView_RedrawItems(table_, row, row);
  // Setting a timer that is still running starts it afresh, so a second row confirmed soon after
  // has its full 700 ms. The row before was redrawn above, as the timer clears only the latest.
  SetTimer(hwnd_, kFlashTimer, kFlashMs, nullptr);
  if (SendMessageW(sound_, BM_GETCHECK, 0, 0) != kChecked) return;
  MessageBeep(state == RowState::kWritten ? kPlainBeep : MB_ICONHAND);
  // The second beep comes 180 ms after the first, from WM_TIMER, so the window does not stand
  // still between them.
  if (state != RowState::kWritten) SetTimer(hwnd_, kBeepTimer, kBeepGapMs, nullptr);
}

void Win32DeskWindow::Ask(DeskQuestion question, const std::string& suggested,
                          std::function<void(const std::string& answer)> answer) {
  // Asked once the controller's call has returned: the box's own loop then
  // runs no closure in the middle of it.
  Post([this, question, suggested, answer = std::move(answer)] {
    const std::wstring title = Widen(QuestionText(question));
    switch (question) {
      case DeskQuestion::kExportPath: {
        // Both the suggestion and the result: the dialog starts with the name in it and writes the
        // chosen path over it, so the room must do for a long path.
        std::vector<wchar_t> path(32768, L'\0');
        CopyCell(Widen(suggested), path.data(), static_cast<int>(path.size()));
        OPENFILENAMEW of{};
        of.lStructSize = sizeof(of);
        of.hwndOwner = hwnd_;
        // Pairs of name and pattern, ended by an empty string: the literal's own terminator is the
        // second zero.
        of.lpstrFilter = L"CSV files (*.csv)\0*.csv\0All files\0*.*\0";
        of.lpstrFile = path.data();
        of.nMaxFile = static_cast<DWORD>(path.size());
        of.lpstrTitle = title.c_str();
        of.lpstrDefExt = L"csv";
        // OFN_NOCHANGEDIR keeps the working directory, so a relative path given at the start still
        // means the same file after the dialog.
        of.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
        static const auto save =
            platform::LateFind<decltype(&GetSaveFileNameW)>("comdlg32.dll", "GetSaveFileNameW");
        // The answer is called in every case; an empty one means the user cancelled or the dialog
        // could not be had.
        answer(save && save(&of) ? Narrow(path.data(), wcslen(path.data())) : "");
        return;
      }
      case DeskQuestion::kWriteOver:
        answer(AskWriteOver(hwnd_, title, Widen(suggested)) ? "over" : "");
        return;
    }
  });
}

// The list that cannot be read: on standard error and in a box, since a desk
// started from the desktop has no terminal to say it on.
static void Unreadable(const std::string& text) {
  fprintf(stderr, "corvane: %s\n", text.c_str());
  fflush(stderr);
  MessageBoxW(nullptr, Widen(text).c_str(), L"Badge desk", MB_ICONWARNING);
}

// Returns 0 after a normal run, 1 when the window could not be made, and 2 when the store or the
// list could not be opened. A failure skips the later steps by `status` instead of returning, so
// the clean-up at the end is reached.
int RunWin32Desk(const DeskOptions& options) {
  // The file dialog's shell parts want a single-threaded apartment.
  // ole32 when a desk opens, not at every start of the dialog.
  static const auto comInit =
      platform::LateFind<decltype(&CoInitializeEx)>("ole32.dll", "CoInitializeEx");
  static const auto comEnd =
      platform::LateFind<decltype(&CoUninitialize)>("ole32.dll", "CoUninitialize");
  const HRESULT com = comInit ? comInit(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
  int status = 0;
  {
    std::string why;
    // Asks only whether this build has a shared store: the object is dropped at once, and the
    // desk's own comes from StoreFor. Done before the window is made, so a refusal shows no empty
    // desk.
    if (!options.store.empty() && !OpenSharedStore(options.store, options, &why)) {
      Unreadable(why);
      status = 2;
    }
    DeskController::Parts parts;
    parts.store = StoreFor(options);
    Win32DeskWindow window(std::move(parts));
    if (status == 0 && !window.Create()) {
      Unreadable("the badge desk's window could not be made (" +
                 platform::SystemErrorText(GetLastError()) + ")");
      status = 1;
    }
    if (status == 0 && !window.Open(options, &why)) {
      Unreadable(UnreadableText(options.list, why));
      status = 2;
    }
    if (status == 0) {
      window.Show(SW_SHOWNORMAL);
      MSG msg;
      // GetMessageW gives 0 for a quit message and -1 for an error, and both end the loop. Closed
      // is tested first, so a closed desk does not wait for another message.
      while (!window.Closed() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window.PreTranslate(&msg) || IsDialogMessageW(window.hwnd(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  // After the block above, so that the window and the controller are gone before COM is. Only a
  // successful start is paired with an end; S_FALSE, for a thread already started, counts as one.
  if (SUCCEEDED(com) && comEnd) comEnd();
  return status;
}

}  // namespace desk
#endif
