/*
 * Shows the console's screen buffer in a window and turns its keys and mouse actions into input
 * records. The open, close and change notifications go through OnWindowThread, so the view is
 * created, shown and invalidated on the owner's thread. ReadInput sleeps on m_inputCame on other
 * threads, but runs a message loop on the owner's thread, which must stay free to deliver the
 * input it waits for. Painting and the wait checks take Hold() around the shared state.
 */
#include "ui/win32_console.h"

#include <algorithm>

#include "ui/win32_text.h"
#include "ui/win32_window.h"

// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include "base/win32_names.h"
// clang-format on

namespace ui {
namespace {

constexpr wchar_t kConsoleClass[] = L"CorvaneConsole";
constexpr int kShownRows = 25;

// Console attribute bits: 0-3 foreground (blue, green, red, intensity), 4-7 background.
COLORREF Colour(int nibble) {
  static const COLORREF kColours[16] = {
      RGB(0, 0, 0),       RGB(0, 0, 128),   RGB(0, 128, 0),   RGB(0, 128, 128),
      RGB(128, 0, 0),     RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
      RGB(128, 128, 128), RGB(0, 0, 255),   RGB(0, 255, 0),   RGB(0, 255, 255),
      RGB(255, 0, 0),     RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255),
  };
  // The mask lets Paint pass a whole attribute for the text: 0x1E gives 14, yellow, and shifted
  // right by 4 gives 1, dark blue, for the background.
  return kColours[nibble & 15];
}

LRESULT CALLBACK ViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The creation parameter is the host; storing it here lets later messages find it. Messages that
  // come earlier, or after the destructor clears it, get default handling.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* host = reinterpret_cast<Win32ConsoleHost*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!host) return DefWindowProcW(h, msg, wp, lp);
  return host->Message(h, msg, wp, lp);
}

void RegisterViewClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without this style Windows sends no double-click messages to the view.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
  wc.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128),
                                           IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  wc.lpszClassName = kConsoleClass;
  // A failed registration leaves `done` false, so the next call tries again.
  done = RegisterClassExW(&wc) != 0;
}

}  // namespace

Win32ConsoleHost::Win32ConsoleHost(Win32DialogWindow* owner) : m_owner(owner) {}

Win32ConsoleHost::~Win32ConsoleHost() {
  if (m_view) {
    // Clearing the pointer first keeps the messages sent by DestroyWindow away from a
    // half-destroyed host. DestroyWindow works only on the thread that created the view.
    SetWindowLongPtrW(m_view, GWLP_USERDATA, 0);
    DestroyWindow(m_view);
  }
  if (m_font) DeleteObject(static_cast<HFONT>(m_font));
}

// Runs `fn` at once when there is no owner or this is already its thread, otherwise posts it.
// Posted work runs later, so it must check the console's state again.
void Win32ConsoleHost::OnWindowThread(std::function<void()> fn) {
  if (!m_owner || GetCurrentThreadId() == m_owner->ThreadId())
    fn();
  else
    m_owner->Post(std::move(fn));
}

void Win32ConsoleHost::OnOpened() {
  m_closed = false;
  OnWindowThread([this] { ShowView(); });
}

