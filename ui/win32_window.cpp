/*
 * Runs dialogs described by resource tables as modal Win32 windows, and carries their messages to
 * the IDialogEvents logic, which works on the controls through the item calls here. RunModal turns
 * the table into an in-memory dialog template, creates the window and pumps messages until
 * EndDialog sets a flag. DialogProc ties the window to its object at WM_INITDIALOG, where Attach
 * records the controls in template order. Closures posted from other threads wait in a queue
 * behind a lock, and a window message has the dialog's thread run the front one.
 * InitWin32Resources must come before a painted child is made, since it registers that child's
 * window class.
 */
#include "ui/win32_window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/message_box.h"
#include "base/platform_library.h"
#include "ui/win32_text.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include "base/win32_names.h"
// clang-format on

namespace ui {
namespace {

// From the WM_APP range, which the system and its controls leave to the application. The message
// carries no data: the closure waits in m_posted.
constexpr UINT kPostedMessage = WM_APP + 1;
constexpr wchar_t kBannerClass[] = L"CorvaneBanner";
// The trailing backslash lets a section name be appended as it is.
constexpr wchar_t kProfileRoot[] = L"Software\\Corvane\\Corvane\\";

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// GetWindowTextLengthW may report more than the text holds, so the string is cut afterwards to
// what GetWindowTextW really copied. A null handle gives an empty string.
std::wstring WindowText(HWND h) {
  if (!h) return {};
  const int n = GetWindowTextLengthW(h);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(0, got)));
  return s;
}

// A multi-line edit (the status line) breaks its lines with CR LF; the
// logic's texts break them with LF.
std::wstring ToEditLines(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A newline that already follows a carriage return is left as it is, so CR LF is not doubled:
    // "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (s[i] == L'\n' && (i == 0 || s[i - 1] != L'\r')) out += L'\r';
    out += s[i];
  }
  return out;
}
// The way back from ToEditLines: a carriage return goes only where a newline follows it, so
// "a\r\nb" reads as "a\nb" and a lone one survives.
std::wstring FromEditLines(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == L'\r' && i + 1 < s.size() && s[i + 1] == L'\n')) out += s[i];
  return out;
}

// --- The template in memory: DLGTEMPLATEEX and its DLGITEMTEMPLATEEX records.
class TemplateWriter {
 public:
  // Low byte first: 0x1234 is stored as 34 12. Bits above the sixteenth are dropped, so a negative
  // coordinate cast to unsigned keeps its 16-bit form, -1 as FF FF.
  void Word(unsigned v) {
    m_bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    m_bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  void Dword(unsigned long v) {
    Word(static_cast<unsigned>(v & 0xFFFF));
    Word(static_cast<unsigned>((v >> 16) & 0xFFFF));
  }
  // UTF-16 units and a closing zero word. An empty string is just that zero word, which the dialog
  // manager reads as no text.
  void Text(const std::wstring& s) {
    for (wchar_t c : s) Word(static_cast<unsigned>(c));
    Word(0);
  }
  // 0xFFFF where a string could begin says that a number follows instead: a predefined class or a
  // resource id.
  void Ordinal(unsigned v) {
    Word(0xFFFF);
    Word(v);
  }
  // Item records must start on a four-byte boundary, counted from the start of the template: at 30
  // bytes two zeros are added, at 32 none.
  void Align() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
  }
  // Moves the bytes out, so the writer is spent after this.
  std::vector<unsigned char> Take() { return std::move(m_bytes); }

 private:
  std::vector<unsigned char> m_bytes;
};

struct ItemClass {
  unsigned atom;  // the predefined classes' ordinals
  DWORD style;
  DWORD exStyle;
};

// Gives the class and the styles that follow from the kind; BuildTemplate adds visibility, tab
// stop and the rest. A kind without a case becomes a plain left-aligned label.
ItemClass ClassOf(const res::CtlTemplate& c) {
  switch (c.kind) {
    case res::kEdit:
      return {0x0081,
              static_cast<DWORD>(ES_LEFT | WS_BORDER) |
                  ((c.style & res::kAutoHScroll) ? ES_AUTOHSCROLL : 0),
              WS_EX_CLIENTEDGE};
    case res::kButton:
      return {0x0080, BS_PUSHBUTTON, 0};
    case res::kDefButton:
      return {0x0080, BS_DEFPUSHBUTTON, 0};
    case res::kCheck:
      return {0x0080, BS_AUTOCHECKBOX, 0};
    case res::kStatic:
      return {0x0082, SS_LEFT, 0};
    case res::kFrame:
      return {0x0082, SS_BLACKFRAME | SS_SUNKEN, 0};
    case res::kIcon:
      return {0x0082, SS_ICON, 0};
    case res::kCombo:
      return {0x0085, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 0};
    case res::kStatus:
      // Selectable, read-only, and as many lines as the texts have: a long
      // one (a Write cut off) scrolls to its end.
      return {
          0x0081,
          static_cast<DWORD>(ES_LEFT | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL) | WS_VSCROLL,
          0};
  }
  return {0x0082, SS_LEFT, 0};
}

