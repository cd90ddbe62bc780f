/*
 * Keeps a dialog as plain data and stands in for the window system around it. The constructor
 * fills the items from a template; the dialog logic then changes them through the IWindow methods,
 * while a test plays the user and passes events to the dialog. Work posted by other threads waits
 * in a queue guarded by a mutex and runs on whichever thread calls Settle or one of the RunPosted
 * methods. The rest of the state has no lock, so other threads should reach the window through
 * Post.
 */
#include "tests/support/headless_window.h"

#include <stdexcept>

#include "base/ansi.h"
#include "base/message_box.h"

namespace ui {
namespace {

// Dialog base units of the dialog font as measured with DejaVu Sans Condensed.
constexpr int kBaseX = 6, kBaseY = 13;
// Rounds to the nearest pixel: 5 units across are 7.5 pixels and become (30 + 2) / 4 = 8.
int DluX(int x) { return (x * kBaseX + 2) / 4; }
int DluY(int y) { return (y * kBaseY + 4) / 8; }

}  // namespace

HeadlessWindow::HeadlessWindow(const res::DlgTemplate& t) {
  for (int i = 0; i < t.count; ++i) {
    const res::CtlTemplate& c = t.items[i];
    Item it;
    it.id = c.id;
    it.kind = c.kind;
    it.text = c.text;
    it.enabled = !(c.style & res::kDisabled);
    it.visible = !(c.style & res::kHidden);
    // Position and size are rounded separately, then added. With x and cx both 1 the right edge is
    // 2 + 2 = 4, whereas converting 2 units at once gives 3.
    it.rect = {DluX(c.x), DluY(c.y), DluX(c.x) + DluX(c.cx), DluY(c.y) + DluY(c.cy)};
    m_items.push_back(it);
  }
  m_clientW = DluX(t.cx);
  m_clientH = DluY(t.cy);
}

void HeadlessWindow::AddItem(const Item& item) { m_items.push_back(item); }

// Id 0 never matches, so items with that id can be reached by child index only. The reference
// points into m_items and does not survive an AddItem.
HeadlessWindow::Item& HeadlessWindow::At(int id) {
  for (Item& it : m_items)
    if (it.id == id && id != 0) return it;
  throw std::out_of_range("no dialog item " + std::to_string(id));
}

const HeadlessWindow::Item& HeadlessWindow::At(int id) const {
  return const_cast<HeadlessWindow*>(this)->At(id);
}

bool HeadlessWindow::HasItem(int id) const {
  for (const Item& it : m_items)
    if (it.id == id && id != 0) return true;
  return false;
}

bool HeadlessWindow::Click(int id) {
  if (!HasItem(id) || !At(id).enabled || !At(id).visible) return false;
  // A check box only flips its mark; the dialog gets no OnCommand for it.
  if (At(id).kind == res::kCheck) {
    At(id).check = At(id).check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    return true;
  }
  if (m_events) m_events->OnCommand(id);
  // The result is dropped, so Click returns true even if the dialog did not settle in time. Call
  // Settle again to test for that.
  Settle();
  return true;
}

bool HeadlessWindow::Settle(int timeoutMs) {
  // With no condition set, or one that already holds, this returns at once and leaves posted work
  // in the queue.
  return !m_settled || m_settled() || RunPostedUntil(m_settled, timeoutMs);
}

bool HeadlessWindow::Type(int id, const std::string& text) {
  if (!HasItem(id) || !At(id).enabled || !At(id).visible) return false;
  Item& it = At(id);
  it.text =
      it.limit > 0 && static_cast<int>(text.size()) > it.limit ? text.substr(0, it.limit) : text;
  // Plain typing replaces the whole text, so what was remembered from earlier Unicode typing no
  // longer applies.
  it.lost.clear();
  it.unicode.clear();
  return true;
}

bool HeadlessWindow::TypeUnicode(int id, const std::u32string& text) {
  std::string ansi;
  std::u32string lost;
  for (char32_t c : text) {
    int a = base::UnicodeToAnsi(c);
    if (a >= 0)
      ansi += static_cast<char>(a);
    else
      lost += c;
  }
  // Type clears lost and unicode, so both must be stored after it. If it refuses, the item keeps
  // its old values.
  if (!Type(id, ansi)) return false;
  At(id).lost = lost;
  At(id).unicode = text;
  return true;
}

void HeadlessWindow::Select(int id, int index) { At(id).cursel = index; }

void HeadlessWindow::Drop(const std::vector<std::string>& names) {
  if (m_events) m_events->OnDropFiles(names);
}

void HeadlessWindow::SysCommand(unsigned id) {
  if (m_events) m_events->OnSysCommand(id);
}

void HeadlessWindow::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(m_postMutex);
  m_postQueue.push_back(std::move(fn));
  m_posted.notify_all();
}