void Win32ConsoleHost::ShowView() {
  if (!IsOpen()) return;  // freed before the window's thread came to it
  HWND owner = m_owner ? m_owner->Handle() : nullptr;
  // The view is created on the first open and only hidden on close, so later opens reuse it with
  // its font and cell size.
  if (!m_view) {
    RegisterViewClass();
    if (!m_font)
      m_font = CreateFontW(-14, 0, 0, 0, 400, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                           L"Courier New");
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(m_font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Paint and Mouse divide by the cell size, so it must not be zero.
    m_cellWidth = std::max<int>(1, tm.tmAveCharWidth);
    m_cellHeight = std::max<int>(1, tm.tmHeight);
    // This is the client area wanted; AdjustWindowRectEx grows it by the frame and caption. With
    // 16-pixel rows the client height is 25 * 16 = 400.
    RECT r{0, 0, m_cellWidth * ConsoleHost::kWidth, m_cellHeight * kShownRows};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
    AdjustWindowRectEx(&r, style, FALSE, 0);
    // Within the screen's work area, however small the screen.
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int w = std::min<int>(r.right - r.left, work.right - work.left);
    const int h = std::min<int>(r.bottom - r.top, work.bottom - work.top);
    m_view = CreateWindowExW(0, kConsoleClass, WideFromAnsi(Title()).c_str(), style, work.left,
                             work.top, w, h, owner, nullptr, GetModuleHandleW(nullptr), this);
    if (!m_view) return;
  }
  SetWindowTextW(m_view, WideFromAnsi(Title()).c_str());
  ShowWindow(m_view, SW_SHOW);
  SetForegroundWindow(m_view);
  ::SetFocus(m_view);
  // Reached only once a view exists, so a failed creation does not leave the owner disabled with
  // nothing to close.
  if (owner) EnableWindow(owner, FALSE);
}

void Win32ConsoleHost::OnClosed() {
  OnWindowThread([this] {
    if (IsOpen()) return;  // opened again meanwhile
    HWND owner = m_owner ? m_owner->Handle() : nullptr;
    // The owner first, so the activation goes back to it.
    if (owner) EnableWindow(owner, TRUE);
    if (m_view) ShowWindow(m_view, SW_HIDE);
    if (owner) SetForegroundWindow(owner);
  });
}

void Win32ConsoleHost::OnChanged() {
  // A batch writes many lines: one repaint takes them all.
  if (m_repaintQueued.exchange(true)) return;
  OnWindowThread([this] {
    // Cleared before the repaint is requested, so a change from now on queues another one.
    // Clearing it afterwards could lose that change.
    m_repaintQueued = false;
    if (m_view) {
      SetWindowTextW(m_view, WideFromAnsi(Title()).c_str());
      InvalidateRect(m_view, nullptr, FALSE);
    }
  });
}

// The flag changes under the lock, so a reader cannot test it, miss the notification and then
// sleep on.
void Win32ConsoleHost::EndWaits() {
  auto hold = Hold();
  m_closed = true;
  m_inputCame.notify_all();
}

bool Win32ConsoleHost::ReadInput(InputRecord* rec) {
  if (!m_owner || GetCurrentThreadId() != m_owner->ThreadId()) {
    auto hold = Hold();
    m_inputCame.wait(hold, [&] { return !m_input.empty() || m_closed || !IsOpen(); });
    // A closed console fails the read even if input is still queued.
    if (m_closed || !IsOpen()) return false;
    return ConsoleHost::ReadInput(rec);
  }
  if (!IsOpen()) return false;
  // On the window's thread: its messages run until input comes.
  auto waiting = [&] {
    auto hold = Hold();
    // The lock lasts only for this check. Holding it through GetMessageW would block other threads
    // that need the console.
    return m_input.empty() && !m_closed;
  };
  while (waiting()) {
    if (!m_view || !IsOpen()) return false;
    MSG msg;
    // Zero means WM_QUIT and -1 an error; either ends the read without input.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  {
    auto hold = Hold();
    if (m_closed) return false;
  }
  return ConsoleHost::ReadInput(rec);
}

void Win32ConsoleHost::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_view, &ps);
  RECT client;
  GetClientRect(m_view, &client);
  HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(m_font));
  {
    auto hold = Hold();
    // The rows that end at the cursor, as a console window scrolls with its output.
    const int rows = client.bottom / m_cellHeight + 1;
    // With a client height of 392 and 16-pixel rows, `rows` is 25. A cursor in row 40 then shows
    // rows 16 to 40, while a cursor in row 3 shows rows 0 to 24.
    const int last = std::max<int>(Cursor().Y, rows - 1);
    const int first = std::max(0, last - rows + 1);
    // Mouse adds this to turn a window row into a buffer row, so it must match what was last
    // painted.
    m_firstRow = first;
    for (int y = first; y <= last && y < ConsoleHost::kRows; ++y) {
      // Runs of cells with the same attributes, drawn opaquely.
      int x = 0;
      while (x < ConsoleHost::kWidth) {
        const uint16_t a = Cell(x, y).Attributes;
        std::wstring run;
        int end = x;
        while (end < ConsoleHost::kWidth && Cell(end, y).Attributes == a) {
          // Converting one byte at a time gives one wide character per cell, which keeps `run` as
          // long as the cell range.
          run += static_cast<wchar_t>(WideFromAnsi(std::string(1, Cell(end, y).AsciiChar))[0]);
          ++end;
        }
        RECT r{x * m_cellWidth, (y - first) * m_cellHeight, end * m_cellWidth,
               (y - first + 1) * m_cellHeight};
        SetBkColor(dc, Colour(a >> 4));
        SetTextColor(dc, Colour(a));
        // Explicit advances hold each character to the cell grid, whatever width the font gives
        // its glyph.
        std::vector<INT> dx(run.size(), m_cellWidth);
        ExtTextOutW(dc, r.left, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, run.c_str(),
                    static_cast<UINT>(run.size()), dx.data());
        x = end;
      }
    }
    // Right of the buffer and below its last row.
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT right{ConsoleHost::kWidth * m_cellWidth, 0, client.right, client.bottom};
    if (right.left < right.right) FillRect(dc, &right, black);
  }
  SelectObject(dc, oldFont);
  EndPaint(m_view, &ps);
}