// The dialog's child for a file dropped on one of its boxes, and the status
// line's keys for the dialog (Enter presses OK, Esc cancels).
LRESULT CALLBACK ItemSubclass(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR status) {
  // A drop goes to the window under the mouse. Sending it on to the parent brings it to the one
  // handler in Message, which also finishes the drop handle.
  if (msg == WM_DROPFILES) return SendMessageW(GetParent(h), msg, wp, lp);
  // `status` is the value Attach passed in: 1 for the status line, 0 for an edit box. A multi-line
  // edit asks for all keys, which would keep Enter and Esc from the dialog manager; with that bit
  // cleared it still gets the arrow keys to scroll by.
  if (msg == WM_GETDLGCODE && status)
    return DefSubclassProc(h, msg, wp, lp) & ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
  return DefSubclassProc(h, msg, wp, lp);
}

// Messages that come before WM_INITDIALOG find no object and are left to the dialog manager.
// WM_INITDIALOG brings the pointer RunModal passed, and Attach has filled the child list by the
// time Message calls the logic's OnInitDialog.
INT_PTR CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Win32DialogWindow*>(GetWindowLongPtrW(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<Win32DialogWindow*>(lp);
    SetWindowLongPtrW(h, DWLP_USER, lp);
    self->Attach(h);
  }
  if (!self) return FALSE;
  return self->Message(msg, wp, lp);
}

// Ids 1 and 2 are IDOK and IDCANCEL. The About box runs in the system's own modal loop, so it ends
// with the system's EndDialog and not with the flag that RunModal watches.
INT_PTR CALLBACK AboutProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == 1 || LOWORD(wp) == 2)) {
    EndDialog(h, LOWORD(wp));
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    EndDialog(h, 2);
    return TRUE;
  }
  return FALSE;
}

// "Ctrl+Shift+A" and the like: the key and its modifiers.
bool ParseShortcut(const std::string& text, unsigned* key, unsigned* modifiers) {
  *key = 0;
  *modifiers = 0;
  // The modifier bits are those TakeShortcut builds from the keyboard: 1 Ctrl, 2 Shift, 4 Alt.
  // "Ctrl+Shift+A" gives 3 and 'A'; for letters and digits the upper-case character is also the
  // virtual-key code.
  size_t at = 0;
  while (at <= text.size()) {
    size_t plus = text.find('+', at);
    if (plus == at) plus = text.find('+', at + 1);  // "Ctrl++"
    const std::string part = text.substr(at, plus == std::string::npos ? plus : plus - at);
    if (part == "Ctrl")
      *modifiers |= 1;
    else if (part == "Shift")
      *modifiers |= 2;
    else if (part == "Alt")
      *modifiers |= 4;
    else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])))
      *key = static_cast<unsigned>(std::toupper(static_cast<unsigned char>(part[0])));
    else if (part.size() >= 2 && part[0] == 'F' &&
             std::isdigit(static_cast<unsigned char>(part[1])))
      *key = VK_F1 + static_cast<unsigned>(std::atoi(part.c_str() + 1)) - 1;
    else
      return false;
    // Without this stop npos + 1 would wrap to 0 and the scan would start over.
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  // Modifiers alone are no shortcut, so "Ctrl" gives false. Function keys count up from VK_F1:
  // "F5" gives VK_F1 + 5 - 1, which is VK_F5.
  return *key != 0;
}

