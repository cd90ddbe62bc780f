// The window layer on Win32: a dialog made at run time from a template table
// (a DLGTEMPLATEEX in memory), its controls addressed by item number as the
// dialog manager numbers them. Text crosses the layer as Windows-1252 bytes;
// the window itself speaks UTF-16 (the W calls).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "res/templates.h"
#include "ui/window.h"

struct HWND__;
struct HINSTANCE__;

namespace ui {

class Win32DialogWindow : public IWindow {
 public:
  explicit Win32DialogWindow(const res::DlgTemplate& t, HWND__* owner = nullptr);
  ~Win32DialogWindow() override;
  Win32DialogWindow(const Win32DialogWindow&) = delete;
  Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

  // Creates the dialog, hands its events to `events`, initialises it and
  // runs it until EndDialog; returns EndDialog's result.
  int RunModal(IDialogEvents& events);
  HWND__* Handle() const { return m_hwnd; }
  HWND__* Item(int id) const;
  // The thread that runs the dialog's messages (0 before RunModal).
  unsigned long ThreadId() const { return m_thread; }
  // The template as the dialog manager takes it (tests read it back).
  static std::vector<unsigned char> BuildTemplate(const res::DlgTemplate& t);

  // IWindow
  bool HasItem(int id) const override { return Item(id) != nullptr; }
  void SetItemText(int id, const std::string& text) override;
  std::string GetItemText(int id, int nMax) const override;
  std::u32string GetItemTextLost(int id) const override;
  std::u32string GetItemTextUnicode(int id) const override;
  void EnableItem(int id, bool enable) override;
  bool IsItemEnabled(int id) const override;
  bool IsItemVisible(int id) const override;
  void ShowItem(int id, bool show) override;
  void SetButtonText(int id, const std::string& text) override;
  void ComboReset(int id) override;
  void ComboAdd(int id, const std::string& text) override;
  void ComboSetCurSel(int id, int index) override;
  int ComboGetCurSel(int id) const override;
  void LimitText(int id, int nChars) override;
  void SetFocus(int id) override;
  int GetCheck(int id) const override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  void RunAboutBox() override;
  std::string LoadString(int id) const override;
  bool AppendSystemMenuItem(unsigned command, const std::string& text) override;
  void SetIcon(int resourceId) override;
  std::string GetProfileString(const std::string& section, const std::string& key) override;
  void WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value) override;
  void Post(std::function<void()> fn) override;
  void SetTimer(int id, int ms) override;
  void KillTimer(int id) override;
  void SetClipboardText(const std::string& text) override;
  void EndDialog(int result) override;
  Rect GetWindowRect() const override;
  Rect GetClientRect() const override;
  void ResizeWindow(int width, int height) override;
  int ChildCount() const override { return static_cast<int>(m_children.size()); }
  Rect GetChildRect(int index) const override;
  int GetChildId(int index) const override { return m_children.at(index).id; }
  void MoveChild(int index, int x, int y) override;
  void SetChildRect(int index, const Rect& r) override;
  Rect MapDialogRect(const Rect& dlu) const override;
  void CreatePaintedChild(const Rect& r, PaintFn paint, void* self) override;
  void InvalidatePaintedChild() override;

  // The dialog procedure's work: the window as it comes, then its messages.
  void Attach(HWND__* hwnd);
  intptr_t Message(unsigned msg, uintptr_t wParam, intptr_t lParam);

 private:
  struct Child {
    int id;
    res::CtlKind kind;
    HWND__* hwnd;
  };
  struct Shortcut {
    unsigned command;
    unsigned key;        // virtual key
    unsigned modifiers;  // 1 Ctrl, 2 Shift, 4 Alt
  };
  const Child* Find(int id) const;
  void FitLabels();
  bool TakeShortcut(const void* msg);
  void RunPosted();

  const res::DlgTemplate& m_template;
  HWND__* m_owner;
  HWND__* m_hwnd = nullptr;
  HWND__* m_banner = nullptr;
  unsigned long m_thread = 0;
  IDialogEvents* m_events = nullptr;
  std::vector<Child> m_children;
  std::vector<Shortcut> m_shortcuts;
  bool m_menuSeparated = false;
  bool m_ended = false;
  int m_result = 0;
  PaintFn m_paint = nullptr;
  void* m_paintSelf = nullptr;
  // Closures from any thread wait here; one private message per closure
  // wakes the window's thread to take the next.
  std::mutex m_postMutex;
  std::deque<std::function<void()>> m_posted;
  std::atomic<HWND__*> m_postTarget{nullptr};

  friend struct Win32Banner;
};

// The desktop's metrics, colours and the logo's size as Windows has them;
// the application object and the About box's template come from the
// program's resources.
void InitWin32Resources();

}  // namespace ui