void Win32ConsoleHost::Mouse(intptr_t lp, uint32_t buttons, uint32_t flags) {
  // The casts to short keep the sign: during capture the pointer can be left of or above the view,
  // and -1 would otherwise read as 65535. The clamps then pick the nearest edge cell.
  const int px = static_cast<short>(LOWORD(lp)), py = static_cast<short>(HIWORD(lp));
  const int x = std::clamp(px / m_cellWidth, 0, ConsoleHost::kWidth - 1);
  // With 16-pixel rows and m_firstRow at 16, a click at y = 40 is row 2 of the window and row 18
  // of the buffer.
  const int y = std::clamp(py / m_cellHeight + m_firstRow, 0, ConsoleHost::kRows - 1);
  PushInput(InputRecord::Mouse(x, y, buttons, flags));
}

// Uses `h` where it can, because messages already arrive during CreateWindowExW, before m_view is
// set.
intptr_t Win32ConsoleHost::Message(HWND h, unsigned msg, uintptr_t wp, intptr_t lp) {
  const auto buttons = [wp] {
    uint32_t b = 0;
    if (wp & MK_LBUTTON) b |= FROM_LEFT_1ST_BUTTON_PRESSED;
    if (wp & MK_RBUTTON) b |= RIGHTMOST_BUTTON_PRESSED;
    return b;
  };
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      // Nonzero tells Windows the background is done. OnChanged invalidates without erasing, so
      // ordinary output does not flash black first.
      return 1;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
      // The mask drops the dead-key flag in the top bit. The mapping ignores Shift, and codes
      // outside printable ASCII are sent as 0: Enter maps to 13 and so carries no character.
      const UINT ch = MapVirtualKeyW(static_cast<UINT>(wp), MAPVK_VK_TO_CHAR) & 0x7FFF;
      PushInput(
          InputRecord::Key(msg == WM_KEYDOWN, ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : 0));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Capture brings the button's release here even when it happens outside the view.
      SetCapture(h);
      Mouse(lp, buttons(), 0);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // `wp` holds the buttons still down, so capture lasts until both are up.
      if (!(wp & (MK_LBUTTON | MK_RBUTTON))) ReleaseCapture();
      Mouse(lp, buttons(), 0);
      return 0;
    case WM_MOUSEMOVE:
      Mouse(lp, buttons(), MOUSE_MOVED);
      return 0;
    case WM_LBUTTONDBLCLK:
      Mouse(lp, buttons(), DOUBLE_CLICK);
      return 0;
    case WM_CLOSE:
      // Closing the window ends every wait of this console, now and later.
      EndWaits();
      // Returning without DefWindowProcW, which would destroy the view, keeps it for the next
      // open.
      ShowWindow(h, SW_HIDE);
      if (m_owner && m_owner->Handle()) {
        EnableWindow(m_owner->Handle(), TRUE);
        SetForegroundWindow(m_owner->Handle());
      }
      return 0;
    case WM_DESTROY:
      // Windows destroys an owned window along with its owner. Forgetting the handle stops the
      // destructor using it and lets ShowView create a new view.
      if (m_view == h) m_view = nullptr;
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace ui