// Paints the banner through the dialog logic's own paint routine, with GDI.
class Win32PaintTarget : public IPaintTarget {
 public:
  Win32PaintTarget(HWND h, HDC dc) : m_hwnd(h), m_dc(dc) {}
  ~Win32PaintTarget() override {
    // GDI does not delete a font that is selected into a DC, so the first font goes back before
    // ours is deleted. The DC must still be valid here, which is why the target has to go before
    // EndPaint.
    if (m_oldFont) SelectObject(m_dc, m_oldFont);
    if (m_font) DeleteObject(m_font);
  }
  Rect ClientRect() const override {
    RECT r;
    ::GetClientRect(m_hwnd, &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  uint32_t SysColour(int index) const override { return GetSysColor(index); }
  void SetTextColour(uint32_t colour) override { SetTextColor(m_dc, colour); }
  void FillSolid(const Rect& r, uint32_t colour) override {
    // An opaque ExtTextOutW without text fills the rectangle in the background colour, with no
    // brush to create and free. The DC keeps that background colour afterwards.
    SetBkColor(m_dc, colour);
    RECT rc{r.left, r.top, r.right, r.bottom};
    ExtTextOutW(m_dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
  }
  // Four strips one pixel wide. The top and left ones stop a pixel short, so the top right and
  // bottom left corners take `br`. For 0,0,10,5 the top strip covers x 0 to 8 and the right strip
  // is x 9, y 0 to 4.
  void Draw3dRect(const Rect& r, uint32_t tl, uint32_t br) override {
    const int x = r.left, y = r.top, cx = r.Width(), cy = r.Height();
    FillSolid({x, y, x + cx - 1, y + 1}, tl);
    FillSolid({x, y, x + 1, y + cy - 1}, tl);
    FillSolid({x + cx - 1, y, x + cx, y + cy}, br);
    FillSolid({x, y + cy - 1, x + cx, y + cy}, br);
  }
  void DrawIcon(int x, int y, int iconId) override {
    const int cx = GetSystemMetrics(ui::SM_CXICON), cy = GetSystemMetrics(ui::SM_CYICON);
    // A shared icon belongs to the system and is reused by later loads, so it is not destroyed
    // here.
    auto icon = static_cast<HICON>(
        LoadImageW(Instance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, cx, cy, LR_SHARED));
    if (icon) DrawIconEx(m_dc, x, y, icon, cx, cy, 0, nullptr, DI_NORMAL);
  }
  // LoadBitmapW makes a new bitmap at every call, so this one has to be deleted, and only once
  // `old` is back in the memory DC, as a selected bitmap cannot be.
  void DrawBitmap(int x, int y, int bitmapId) override {
    HBITMAP bmp = LoadBitmapW(Instance(), MAKEINTRESOURCEW(bitmapId));
    if (!bmp) return;
    BITMAP info{};
    GetObjectW(bmp, sizeof info, &info);
    HDC mem = CreateCompatibleDC(m_dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(m_dc, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
  }
  void SelectFont(int cellHeight, int weight, const char* face) override {
    HFONT f = CreateFontW(cellHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                          VARIABLE_PITCH | FF_SWISS, WideFromAnsi(face).c_str());
    if (!f) return;
    HGDIOBJ old = SelectObject(m_dc, f);
    // Remembered at the first call only: later calls get back a font of our own, and the
    // destructor needs the one the DC came with. The previous own font is deleted after the new
    // one has taken its place. When CreateFontW fails, the current font stays.
    if (!m_oldFont) m_oldFont = old;
    if (m_font) DeleteObject(m_font);
    m_font = f;
  }
  void DrawText(const std::string& text, const Rect& r, unsigned flags) override {
    std::wstring w = WideFromAnsi(text);
    RECT rc{r.left, r.top, r.right, r.bottom};
    DrawTextW(m_dc, w.c_str(), static_cast<int>(w.size()), &rc, flags);
  }

 private:
  HWND m_hwnd;
  HDC m_dc;
  HFONT m_font = nullptr;
  HGDIOBJ m_oldFont = nullptr;
};

class Win32SystemInfo : public SystemInfo {
 public:
  int Metric(int which) const override { return GetSystemMetrics(which); }
  uint32_t Colour(int index) const override { return GetSysColor(index); }
  // The bitmap is loaded just to be measured and is deleted before the result is looked at. On
  // false the two outputs are left untouched.
  bool BitmapSize(int id, int* width, int* height) const override {
    HBITMAP bmp = LoadBitmapW(Instance(), MAKEINTRESOURCEW(id));
    if (!bmp) return false;
    BITMAP info{};
    const bool got = GetObjectW(bmp, sizeof info, &info) != 0;
    DeleteObject(bmp);
    if (!got) return false;
    *width = info.bmWidth;
    *height = info.bmHeight;
    return true;
  }
};

// The text is Windows-1252 but the caption is UTF-8, so they take different conversions. The mask
// 0xF0 keeps the icon bits and drops the button choice: the box has one OK button, hence the fixed
// answer 1, IDOK.
int AppSinkBox(const char* text, const char* caption, unsigned type) {
  MessageBoxW(GetActiveWindow(), WideFromAnsi(text ? text : "").c_str(),
              WideFromUtf8(caption ? caption : "").c_str(), type & 0xF0);
  return 1;
}

}  // namespace

// The banner's window procedure reaches the dialog through this.
struct Win32Banner {
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      // CreatePaintedChild passes the dialog as the creation parameter. It is kept in the window's
      // user data; a message that comes earlier finds null there.
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32DialogWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // Reports the background as erased, so nothing is drawn ahead of WM_PAINT and a repaint does
    // not flicker. What the paint routine leaves out keeps its old pixels.
    if (msg == WM_ERASEBKGND) return 1;
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even when there is nothing to paint with: they mark the window
      // as drawn, and without them WM_PAINT would come again without end. The inner scope destroys
      // the target, and with it the font, while the DC is still valid.
      HDC dc = BeginPaint(h, &ps);
      if (self && self->m_paint) {
        Win32PaintTarget target(h, dc);
        self->m_paint(self->m_paintSelf, target);
      }
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }
};

void InitWin32Resources() {
  // Static, because SetSystem is given its address and it must outlive this call.
  static Win32SystemInfo system;
  SetSystem(&system);
  SetAppMessageBoxSink(AppSinkBox);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Win32Banner::Proc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kBannerClass;
  RegisterClassExW(&wc);
}

// Writes the header, then one record for each control, in the fixed field order of the extended
// template: a field left out or moved shifts all that follows. The table's strings are UTF-8.
// Positions stay in dialog units, which the dialog manager scales by the font.
std::vector<unsigned char> Win32DialogWindow::BuildTemplate(const res::DlgTemplate& t) {
  const bool main = t.id == res::IDD_CORVANE_DIALOG;
  TemplateWriter w;
  w.Word(1);       // dlgVer
  w.Word(0xFFFF);  // signature: the extended form
  w.Dword(0);      // help id
  w.Dword(main ? WS_EX_APPWINDOW | WS_EX_ACCEPTFILES : 0);
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  // The main dialog is made by CreateDialogIndirectParamW, which shows it only with WS_VISIBLE.
  // The About box needs no such bit, since the modal system call shows its window itself.
  if (main) style |= WS_VISIBLE | DS_NOFAILCREATE;
  w.Dword(style);
  w.Word(static_cast<unsigned>(t.count));
  // The position is 0,0 because DS_CENTER places the dialog.
  w.Word(0);
  w.Word(0);
  w.Word(static_cast<unsigned>(t.cx));
  w.Word(static_cast<unsigned>(t.cy));
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(WideFromUtf8(t.caption));
  // DS_SETFONT in the style above promises size, weight, italic with character set, and face name.
  // The style and these fields must come or go together.
  w.Word(static_cast<unsigned>(t.pointSize));
  w.Word(400);                   // FW_NORMAL
  w.Word(DEFAULT_CHARSET << 8);  // italic 0, then the character set
  w.Text(WideFromUtf8(t.font));
  for (int i = 0; i < t.count; ++i) {
    const res::CtlTemplate& c = t.items[i];
    const ItemClass k = ClassOf(c);
    DWORD s = WS_CHILD | k.style;
    if (!(c.style & res::kHidden)) s |= WS_VISIBLE;
    if (c.style & res::kDisabled) s |= WS_DISABLED;
    // The reader list and Refresh are reached with Tab too, so the dialog
    // can be worked from the keyboard alone.
    if ((c.style & res::kTabStop) || c.id == res::IDC_READERS || c.id == res::IDC_REFRESH)
      s |= WS_TABSTOP;
    if (i == 0) s |= WS_GROUP;
    w.Align();
    // Help id, extended style, style: the extended record has the two styles in the opposite order
    // to the plain DLGITEMTEMPLATE.
    w.Dword(0);
    w.Dword(k.exStyle | ((c.style & res::kAcceptFiles) ? WS_EX_ACCEPTFILES : 0));
    w.Dword(s);
    w.Word(static_cast<unsigned>(c.x));
    w.Word(static_cast<unsigned>(c.y));
    w.Word(static_cast<unsigned>(c.cx));
    w.Word(static_cast<unsigned>(c.cy));
    // Controls without a number take the usual -1.
    w.Dword(c.id ? static_cast<unsigned long>(c.id) : 0xFFFFFFFFul);
    w.Ordinal(k.atom);
    // The title of an icon control is the resource number of its picture, not a text.
    if (c.kind == res::kIcon)
      w.Ordinal(res::IDR_MAINFRAME);
    else
      w.Text(WideFromUtf8(c.text));
    w.Word(0);  // no creation data
  }
  return w.Take();
}

// Makes no window yet. Until RunModal does, the child list is empty and the calls that take an
// item id find nothing.
Win32DialogWindow::Win32DialogWindow(const res::DlgTemplate& t, HWND__* owner)
    : m_template(t), m_owner(owner) {}

Win32DialogWindow::~Win32DialogWindow() {
  m_postTarget = nullptr;
  if (m_hwnd) DestroyWindow(m_hwnd);
}

// A modeless dialog with a message loop of its own, in which TakeShortcut sees a key before the
// dialog manager does. Returns m_result, or -1 when the window could not be made.
int Win32DialogWindow::RunModal(IDialogEvents& events) {
  m_events = &events;
  // Reset before the window is created: OnInitDialog runs inside that call and may already end the
  // dialog, and then the loop is never entered.
  m_ended = false;
  m_thread = GetCurrentThreadId();
  const std::vector<unsigned char> t = BuildTemplate(m_template);
  HWND h = CreateDialogIndirectParamW(Instance(), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                                      m_owner, DialogProc, reinterpret_cast<LPARAM>(this));
  if (!h) {
    m_events = nullptr;
    return -1;
  }
  // The disabled owner is what makes the dialog modal.
  if (m_owner) EnableWindow(m_owner, FALSE);
  MSG msg;
  while (!m_ended) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT, which is for the whole program: it is posted again so that an outer loop
    // ends too. -1 is an error and ends this loop alone.
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (TakeShortcut(&msg)) continue;
    if (IsDialogMessageW(m_hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled before the dialog is destroyed. Windows cannot activate a disabled
  // window, and would bring another program's window to the front instead.
  if (m_owner) EnableWindow(m_owner, TRUE);
  m_postTarget = nullptr;
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  m_banner = nullptr;
  m_children.clear();
  m_events = nullptr;
  {
    // What came too late for the window goes with it, on this thread.
    std::deque<std::function<void()>> late;
    // `late` is declared before the lock and so destroyed after it: what the closures captured is
    // freed with the mutex released, and a destructor that posts cannot deadlock.
    std::lock_guard<std::mutex> lock(m_postMutex);
    late.swap(m_posted);
  }
  return m_result;
}

void Win32DialogWindow::Attach(HWND h) {
  m_hwnd = h;
  m_children.clear();
  // The dialog manager makes the controls in template order, each below the
  // one before: the child list is the template's.
  int i = 0;
  for (HWND c = GetWindow(h, GW_CHILD); c && i < m_template.count;
       c = GetWindow(c, GW_HWNDNEXT), ++i) {
    const res::CtlTemplate& t = m_template.items[i];
    m_children.push_back({t.id, t.kind, c});
    if (t.kind == res::kEdit || t.kind == res::kStatus)
      SetWindowSubclass(c, ItemSubclass, 1, t.kind == res::kStatus ? 1 : 0);
  }
  FitLabels();
  // The target is set before the queue is looked at. A Post at the same moment either finds the
  // window and sends its own message, or has already queued its closure where the check below sees
  // it.
  m_postTarget = h;
  // Closures posted before the window was there.
  bool waiting;
  {
    std::lock_guard<std::mutex> lock(m_postMutex);
    waiting = !m_posted.empty();
  }
  if (waiting) PostMessageW(h, kPostedMessage, 0, 0);
}

// A one-line label a little narrower than its text in the dialog's font
// (Tahoma's stand-in differs from Tahoma) would wrap and lose its end: it
// grows to the right, where nothing of the template lies beside it.
void Win32DialogWindow::FitLabels() {
  HDC dc = GetDC(m_hwnd);
  // A fresh DC has the system font, which would give wrong widths. The dialog's font is selected
  // for measuring, and the old one goes back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(m_hwnd, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  for (const Child& c : m_children) {
    if (c.kind != res::kStatic) continue;
    RECT r;
    ::GetWindowRect(c.hwnd, &r);
    // From screen to client coordinates, the rectangle's two corners taken as two points.
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
    if (r.bottom - r.top >= 2 * tm.tmHeight) continue;
    const std::wstring text = WindowText(c.hwnd);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // A label 60 pixels wide with a text of 64 becomes 65 wide; its height and position stay.
    if (size.cx > r.right - r.left)
      SetWindowPos(c.hwnd, nullptr, 0, 0, size.cx + 1, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SelectObject(dc, old);
  ReleaseDC(m_hwnd, dc);
}

// Id 0 marks the controls without a number, which more than one may be, so it is never looked up.
// If an id occurs twice, the first in template order is found.
const Win32DialogWindow::Child* Win32DialogWindow::Find(int id) const {
  if (id == 0) return nullptr;
  for (const Child& c : m_children)
    if (c.id == id) return &c;
  return nullptr;
}

HWND Win32DialogWindow::Item(int id) const {
  const Child* c = Find(id);
  return c ? c->hwnd : nullptr;
}

// TRUE tells the dialog manager that the message is dealt with, FALSE leaves it to the default
// handling. Without a logic object the dialog can still be closed and its OK and Cancel still end
// it.
intptr_t Win32DialogWindow::Message(unsigned msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_INITDIALOG:
      // Here the value means something else: TRUE lets the dialog manager focus the first tab
      // stop, FALSE says that the logic has set the focus itself.
      return m_events ? m_events->OnInitDialog() : TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wp), code = HIWORD(wp);
      // lp is the handle of the control that sent the command. With 0 no button did, and the logic
      // is asked first; a Cancel button's click goes on to OnCommand like any other.
      if (id == ui::IDCANCEL && lp == 0) {
        // Esc: the logic may keep the dialog (a Write to stop).
        if (!m_events || m_events->OnCancelRequest()) EndDialog(ui::IDCANCEL);
        return TRUE;
      }
      // BN_CLICKED is 0. Notifications such as EN_CHANGE or CBN_SELCHANGE have other codes and do
      // not reach the logic.
      if (code != BN_CLICKED) return FALSE;
      if (m_events)
        m_events->OnCommand(id);
      else if (id == ui::IDOK || id == ui::IDCANCEL)
        EndDialog(id);
      return TRUE;
    }
    case WM_CLOSE:
      if (!m_events || m_events->OnCancelRequest()) EndDialog(ui::IDCANCEL);
      return TRUE;
    case WM_SYSCOMMAND:
      // Our own items; move, close and the rest are the system's.
      if ((wp & 0xFFF0) < 0xF000 && m_events) {
        // System commands start at 0xF000 and use the low four bits internally, hence the mask.
        // SC_MOVE, 0xF010, stays with the system, while an item numbered 0x0010 comes here, so
        // appended items need ids below 0xF000.
        m_events->OnSysCommand(static_cast<unsigned>(wp));
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      if (m_events) m_events->OnTimer(static_cast<int>(wp));
      return TRUE;
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(wp);
      // The two shell functions are looked up by name at run time; as they are static, the lookup
      // is made once.
      static const auto query =
          platform::LateFind<decltype(&DragQueryFileW)>("shell32.dll", "DragQueryFileW");
      static const auto finish =
          platform::LateFind<decltype(&DragFinish)>("shell32.dll", "DragFinish");
      if (!query || !finish) return TRUE;
      std::vector<std::string> names;
      // Index 0xFFFFFFFF asks for the number of files. In the loop, a null buffer asks for a
      // name's length without its terminator, so the buffer has one character more and is then cut
      // to what was copied.
      const UINT n = query(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        const UINT len = query(drop, i, nullptr, 0);
        std::wstring name(static_cast<size_t>(len) + 1, L'\0');
        const UINT got = query(drop, i, name.data(), len + 1);
        name.resize(got);
        // File names go to the logic as UTF-8, unlike the control texts, since Windows-1252 could
        // not hold every name.
        names.push_back(Utf8FromWide(name));
      }
      // The names are copied by now, so the drop is finished before the logic starts on them,
      // however long that takes.
      finish(drop);
      if (!names.empty() && m_events) m_events->OnDropFiles(names);
      return TRUE;
    }
    case kPostedMessage:
      RunPosted();
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<intptr_t>(LoadImageW(Instance(), MAKEINTRESOURCEW(res::IDR_MAINFRAME),
                                                   IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    default:
      // WM_DPICHANGED among them: the dialog manager scales a per-monitor
      // aware dialog, its font and every child, the banner too.
      return FALSE;
  }
}

bool Win32DialogWindow::TakeShortcut(const void* p) {
  const MSG& msg = *static_cast<const MSG*>(p);
  // With Alt held down a key comes as WM_SYSKEYDOWN, so shortcuts with Alt need both messages.
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  // The loop also gets messages for the thread's other windows; keys typed there are not the
  // dialog's.
  if (!m_events || !m_hwnd || (msg.hwnd != m_hwnd && !IsChild(m_hwnd, msg.hwnd))) return false;
  // A dropped-down reader list keeps its keys.
  HWND combo = Item(res::IDC_READERS);
  if (combo && SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) return false;
  unsigned mods = 0;
  // A negative state means that the key is down. GetKeyState answers for the moment of the message
  // being handled, not for the present one.
  if (GetKeyState(VK_CONTROL) < 0) mods |= 1;
  if (GetKeyState(VK_SHIFT) < 0) mods |= 2;
  if (GetKeyState(VK_MENU) < 0) mods |= 4;
  const unsigned key = static_cast<unsigned>(msg.wParam);
  // F1 opens the last item of the menu: About, which the dialog appends last.
  if (key == VK_F1 && mods == 0 && !m_shortcuts.empty()) {
    m_events->OnSysCommand(m_shortcuts.back().command);
    return true;
  }
  for (const Shortcut& s : m_shortcuts) {
    // A key of 0 marks an item without a shortcut. The modifiers must match exactly: with Ctrl and
    // Shift down `mods` is 3, so an item for Ctrl alone, 1, does not run.
    if (s.key && s.key == key && s.modifiers == mods) {
      m_events->OnSysCommand(s.command);
      return true;
    }
  }
  return false;
}

void Win32DialogWindow::RunPosted() {
  // One message, one closure: the front one, so a closure that runs a nested
  // message loop (a message box) lets the later ones run in their order.
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(m_postMutex);
    if (m_posted.empty()) return;
    fn = std::move(m_posted.front());
    m_posted.pop_front();
  }
  // Called with the lock released, so the closure may itself call Post.
  if (fn) fn();
}

void Win32DialogWindow::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(m_postMutex);
    m_posted.push_back(std::move(fn));
  }
  // The closure is queued first, so the message cannot overtake it. PostMessageW does not wait for
  // the window, so the caller goes on at once. Before Attach and after the loop there is no
  // target, and the closure just stays in the queue.
  if (HWND h = m_postTarget.load()) PostMessageW(h, kPostedMessage, 0, 0);
}

void Win32DialogWindow::SetItemText(int id, const std::string& text) {
  const Child* c = Find(id);
  if (!c) return;
  std::wstring w = WideFromAnsi(text);
  SetWindowTextW(c->hwnd, c->kind == res::kStatus ? ToEditLines(w).c_str() : w.c_str());
}

namespace {
std::wstring ItemWide(HWND h, bool status) {
  std::wstring w = WindowText(h);
  return status ? FromEditLines(w) : w;
}
}  // namespace

std::string Win32DialogWindow::GetItemText(int id, int nMax) const {
  const Child* c = Find(id);
  if (!c) return {};
  std::string bytes = AnsiFromWide(ItemWide(c->hwnd, c->kind == res::kStatus));
  // nMax counts a terminating zero, as the size of a C buffer does: with nMax 5, a text of 5 bytes
  // or more is cut to 4. Zero or less means no limit.
  if (nMax > 0 && static_cast<int>(bytes.size()) >= nMax) bytes.resize(nMax - 1);
  return bytes;
}

// Makes the same conversion as GetItemText, but keeps what that one drops: the characters without
// a Windows-1252 byte.
std::u32string Win32DialogWindow::GetItemTextLost(int id) const {
  const Child* c = Find(id);
  std::u32string lost;
  if (c) AnsiFromWide(ItemWide(c->hwnd, c->kind == res::kStatus), &lost);
  return lost;
}

std::u32string Win32DialogWindow::GetItemTextUnicode(int id) const {
  const Child* c = Find(id);
  return c ? CharsFromWide(ItemWide(c->hwnd, c->kind == res::kStatus)) : std::u32string();
}

namespace {
// A control that goes while it has the focus hands it on first, to the next
// tab stop: with the focus nowhere, Esc and Enter would reach no one.
void HandFocusOn(HWND dialog, HWND h) {
  // The dialog manager moves the focus, not the SetFocus call, so that the mark of the default
  // button moves along with it.
  if (dialog && GetFocus() == h) SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
}
}  // namespace

void Win32DialogWindow::EnableItem(int id, bool enable) {
  HWND h = Item(id);
  if (!h) return;
  if (!enable) HandFocusOn(m_hwnd, h);
  EnableWindow(h, enable ? TRUE : FALSE);
}
bool Win32DialogWindow::IsItemEnabled(int id) const {
  HWND h = Item(id);
  return h && IsWindowEnabled(h);
}
bool Win32DialogWindow::IsItemVisible(int id) const {
  HWND h = Item(id);
  // Reads the control's own bit. IsWindowVisible would also say no while the dialog around it is
  // hidden.
  return h && (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE);
}
void Win32DialogWindow::ShowItem(int id, bool show) {
  HWND h = Item(id);
  if (!h) return;
  if (!show) HandFocusOn(m_hwnd, h);
  ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}
void Win32DialogWindow::SetButtonText(int id, const std::string& text) { SetItemText(id, text); }

void Win32DialogWindow::ComboReset(int id) {
  if (HWND h = Item(id)) SendMessageW(h, CB_RESETCONTENT, 0, 0);
}
void Win32DialogWindow::ComboAdd(int id, const std::string& text) {
  if (HWND h = Item(id))
    SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromAnsi(text).c_str()));
}
void Win32DialogWindow::ComboSetCurSel(int id, int index) {
  // An index of -1 clears the selection.
  if (HWND h = Item(id)) SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
int Win32DialogWindow::ComboGetCurSel(int id) const {
  HWND h = Item(id);
  if (!h) return -1;
  const LRESULT r = SendMessageW(h, CB_GETCURSEL, 0, 0);
  return r == CB_ERR ? -1 : static_cast<int>(r);
}

void Win32DialogWindow::LimitText(int id, int nChars) {
  // Limits what the user types or pastes, not what SetItemText puts in. To the edit box 0 means
  // its largest size, not no text.
  if (HWND h = Item(id)) SendMessageW(h, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
}

void Win32DialogWindow::SetFocus(int id) {
  HWND h = Item(id);
  // TRUE says that wParam is the handle of the control to focus, not a direction to move in.
  if (h && m_hwnd) SendMessageW(m_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
}

int Win32DialogWindow::GetCheck(int id) const {
  const Child* c = Find(id);
  if (!c || c->kind != res::kCheck) return kNoCheckBox;
  return SendMessageW(c->hwnd, BM_GETCHECK, 0, 0) == 1 ? BST_CHECKED : BST_UNCHECKED;
}

int Win32DialogWindow::MessageBox(const std::string& text, const std::string& caption,
                                  unsigned type) {
  // As in AppSinkBox, only the icon bits of `type` are used, so there is one answer to give. The
  // box runs a nested message loop: timers and posted closures go on while it is open.
  MessageBoxW(m_hwnd, WideFromAnsi(text).c_str(), WideFromAnsi(caption).c_str(), type & 0xF0);
  return ui::IDOK;
}

void Win32DialogWindow::RunAboutBox() {
  const std::vector<unsigned char> t = BuildTemplate(res::AboutDialog());
  DialogBoxIndirectParamW(Instance(), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), m_hwnd,
                          AboutProc, 0);
}

std::string Win32DialogWindow::LoadString(int id) const {
  const char* s = res::LoadString(id);
  // A std::string must not be made from a null pointer, so an id without a text gives an empty
  // string.
  return s ? s : "";
}

bool Win32DialogWindow::AppendSystemMenuItem(unsigned command, const std::string& text) {
  // FALSE asks for this window's own copy of the system menu, which may be changed; it needs the
  // window, so the call fails before RunModal.
  HMENU menu = m_hwnd ? GetSystemMenu(m_hwnd, FALSE) : nullptr;
  if (!menu) return false;
  if (!m_menuSeparated) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    m_menuSeparated = true;
  }
  if (!AppendMenuW(menu, MF_STRING, command, WideFromAnsi(text).c_str())) return false;
  // As in a Windows menu, a tab parts the item's text from its shortcut; the
  // shortcut works with the menu closed.
  Shortcut s{command, 0, 0};
  const size_t tab = text.find('\t');
  // Without a tab the key stays 0 and the item answers to no key of its own, though F1 still opens
  // it if it is the last one.
  if (tab != std::string::npos) ParseShortcut(text.substr(tab + 1), &s.key, &s.modifiers);
  m_shortcuts.push_back(s);
  return true;
}

void Win32DialogWindow::SetIcon(int resourceId) {
  if (!m_hwnd) return;
  auto big =
      LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                 GetSystemMetrics(ui::SM_CXICON), GetSystemMetrics(ui::SM_CYICON), LR_SHARED);
  auto small = LoadImageW(Instance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED);
  SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// The profile: HKEY_CURRENT_USER\Software\Corvane\Corvane\SECTION, value KEY.
std::string Win32DialogWindow::GetProfileString(const std::string& section,
                                                const std::string& key) {
  HKEY k;
  const std::wstring path = kProfileRoot + WideFromAnsi(section);
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
    return {};
  const std::wstring name = WideFromAnsi(key);
  DWORD type = 0, size = 0;
  std::string out;
  // The first query asks for type and size alone. A value that is no string, or is larger than 1
  // MiB, reads as empty, just like a missing one. Variables in a REG_EXPAND_SZ value stay
  // unexpanded.
  if (RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size <= 1u << 20) {
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &got) == ERROR_SUCCESS) {
      // The registry does not promise a terminator, or just one. The length comes from the bytes
      // received, 10 bytes making 5 characters, and zeros at the end are taken off.
      value.resize(std::min<size_t>(got / sizeof(wchar_t), value.size()));
      while (!value.empty() && value.back() == L'\0') value.pop_back();
      out = AnsiFromWide(value);
    }
  }
  RegCloseKey(k);
  return out;
}

