// A window layer without a screen: it keeps the state of every control from
// the template, records what the dialog logic did, and lets tests act as the
// user would (click, type, drop, fire timers).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "res/templates.h"
#include "ui/window.h"

namespace ui {

class HeadlessWindow : public IWindow {
 public:
  struct Item {
    int id = 0;
    res::CtlKind kind = res::kStatic;
    std::string text;
    std::u32string lost;     // typed characters that Windows-1252 has no byte for
    std::u32string unicode;  // the whole typed text, when typed as Unicode
    bool enabled = true;
    bool visible = true;
    int limit = 0;  // 0: no limit
    std::vector<std::string> entries;
    int cursel = -1;
    int check = BST_UNCHECKED;
    Rect rect;
  };
  struct Box {
    std::string text, caption;
    unsigned type;
  };

  explicit HeadlessWindow(const res::DlgTemplate& t = res::MainDialog());

  void SetEvents(IDialogEvents* events) { m_events = events; }
  // What "the dialog has done what it was asked" means (its card jobs
  // answered): Click and Settle run what is posted until it holds, as a user
  // waits for the window to answer before the next step.
  void SetSettled(std::function<bool()> settled) { m_settled = std::move(settled); }
  bool Settle(int timeoutMs = 15000);

  // Acting as the user. Click and Type refuse (return false) what a user
  // could not do: a hidden or disabled control.
  bool Click(int id);
  bool Type(int id, const std::string& text);  // replaces the text, as far as the limit allows
  // Types Unicode text: characters without a Windows-1252 byte are lost, as
  // a real edit box's ANSI text loses them.
  bool TypeUnicode(int id, const std::u32string& text);
  void Select(int id, int index);
  void Drop(const std::vector<std::string>& names);
  void SysCommand(unsigned id);
  bool FireTimer(int id);  // false when the timer is not running
  // Runs what other threads posted, as the event loop would, until `done`
  // holds or `timeoutMs` passes; false on the timeout.
  bool RunPostedUntil(const std::function<bool()>& done, int timeoutMs = 10000);
  // Runs what is posted for `ms` milliseconds.
  void RunPostedFor(int ms);
  bool PressEsc();    // true when the dialog ended
  bool PressEnter();  // in a single-line box: the default button, OK
  void AddItem(const Item& item);

  // Looking at what happened.
  Item& At(int id);
  const Item& At(int id) const;
  bool TimerRunning(int id) const { return m_timers.count(id) != 0; }
  int TimerPeriod(int id) const { return m_timers.at(id); }
  const std::vector<Box>& Boxes() const { return m_boxes; }
  int AboutBoxes() const { return m_aboutBoxes; }
  int Focus() const { return m_focus; }
  bool Ended() const { return m_ended; }
  int EndResult() const { return m_endResult; }
  const std::vector<std::pair<unsigned, std::string>>& SystemMenu() const { return m_sysMenu; }
  std::string Clipboard() const { return m_clipboard; }
  std::map<std::string, std::string>& Profile() { return m_profile; }
  int ProfileWrites() const { return m_profileWrites; }
  bool HasPaintedChild() const { return m_paint != nullptr; }
  Rect PaintedChildRect() const { return m_paintedRect; }
  void Paint(IPaintTarget& dc) {
    if (m_paint) m_paint(m_paintSelf, dc);
  }
  int Icon() const { return m_icon; }

  // IWindow
  bool HasItem(int id) const override;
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
  void RunAboutBox() override { ++m_aboutBoxes; }
  std::string LoadString(int id) const override;
  bool AppendSystemMenuItem(unsigned command, const std::string& text) override;
  void SetIcon(int resourceId) override { m_icon = resourceId; }
  std::string GetProfileString(const std::string& section, const std::string& key) override;
  void WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value) override;
  void Post(std::function<void()> fn) override;
  void SetTimer(int id, int ms) override { m_timers[id] = ms; }
  void KillTimer(int id) override { m_timers.erase(id); }
  void SetClipboardText(const std::string& text) override { m_clipboard = text; }
  void EndDialog(int result) override;
  Rect GetWindowRect() const override;
  Rect GetClientRect() const override;
  void ResizeWindow(int width, int height) override;
  int ChildCount() const override { return static_cast<int>(m_items.size()); }
  Rect GetChildRect(int index) const override { return m_items.at(index).rect; }
  int GetChildId(int index) const override { return m_items.at(index).id; }
  void MoveChild(int index, int x, int y) override;
  void SetChildRect(int index, const Rect& r) override { m_items.at(index).rect = r; }
  Rect MapDialogRect(const Rect& dlu) const override;
  void CreatePaintedChild(const Rect& r, PaintFn paint, void* self) override;
  void InvalidatePaintedChild() override { ++m_invalidations; }

  // Frame sizes of the pretend window.
  static constexpr int kFrameSide = 3, kFrameTop = 26, kFrameBottom = 3;

 private:
  IDialogEvents* m_events = nullptr;
  std::vector<Item> m_items;
  std::map<int, int> m_timers;
  std::vector<Box> m_boxes;
  std::vector<std::pair<unsigned, std::string>> m_sysMenu;
  std::map<std::string, std::string> m_profile;
  std::string m_clipboard;
  int m_profileWrites = 0;
  int m_aboutBoxes = 0, m_focus = 0, m_endResult = 0, m_icon = 0, m_invalidations = 0;
  bool m_ended = false;
  int m_clientW = 0, m_clientH = 0;
  PaintFn m_paint = nullptr;
  void* m_paintSelf = nullptr;
  Rect m_paintedRect;

 private:
  bool RunOnePosted(std::chrono::steady_clock::time_point until);
  std::function<bool()> m_settled;
  std::mutex m_postMutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_postQueue;
};

}  // namespace ui