// Waits for one posted function and runs it on the calling thread; false means none came before
// the given time.
bool HeadlessWindow::RunOnePosted(std::chrono::steady_clock::time_point until) {
  std::function<void()> fn;
  {
    std::unique_lock<std::mutex> lock(m_postMutex);
    if (!m_posted.wait_until(lock, until, [&] { return !m_postQueue.empty(); })) return false;
    fn = std::move(m_postQueue.front());
    m_postQueue.pop_front();
  }
  // Runs with the mutex released, so the function may itself call Post; the mutex is not recursive
  // and would otherwise deadlock.
  fn();
  return true;
}

bool HeadlessWindow::RunPostedUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0. A posted function that is running is not cut short.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // Waits in slices of at most 20 ms, since the condition may come true without anything being
    // posted.
    RunOnePosted(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  }
  return true;
}

void HeadlessWindow::RunPostedFor(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) RunOnePosted(until);
}

// Calls the handler at once, whatever the period. The timer keeps running unless the handler kills
// it.
bool HeadlessWindow::FireTimer(int id) {
  if (!m_timers.count(id)) return false;
  if (m_events) m_events->OnTimer(id);
  return true;
}

bool HeadlessWindow::PressEsc() {
  // The dialog can veto the close by returning false; 2 is IDCANCEL.
  if (!m_events || m_events->OnCancelRequest()) EndDialog(2);
  return m_ended;
}

bool HeadlessWindow::PressEnter() {
  if (m_events) m_events->OnCommand(IDOK);
  return m_ended;
}

// Unlike Type, this ignores the length limit and works on disabled or hidden items. An unknown id
// is ignored.
void HeadlessWindow::SetItemText(int id, const std::string& text) {
  if (!HasItem(id)) return;
  At(id).text = text;
  At(id).lost.clear();
  At(id).unicode.clear();
}

std::u32string HeadlessWindow::GetItemTextLost(int id) const {
  return HasItem(id) ? At(id).lost : std::u32string();
}

std::u32string HeadlessWindow::GetItemTextUnicode(int id) const {
  if (!HasItem(id)) return U"";
  const Item& it = At(id);
  if (!it.unicode.empty()) return it.unicode;
  std::u32string text;
  // The unsigned type keeps bytes from 0x80 up from turning negative before the conversion.
  for (unsigned char c : it.text) text += base::AnsiToUnicode(c);
  return text;
}

std::string HeadlessWindow::GetItemText(int id, int nMax) const {
  if (!HasItem(id)) return "";
  const std::string& t = At(id).text;
  // nMax counts a terminating NUL, as GetDlgItemText does: with 4, "abc" comes back whole and
  // "abcd" is cut to "abc". Zero or less means no limit.
  if (nMax <= 0 || static_cast<int>(t.size()) < nMax) return t;
  return t.substr(0, nMax - 1);
}

