// The process console as a Win32 window of our own: paints the screen buffer
// with the 16-colour console palette in a fixed font and turns keys and mouse
// actions into input records. A program reading it off the window's thread
// waits for input; a read on the window's thread pumps messages.
#pragma once

#include <atomic>
#include <functional>

#include "ui/console_host.h"

struct HWND__;

namespace ui {

class Win32DialogWindow;

class Win32ConsoleHost : public ConsoleHost {
 public:
  // While the console is open, `owner` (the main dialog) takes no input; the
  // console's window work runs on the owner's thread.
  explicit Win32ConsoleHost(Win32DialogWindow* owner);
  ~Win32ConsoleHost() override;
  Win32ConsoleHost(const Win32ConsoleHost&) = delete;
  Win32ConsoleHost& operator=(const Win32ConsoleHost&) = delete;

  bool ReadInput(InputRecord* rec) override;
  void EndWaits() override;
  HWND__* View() const { return m_view; }

  // The view's window procedure.
  intptr_t Message(HWND__* h, unsigned msg, uintptr_t wParam, intptr_t lParam);

 protected:
  void OnOpened() override;
  void OnClosed() override;
  void OnChanged() override;

 private:
  void OnWindowThread(std::function<void()> fn);
  void ShowView();
  void Paint();
  void Mouse(intptr_t lParam, uint32_t buttons, uint32_t flags);

  Win32DialogWindow* m_owner;
  HWND__* m_view = nullptr;
  void* m_font = nullptr;
  int m_cellWidth = 8, m_cellHeight = 16;
  int m_firstRow = 0;     // buffer row shown at the top
  bool m_closed = false;  // the user closed the window: no input can come
  std::atomic<bool> m_repaintQueued{false};
};

}  // namespace ui
