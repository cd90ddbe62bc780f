// The window layer: everything the dialog logic needs of a window system,
// with controls addressed by dialog item number and text as Windows-1252
// bytes. Qt implements it for people, the headless layer for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

enum { BST_UNCHECKED = 0, BST_CHECKED = 1, kNoCheckBox = -1 };

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// What the window layer delivers to the dialog logic.
class IDialogEvents {
 public:
  virtual ~IDialogEvents() = default;
  virtual void OnCommand(int id) = 0;  // a button was clicked
  virtual void OnSysCommand(unsigned id) = 0;
  // Names as the file system spells them (UTF-8 here), not yet ANSI text.
  virtual void OnDropFiles(const std::vector<std::string>& names) = 0;
  virtual void OnTimer(int id) = 0;
  virtual int OnInitDialog() { return 1; }
  // Esc or the close box; return false to keep the dialog open.
  virtual bool OnCancelRequest() { return true; }
};

// Drawing on a child window the dialog logic paints itself (the banner).
// Colours are 0x00BBGGRR values.
class IPaintTarget {
 public:
  virtual ~IPaintTarget() = default;
  virtual Rect ClientRect() const = 0;
  // COLOR_WINDOW and friends as the window's palette has them now (a dark
  // desktop theme, a palette changed while the window is open).
  virtual uint32_t SysColour(int index) const = 0;
  virtual void SetTextColour(uint32_t colour) = 0;
  // Fills r and makes its colour the background colour of later text.
  virtual void FillSolid(const Rect& r, uint32_t colour) = 0;
  virtual void Draw3dRect(const Rect& r, uint32_t topLeft, uint32_t bottomRight) = 0;
  virtual void DrawIcon(int x, int y, int iconId) = 0;
  virtual void DrawBitmap(int x, int y, int bitmapId) = 0;
  virtual void SelectFont(int cellHeight, int weight, const char* face) = 0;
  // Word-broken, end-ellipsis text, laid opaquely on the background colour.
  virtual void DrawText(const std::string& text, const Rect& r, unsigned flags) = 0;
};
using PaintFn = void (*)(void* self, IPaintTarget& dc);

class IWindow {
 public:
  virtual ~IWindow() = default;

  virtual bool HasItem(int id) const = 0;
  virtual void SetItemText(int id, const std::string& text) = 0;
  // At most nMax - 1 bytes, as a fixed buffer of nMax would take them;
  // nMax <= 0 reads the whole text.
  virtual std::string GetItemText(int id, int nMax) const = 0;
  // The characters of the item's text that Windows-1252 has no byte for,
  // which GetItemText leaves out.
  virtual std::u32string GetItemTextLost(int id) const = 0;
  // The item's whole text as the user sees it, every character kept.
  virtual std::u32string GetItemTextUnicode(int id) const = 0;
  virtual void EnableItem(int id, bool enable) = 0;
  virtual bool IsItemEnabled(int id) const = 0;
  virtual bool IsItemVisible(int id) const = 0;
  virtual void ShowItem(int id, bool show) = 0;
  virtual void SetButtonText(int id, const std::string& text) = 0;

  virtual void ComboReset(int id) = 0;
  virtual void ComboAdd(int id, const std::string& text) = 0;
  virtual void ComboSetCurSel(int id, int index) = 0;
  virtual int ComboGetCurSel(int id) const = 0;  // -1 when nothing is selected

  virtual void LimitText(int id, int nChars) = 0;
  virtual void SetFocus(int id) = 0;
  virtual int GetCheck(int id) const = 0;  // kNoCheckBox when the item does not exist

  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
  virtual void RunAboutBox() = 0;  // template 100, modal
  virtual std::string LoadString(int id) const = 0;
  virtual bool AppendSystemMenuItem(unsigned command, const std::string& text) = 0;
  virtual void SetIcon(int resourceId) = 0;

  virtual std::string GetProfileString(const std::string& section, const std::string& key) = 0;
  virtual void WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value) = 0;

  // Runs `fn` on the window's thread, after what it is doing now. Any thread
  // may call it: work off the window's thread reports back this way.
  virtual void Post(std::function<void()> fn) = 0;

  virtual void SetTimer(int id, int ms) = 0;
  virtual void KillTimer(int id) = 0;

  virtual void SetClipboardText(const std::string& text) = 0;
  virtual void EndDialog(int result) = 0;

  // Geometry, in pixels of the dialog's client area.
  virtual Rect GetWindowRect() const = 0;  // the whole window, frame included
  virtual Rect GetClientRect() const = 0;
  virtual void ResizeWindow(int width, int height) = 0;
  virtual int ChildCount() const = 0;  // every control, hidden and static ones too
  virtual Rect GetChildRect(int index) const = 0;
  virtual int GetChildId(int index) const = 0;  // 0 for controls without a number
  virtual void MoveChild(int index, int x, int y) = 0;
  virtual void SetChildRect(int index, const Rect& r) = 0;
  // Dialog units of the template's font to pixels (sizes and offsets).
  virtual Rect MapDialogRect(const Rect& dlu) const = 0;
  // Creates the banner child (it is not counted among the controls above).
  virtual void CreatePaintedChild(const Rect& r, PaintFn paint, void* self) = 0;
  virtual void InvalidatePaintedChild() = 0;
};

enum { SM_CXICON = 11, SM_CYICON = 12, SM_CXEDGE = 45 };
enum { COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_BTNSHADOW = 16, COLOR_BTNHIGHLIGHT = 20 };

// What the desktop says about itself, for code that has no window yet.
struct SystemInfo {
  virtual ~SystemInfo() = default;
  virtual int Metric(int which) const;       // SM_CXICON and friends
  virtual uint32_t Colour(int index) const;  // COLOR_WINDOW and friends, 0x00BBGGRR
  // The size of a bitmap resource; false when it cannot be loaded.
  virtual bool BitmapSize(int id, int* width, int* height) const;
};
const SystemInfo& System();
const SystemInfo* SetSystem(const SystemInfo* info);  // null: the built-in values

}  // namespace ui