void HeadlessWindow::EnableItem(int id, bool enable) {
  if (HasItem(id)) At(id).enabled = enable;
}
bool HeadlessWindow::IsItemEnabled(int id) const { return HasItem(id) && At(id).enabled; }
bool HeadlessWindow::IsItemVisible(int id) const { return HasItem(id) && At(id).visible; }
void HeadlessWindow::ShowItem(int id, bool show) {
  if (HasItem(id)) At(id).visible = show;
}
void HeadlessWindow::SetButtonText(int id, const std::string& text) { SetItemText(id, text); }

// The combo methods go through At, so an unknown id throws instead of being ignored.
void HeadlessWindow::ComboReset(int id) {
  At(id).entries.clear();
  At(id).cursel = -1;
}
void HeadlessWindow::ComboAdd(int id, const std::string& text) { At(id).entries.push_back(text); }
void HeadlessWindow::ComboSetCurSel(int id, int index) {
  Item& it = At(id);
  // An index outside the entries clears the selection, so add the entries first.
  it.cursel = index >= 0 && index < static_cast<int>(it.entries.size()) ? index : -1;
}
int HeadlessWindow::ComboGetCurSel(int id) const { return At(id).cursel; }

void HeadlessWindow::LimitText(int id, int nChars) { At(id).limit = nChars; }
void HeadlessWindow::SetFocus(int id) { m_focus = id; }
int HeadlessWindow::GetCheck(int id) const {
  return HasItem(id) && At(id).kind == res::kCheck ? At(id).check : kNoCheckBox;
}

// Records the box and answers 1, which is IDOK, without waiting.
int HeadlessWindow::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  m_boxes.push_back({text, caption, type});
  return 1;
}

std::string HeadlessWindow::LoadString(int id) const {
  const char* s = res::LoadString(id);
  return s ? s : "";
}

bool HeadlessWindow::AppendSystemMenuItem(unsigned command, const std::string& text) {
  m_sysMenu.emplace_back(command, text);
  return true;
}

std::string HeadlessWindow::GetProfileString(const std::string& section, const std::string& key) {
  auto it = m_profile.find(section + "/" + key);
  return it == m_profile.end() ? "" : it->second;
}

void HeadlessWindow::WriteProfileString(const std::string& section, const std::string& key,
                                        const std::string& value) {
  // Counts every call, even one that stores the value already there.
  ++m_profileWrites;
  m_profile[section + "/" + key] = value;
}

void HeadlessWindow::EndDialog(int result) {
  m_ended = true;
  m_endResult = result;
  // From here on FireTimer returns false. The items stay readable for the test.
  m_timers.clear();
}

Rect HeadlessWindow::GetWindowRect() const {
  // The client area starts at 0,0, so the frame lies at negative coordinates.
  return {-kFrameSide, -kFrameTop, m_clientW + kFrameSide, m_clientH + kFrameBottom};
}
Rect HeadlessWindow::GetClientRect() const { return {0, 0, m_clientW, m_clientH}; }
void HeadlessWindow::ResizeWindow(int width, int height) {
  // Takes the outer size and removes the frame: 306 by 229 leaves a client area of 300 by 200.
  m_clientW = width - 2 * kFrameSide;
  m_clientH = height - kFrameTop - kFrameBottom;
}

Rect HeadlessWindow::MapDialogRect(const Rect& d) const {
  return {DluX(d.left), DluY(d.top), DluX(d.right), DluY(d.bottom)};
}

void HeadlessWindow::MoveChild(int index, int x, int y) {
  Rect& r = m_items.at(index).rect;
  // The old width and height are read before the assignment, so the child moves without changing
  // size.
  r = {x, y, x + r.Width(), y + r.Height()};
}

void HeadlessWindow::CreatePaintedChild(const Rect& r, PaintFn paint, void* self) {
  m_paintedRect = r;
  m_paint = paint;
  // Kept as a bare pointer, not owned: the object must still exist whenever Paint is called.
  m_paintSelf = self;
}

}  // namespace ui