void Win32DialogWindow::WriteProfileString(const std::string& section, const std::string& key,
                                           const std::string& value) {
  HKEY k;
  const std::wstring path = kProfileRoot + WideFromAnsi(section);
  // Creates the levels of the path that do not exist yet. If that fails, the value is not stored
  // and the caller is not told.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return;
  const std::wstring v = WideFromAnsi(value);
  // The size is in bytes and includes the terminator: "abc" is stored with (3 + 1) * 2 = 8.
  RegSetValueExW(k, WideFromAnsi(key).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                 static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

void Win32DialogWindow::SetTimer(int id, int ms) {
  // With no callback given, the timer comes as WM_TIMER to Message. Setting an id that is already
  // running replaces that timer.
  if (m_hwnd) ::SetTimer(m_hwnd, static_cast<UINT_PTR>(id), static_cast<UINT>(ms), nullptr);
}

void Win32DialogWindow::KillTimer(int id) {
  if (m_hwnd) ::KillTimer(m_hwnd, static_cast<UINT_PTR>(id));
}

void Win32DialogWindow::SetClipboardText(const std::string& text) {
  // Text marked in the console of a batch comes from the card session's
  // thread; the clipboard is the window thread's.
  Post([this, text] {
    const std::wstring w = WideFromAnsi(text);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t));
    if (!mem) return;
    if (void* p = GlobalLock(mem)) {
      memcpy(p, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(mem);
    }
    // Another program may hold the clipboard for a moment.
    bool open = false;
    // Up to 50 tries 10 ms apart, about half a second in which the window's thread stands still.
    for (int i = 0; i < 50 && !(open = OpenClipboard(m_hwnd)); ++i) Sleep(10);
    if (!open) {
      GlobalFree(mem);
      return;
    }
    // Besides clearing the old content, this makes the dialog the clipboard's owner, so it must
    // come before the data is set.
    EmptyClipboard();
    // Once SetClipboardData succeeds, the memory belongs to the system and must not be freed;
    // after a failure it is still ours.
    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    CloseClipboard();
  });
}

// Destroys nothing: RunModal does that once its loop sees the flag, so a handler may call this and
// still use the controls. GetMessageW sleeps until a message comes, hence the empty one.
void Win32DialogWindow::EndDialog(int result) {
  m_result = result;
  m_ended = true;
  if (m_hwnd) PostMessageW(m_hwnd, WM_NULL, 0, 0);  // wakes the loop
}

// The whole window, frame included, in the client area's coordinates.
Rect Win32DialogWindow::GetWindowRect() const {
  if (!m_hwnd) return {};
  RECT w;
  ::GetWindowRect(m_hwnd, &w);
  POINT origin{0, 0};
  ClientToScreen(m_hwnd, &origin);
  // With the client area's corner at 108,131 on the screen and the window's at 100,100, left and
  // top come out as -8 and -31.
  return {w.left - origin.x, w.top - origin.y, w.right - origin.x, w.bottom - origin.y};
}

Rect Win32DialogWindow::GetClientRect() const {
  RECT r{};
  if (m_hwnd) ::GetClientRect(m_hwnd, &r);
  return {r.left, r.top, r.right, r.bottom};
}

// The size is that of the whole window, frame included, not of the client area.
void Win32DialogWindow::ResizeWindow(int width, int height) {
  if (m_hwnd)
    SetWindowPos(m_hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The index is the control's place in the template, and at() throws when it is out of range. The
// result is in client coordinates, as SetChildRect takes them.
Rect Win32DialogWindow::GetChildRect(int index) const {
  RECT r;
  ::GetWindowRect(m_children.at(index).hwnd, &r);
  MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

void Win32DialogWindow::MoveChild(int index, int x, int y) {
  SetWindowPos(m_children.at(index).hwnd, nullptr, x, y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32DialogWindow::SetChildRect(int index, const Rect& r) {
  SetWindowPos(m_children.at(index).hwnd, nullptr, r.left, r.top, r.Width(), r.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Win32DialogWindow::MapDialogRect(const Rect& d) const {
  RECT r{d.left, d.top, d.right, d.bottom};
  // Dialog units are quarters of the font's average character width and eighths of its height: at
  // 6 by 13 pixels, 8 units are 12 pixels across and 13 down. Without a window the rectangle comes
  // back unscaled.
  if (m_hwnd) ::MapDialogRect(m_hwnd, &r);
  return {r.left, r.top, r.right, r.bottom};
}

void Win32DialogWindow::CreatePaintedChild(const Rect& r, PaintFn paint, void* self) {
  if (!m_hwnd) return;
  if (m_banner) DestroyWindow(m_banner);
  // Set before the window is created, since it is visible from the start and its first WM_PAINT
  // needs them.
  m_paint = paint;
  m_paintSelf = self;
  m_banner = CreateWindowExW(0, kBannerClass, L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.Width(),
                             r.Height(), m_hwnd, nullptr, Instance(), this);
  // At the bottom of the stacking order the banner lies beneath the controls. It is made after
  // Attach has listed the children, so it has no entry in m_children.
  if (m_banner)
    SetWindowPos(m_banner, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32DialogWindow::InvalidatePaintedChild() {
  if (m_banner) InvalidateRect(m_banner, nullptr, TRUE);
}

}  // namespace ui
