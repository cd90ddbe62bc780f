/*
 * Builds Qt dialogs from resource templates and lets dialog logic written against Windows-style
 * calls drive them. InitQtResources installs the system values, icon and message box sink; the
 * QtDialogWindow constructor then turns each template item into a widget, and RunModal connects
 * the logic for as long as the dialog runs. Clicks, timers, menu commands and drops go out through
 * m_events, while the logic reads and changes controls by id or by template index. The controls
 * sit on a content widget inside a scroll area, so the logic sees the full client size even where
 * FitToScreen has to show less of it.
 */
#include "ui/qt_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "base/ansi.h"
#include "base/message_box.h"
#include "ui/cp1252.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void InitResourceFile() { Q_INIT_RESOURCE(corvane); }

namespace ui {
namespace {

// Offers three drawn sizes, so a caller asking for 16, 32 or 48 pixels gets an image made for that
// size.
QIcon AppIcon() {
  QIcon icon;
  for (int s : {16, 32, 48}) icon.addFile(QString(":/res/icon%1.png").arg(s), QSize(s, s));
  return icon;
}

// Red sits in the lowest byte, as in a Windows COLORREF: 0x0000FF is pure red here, whereas QRgb
// would read it as blue. ToRgb is the inverse and drops alpha.
QColor FromRgb(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t ToRgb(const QColor& c) {
  return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// The system colours a palette stands for; false for one it has no role for.
bool PaletteColour(const QPalette& p, int index, uint32_t* colour) {
  QPalette::ColorRole role;
  switch (index) {
    case COLOR_WINDOW:
      role = QPalette::Base;
      break;
    case COLOR_WINDOWTEXT:
      role = QPalette::Text;
      break;
    case COLOR_BTNSHADOW:
      role = QPalette::Dark;
      break;
    case COLOR_BTNHIGHLIGHT:
      role = QPalette::Light;
      break;
    default:
      // The output is left unset here, so a caller may read it only after a true result.
      return false;
  }
  *colour = ToRgb(p.color(role));
  return true;
}

// The caption is read as UTF-8 but the text as Windows-1252. The masked bits of type hold the icon
// choice; the box has a single OK button, so the answer is IDOK however it is closed.
int AppSinkBox(const char* text, const char* caption, unsigned type) {
  QMessageBox box((type & 0xF0) == MB_ICONERROR ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QString::fromUtf8(caption), FromAnsi(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
  return IDOK;
}

// Paints the banner child through the dialog logic's own paint routine.
class PaintedChild : public QWidget {
 public:
  PaintedChild(QWidget* parent, PaintFn fn, void* self) : QWidget(parent), m_fn(fn), m_self(self) {}

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PaintFn m_fn;
  void* m_self;
};

// Gives the paint routine device-context style calls on top of a QPainter. Colours and font stay
// in force between calls as they do in a device context, so the order of calls matters.
class QtPaintTarget : public IPaintTarget {
 public:
  QtPaintTarget(QWidget* w, QPainter& p) : m_w(w), m_p(p) {}
  Rect ClientRect() const override { return {0, 0, m_w->width(), m_w->height()}; }
  uint32_t SysColour(int index) const override {
    uint32_t c;
    // The widget's own palette comes first; indexes without a palette role fall back to the
    // installed system values.
    return PaletteColour(m_w->palette(), index, &c) ? c : System().Colour(index);
  }
  void SetTextColour(uint32_t colour) override { m_text = FromRgb(colour); }
  void FillSolid(const Rect& r, uint32_t colour) override {
    // The fill colour is also kept as the background DrawText lays behind its text, so a fill must
    // come before the text that belongs on it. Draw3dRect fills too and leaves its second colour
    // here.
    m_background = FromRgb(colour);
    m_p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), m_background);
  }
  void Draw3dRect(const Rect& r, uint32_t tl, uint32_t br) override {
    // Top and left in the first colour, bottom and right in the second.
    FillSolid({r.left, r.top, r.right - 1, r.top + 1}, tl);
    // The first colour stops one pixel short, so both shared corners take the second. In a 10 by
    // 10 rectangle the top edge covers x 0 to 8, and the right edge has all of x = 9.
    FillSolid({r.left, r.top, r.left + 1, r.bottom - 1}, tl);
    FillSolid({r.right - 1, r.top, r.right, r.bottom}, br);
    FillSolid({r.left, r.bottom - 1, r.right, r.bottom}, br);
  }
  void DrawIcon(int x, int y, int) override { m_p.drawPixmap(x, y, AppIcon().pixmap(32, 32)); }
  void DrawBitmap(int x, int y, int) override { m_p.drawPixmap(x, y, QPixmap(":/res/logo.bmp")); }
  void SelectFont(int cellHeight, int weight, const char* face) override {
    QFont f(QString::fromUtf8(face));
    // The height is in pixels, not points, so the banner's text keeps its size whatever the
    // screen's resolution.
    f.setPixelSize(cellHeight);
    f.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    m_p.setFont(f);
  }
  void DrawText(const std::string& text, const Rect& r, unsigned) override {
    QFontMetrics fm(m_p.font());
    QRect rect(r.left, r.top, r.Width(), r.Height());
    QString s = FromAnsi(text);
    // Leading blanks are the text's own indent (the banner's title has two):
    // they stay in front of the first line.
    int lead = 0;
    while (lead < s.size() && s[lead] == ' ') ++lead;
    // The indent must come off before the split, which would otherwise yield an empty word for
    // each leading blank.
    s = s.mid(lead);
    // Word-break within the rectangle; the last line that fits ends in an ellipsis.
    QStringList lines;
    QString line = QString(lead, ' ');
    bool first = true;
    for (const QString& word : s.split(' ')) {
      // The first word joins the indent directly; a blank between them would push the text one
      // column further in.
      QString next = first ? line + word : line + ' ' + word;
      first = false;
      // A line that holds nothing but blanks is never broken off, so a word wider than the
      // rectangle leaves no empty line above it. It is shortened when drawn.
      if (!line.trimmed().isEmpty() && fm.horizontalAdvance(next) > rect.width()) {
        lines << line;
        line = word;
      } else {
        line = next;
      }
    }
    lines << line;
    // Only whole lines count: a height of 40 with lines of 15 gives 2. A rectangle lower than one
    // line still gets one, cut by the clip below.
    int maxLines = std::max(1, rect.height() / fm.height());
    if (lines.size() > maxLines) {
      lines = lines.mid(0, maxLines);
      lines.last() += QStringLiteral("\u2026");
    }
    m_p.save();
    m_p.setClipRect(rect);
    int y = rect.top();
    for (QString l : lines) {
      // Shortens a line that is too wide, including a last line that the added ellipsis has pushed
      // over the edge.
      l = fm.elidedText(l, Qt::ElideRight, rect.width());
      QRect lr(rect.left(), y, fm.horizontalAdvance(l), fm.height());
      m_p.fillRect(lr, m_background);  // opaque text, as the device context draws it
      m_p.setPen(m_text);
      m_p.drawText(lr, Qt::AlignLeft | Qt::AlignTop, l);
      y += fm.height();
    }
    m_p.restore();
  }

 private:
  QWidget* m_w;
  QPainter& m_p;
  QColor m_background = Qt::white;
  QColor m_text = Qt::black;
};

void PaintedChild::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QtPaintTarget target(this, p);
  // The painter and target live only for this call, so the paint routine must not keep a reference
  // to the target.
  m_fn(m_self, target);
}

// Turns dialog units into pixels, a quarter of the average character width across and an eighth of
// the character height down. The added 2 and 4 round to the nearest pixel: with cx = 7, X(5) is 37
// / 4 = 9, where plain division would give 8.
struct Dlu {
  int cx, cy;
  int X(int x) const { return (x * cx + 2) / 4; }
  int Y(int y) const { return (y * cy + 4) / 8; }
};

Dlu BaseUnits(const QFont& font) {
  QFontMetrics fm(font);
  int w = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Averages the 52 letters with rounding: a total width of 400 gives 426 / 52 = 8, not 7.
  return {(w + 26) / 52, fm.height()};
}

}  // namespace

// The desktop's values as Qt's style and palette give them.
class QtSystemInfo : public SystemInfo {
 public:
  int Metric(int which) const override {
    if (which == SM_CXICON || which == SM_CYICON)
      return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    return SystemInfo::Metric(which);
  }
  uint32_t Colour(int index) const override {
    uint32_t c;
    return PaletteColour(QApplication::palette(), index, &c) ? c : SystemInfo::Colour(index);
  }
  // The sizes are written only on success; an id other than the logo's, or an image that fails to
  // load, leaves them alone.
  bool BitmapSize(int id, int* width, int* height) const override {
    if (id != res::IDB_LOGO) return false;
    QPixmap pm(":/res/logo.bmp");
    if (pm.isNull()) return false;
    *width = pm.width();
    *height = pm.height();
    return true;
  }
};

void InitQtResources() {
  // Static, because SetSystem is handed its address and the object must outlast this call.
  static QtSystemInfo system;
  SetSystem(&system);
  // The resources must be registered before AppIcon below names files in them.
  InitResourceFile();
  QFont::insertSubstitution("Tahoma", "DejaVu Sans Condensed");
  QApplication::setWindowIcon(AppIcon());
  SetAppMessageBoxSink(AppSinkBox);
}

QFont QtDialogWindow::DialogFont(const res::DlgTemplate& t) {
  QFont f(QString::fromUtf8(t.font));
  f.setPointSize(t.pointSize);
  return f;
}

QtDialogWindow::QtDialogWindow(const res::DlgTemplate& t, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(t.caption));
  // The font has to be set before BaseUnits reads it, since the size and place of every control
  // derive from it.
  setFont(DialogFont(t));
  setAcceptDrops(true);
  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // The content keeps the size FitToScreen gives it. If the scroll area resized it to the
  // viewport, a small screen would cut controls off instead of bringing up scroll bars.
  m_scroll->setWidgetResizable(false);
  m_content = new QWidget;
  m_scroll->setWidget(m_content);
  m_content->setAutoFillBackground(false);
  Dlu u = BaseUnits(font());
  // Needs m_scroll and m_content in place already, as FitToScreen sizes both.
  SetClientSize(u.X(t.cx), u.Y(t.cy));
  for (int i = 0; i < t.count; ++i) {
    const res::CtlTemplate& c = t.items[i];
    QWidget* w = nullptr;
    QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
      case res::kEdit: {
        auto* e = new QLineEdit(m_content);
        // A file dropped on a box is a file dropped on the dialog (dragged
        // text still lands in the box).
        e->installEventFilter(this);
        w = e;
        break;
      }
      case res::kButton:
      case res::kDefButton: {
        auto* b = new QPushButton(text, m_content);
        // Otherwise a focused button would become the default one, and Enter would press it in
        // place of the button the template marks.
        b->setAutoDefault(false);
        b->setDefault(c.kind == res::kDefButton);
        // The id is copied into the closure, and m_events is looked up at the click, because
        // RunModal sets it only after the constructor is done.
        connect(b, &QPushButton::clicked, this, [this, id = c.id] {
          // A box without logic (About) ends on its OK or Cancel itself.
          if (m_events)
            m_events->OnCommand(id);
          else if (id == IDOK || id == IDCANCEL)
            done(id);
        });
        w = b;
        break;
      }
      case res::kStatic: {
        auto* l = new QLabel(text, m_content);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = l;
        break;
      }
      case res::kIcon: {
        auto* l = new QLabel(m_content);
        l->setPixmap(AppIcon().pixmap(32, 32));
        w = l;
        break;
      }
      case res::kCombo: {
        auto* cb = new QComboBox(m_content);
        cb->setEditable(true);
        // Enter in the edit field must not add the typed text as a new entry, which would put the
        // list out of step with the logic's indexes.
        cb->setInsertPolicy(QComboBox::NoInsert);
        cb->setFocusPolicy(Qt::ClickFocus);
        w = cb;
        break;
      }
      case res::kFrame: {
        auto* f = new QFrame(m_content);
        f->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        w = f;
        break;
      }
      case res::kStatus: {
        auto* s = new QPlainTextEdit(m_content);
        s->setReadOnly(true);
        s->setFrameStyle(QFrame::NoFrame);
        s->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        s->setFocusPolicy(Qt::ClickFocus);
        s->viewport()->setAutoFillBackground(false);
        s->setAccessibleName("Status");
        w = s;
        break;
      }
      case res::kCheck: {
        w = new QCheckBox(text, m_content);
        break;
      }
    }
    // The reader list and Refresh are reached with Tab too, so the dialog
    // can be worked from the keyboard alone.
    const bool tab =
        (c.style & res::kTabStop) || c.id == res::IDC_READERS || c.id == res::IDC_REFRESH;
    // Controls without a tab stop still take focus by a click but are left out of the Tab order.
    // Static texts keep Qt's default.
    if (!tab && c.kind != res::kStatic) w->setFocusPolicy(Qt::ClickFocus);
    // Must come after the line above and the combo case, both of which can set a weaker policy.
    if (c.id == res::IDC_READERS) w->setFocusPolicy(Qt::StrongFocus);
    // A Windows template counts the drop-down list in a combo box's height, so the widget's own
    // hint is used instead.
    int height = c.kind == res::kCombo ? w->sizeHint().height() : u.Y(c.cy);
    w->setGeometry(u.X(c.x), u.Y(c.y), u.X(c.cx), height);
    w->setEnabled(!(c.style & res::kDisabled));
    w->setVisible(!(c.style & res::kHidden));
    if (c.id) w->setObjectName(QString("item%1").arg(c.id));
    // Items with id 0 are stored too, which keeps an index into m_children equal to the item's
    // index in the template.
    m_children.push_back({c.id, w});
  }
}

// The logic is attached before OnInitDialog, so controls it fills and timers it starts there
// already reach it. Afterwards the timers stop before m_events is cleared; the handlers test the
// pointer, so a late click or tick finds no logic. The events object must live until this returns.
int QtDialogWindow::RunModal(IDialogEvents& events) {
  m_events = &events;
  events.OnInitDialog();
  int r = exec();
  for (auto& [id, timer] : m_timers) timer->stop();
  m_events = nullptr;
  return r;
}

QWidget* QtDialogWindow::Widget(int id) const {
  // Id 0 is shared by items the logic does not address, so it never finds one. For a repeated id
  // the first in template order wins.
  if (id == 0) return nullptr;
  for (const Child& c : m_children)
    if (c.id == id) return c.widget;
  return nullptr;
}

// The casts give null for a null widget, so an unknown id changes nothing. Check boxes are covered
// by the QAbstractButton case.
void QtDialogWindow::SetItemText(int id, const std::string& text) {
  QWidget* w = Widget(id);
  QString s = FromAnsi(text);
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(s);
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(s);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(s);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    p->setPlainText(s);
  else if (auto* c = qobject_cast<QComboBox*>(w))
    c->setEditText(s);
}

namespace {
QString WidgetText(QWidget* w) {
  QString s;
  if (auto* e = qobject_cast<QLineEdit*>(w))
    s = e->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    s = b->text();
  else if (auto* l = qobject_cast<QLabel*>(w))
    s = l->text();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    s = p->toPlainText();
  else if (auto* c = qobject_cast<QComboBox*>(w))
    s = c->currentText();
  return s;
}
}  // namespace

std::string QtDialogWindow::GetItemText(int id, int nMax) const {
  std::string bytes = ToAnsi(WidgetText(Widget(id)));
  // nMax counts a terminating zero, as Windows does: with nMax = 5 at most 4 bytes come back. Zero
  // or less means no limit.
  if (nMax > 0 && static_cast<int>(bytes.size()) >= nMax) bytes.resize(nMax - 1);
  return bytes;
}

// Collects the characters ToAnsi would drop, so a caller can tell that GetItemText returned less
// than was typed. Going through toUcs4 tests a surrogate pair as one character.
std::u32string QtDialogWindow::GetItemTextLost(int id) const {
  std::u32string lost;
  for (char32_t c : WidgetText(Widget(id)).toUcs4())
    if (base::UnicodeToAnsi(c) < 0) lost += c;
  return lost;
}

std::u32string QtDialogWindow::GetItemTextUnicode(int id) const {
  std::u32string text;
  for (char32_t c : WidgetText(Widget(id)).toUcs4()) text += c;
  return text;
}

void QtDialogWindow::EnableItem(int id, bool enable) {
  if (QWidget* w = Widget(id)) w->setEnabled(enable);
}
bool QtDialogWindow::IsItemEnabled(int id) const {
  QWidget* w = Widget(id);
  // Asks for the item's state within the dialog. Plain isEnabled would report false for every item
  // while the dialog itself is disabled, as an open console does to its owner.
  return w && w->isEnabledTo(const_cast<QtDialogWindow*>(this));
}
bool QtDialogWindow::IsItemVisible(int id) const {
  QWidget* w = Widget(id);
  // Tells whether the item was hidden on purpose; isVisible would be false for all items until the
  // dialog is on screen, and OnInitDialog runs before that.
  return w && !w->isHidden();
}
void QtDialogWindow::ShowItem(int id, bool show) {
  if (QWidget* w = Widget(id)) w->setVisible(show);
}
void QtDialogWindow::SetButtonText(int id, const std::string& text) { SetItemText(id, text); }

void QtDialogWindow::ComboReset(int id) {
  if (auto* c = qobject_cast<QComboBox*>(Widget(id))) c->clear();
}
void QtDialogWindow::ComboAdd(int id, const std::string& text) {
  if (auto* c = qobject_cast<QComboBox*>(Widget(id))) c->addItem(FromAnsi(text));
}
void QtDialogWindow::ComboSetCurSel(int id, int index) {
  if (auto* c = qobject_cast<QComboBox*>(Widget(id))) c->setCurrentIndex(index);
}
int QtDialogWindow::ComboGetCurSel(int id) const {
  auto* c = qobject_cast<QComboBox*>(Widget(id));
  // The result is -1 both when nothing is selected and when the id is no combo box.
  return c ? c->currentIndex() : -1;
}

void QtDialogWindow::LimitText(int id, int nChars) {
  // Affects line edits only; text already longer than the limit is cut.
  if (auto* e = qobject_cast<QLineEdit*>(Widget(id))) e->setMaxLength(nChars);
}
void QtDialogWindow::SetFocus(int id) {
  if (QWidget* w = Widget(id)) {
    w->setFocus();
    // Scrolled into view, whether or not it takes the focus now.
    const QRect r = w->geometry();
    // Half the size plus 4 around the centre asks for the whole control with a margin of 4 pixels.
    m_scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 4, r.height() / 2 + 4);
  }
}
int QtDialogWindow::GetCheck(int id) const {
  auto* c = qobject_cast<QCheckBox*>(Widget(id));
  if (!c) return kNoCheckBox;
  return c->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

int QtDialogWindow::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  QMessageBox box((type & 0xF0) == MB_ICONERROR ? QMessageBox::Critical : QMessageBox::NoIcon,
                  FromAnsi(caption), FromAnsi(text), QMessageBox::Ok, this);
  box.exec();
  return IDOK;
}

void QtDialogWindow::RunAboutBox() {
  // No logic is attached to this second dialog, so its OK and Cancel buttons end it through done.
  QtDialogWindow about(res::AboutDialog(), this);
  about.exec();
}

std::string QtDialogWindow::LoadString(int id) const {
  const char* s = res::LoadString(id);
  // An id without a string gives an empty one, as std::string cannot be built from null.
  return s ? s : "";
}

bool QtDialogWindow::AppendSystemMenuItem(unsigned command, const std::string& text) {
  // The order of calls counts: contextMenuEvent lists the items in it, and F1 runs the one added
  // last.
  m_sysMenu.emplace_back(command, text);
  // As in a Windows menu, a tab parts the item's text from its shortcut; the
  // shortcut works with the menu closed.
  size_t tab = text.find('\t');
  if (tab != std::string::npos) {
    auto* a = new QAction(this);
    // For an item made of Exit, a tab and Ctrl+Q, the part after the tab becomes the key sequence.
    a->setShortcut(QKeySequence(FromAnsi(text.substr(tab + 1))));
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, command] {
      if (m_events) m_events->OnSysCommand(command);
    });
    addAction(a);
  }
  return true;
}

void QtDialogWindow::SetIcon(int) { setWindowIcon(AppIcon()); }

std::string QtDialogWindow::GetProfileString(const std::string& section, const std::string& key) {
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Corvane", "Corvane");
  // A key that was never written reads as an empty string. The scope and names must match those in
  // WriteProfileString, or the two would use different files.
  return ToAnsi(s.value(FromAnsi(section) + "/" + FromAnsi(key)).toString());
}

void QtDialogWindow::WriteProfileString(const std::string& section, const std::string& key,
                                        const std::string& value) {
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Corvane", "Corvane");
  s.setValue(FromAnsi(section) + "/" + FromAnsi(key), FromAnsi(value));
}

// May be called from any thread; the closure runs later on the window's thread, and closures still
// waiting when the queue goes are dropped.
void QtDialogWindow::Post(std::function<void()> fn) { m_posted.Post(std::move(fn)); }

void QtDialogWindow::SetTimer(int id, int ms) {
  // There is one timer per id. The reference lets a new timer go straight into the map, and a
  // repeated call restarts the same timer with the new interval instead of adding a second tick.
  QTimer*& t = m_timers[id];
  if (!t) {
    t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, id] {
      if (m_events) m_events->OnTimer(id);
    });
  }
  t->start(ms);
}

void QtDialogWindow::KillTimer(int id) {
  auto it = m_timers.find(id);
  // The timer is stopped but kept, so SetTimer can start it again without a second connection.
  if (it != m_timers.end()) it->second->stop();
}

void QtDialogWindow::SetClipboardText(const std::string& text) {
  // Text marked in the console of a batch comes from the card session's
  // thread; the clipboard is the window thread's.
  Post([text] { QGuiApplication::clipboard()->setText(FromAnsi(text)); });
}

// The window as the logic sees it: the frame around the whole client area,
// however much of it the screen lets the dialog show.
Rect QtDialogWindow::GetWindowRect() const {
  // The client area's corner is the origin, so the frame gives negative left and top values. With
  // borders of 4, a title bar of 30 and a client width of 400, left is -4, top is -30 and right is
  // 404.
  QRect f = frameGeometry(), g = geometry();
  return {f.left() - g.left(), f.top() - g.top(), m_client.width() + f.right() - g.right(),
          m_client.height() + f.bottom() - g.bottom()};
}
Rect QtDialogWindow::GetClientRect() const { return {0, 0, m_client.width(), m_client.height()}; }

void QtDialogWindow::ResizeWindow(int w, int h) {
  Rect r = GetWindowRect();
  // Takes the frame off the wanted outer size: if a 400 wide client has a 408 wide window, a width
  // of 508 gives a client of 500.
  SetClientSize(w - (r.Width() - m_client.width()), h - (r.Height() - m_client.height()));
}

void QtDialogWindow::SetClientSize(int w, int h) {
  // Holds the size the logic asked for, not what the screen allows, so a later fit on a larger
  // screen can show all of it.
  m_client = QSize(w, h);
  FitToScreen(true);
}

void QtDialogWindow::FitToScreen(bool keepOnScreen) {
  // Resizing and moving the window come back here as events: the first
  // call does it all.
  if (m_fitting) return;
  m_fitting = true;
  const QSize client = m_client;
  // The window is made room for before the controls grow, and the controls
  // shrink before the window: the scroll bars show only where they stay.
  const bool grows = client.width() > m_content->width() || client.height() > m_content->height();
  if (!grows) m_content->setFixedSize(client);
  QSize size = client;
  QScreen* s = screen();
  if (s) {
    // The frame the window manager adds, once there is one.
    const QRect f = frameGeometry(), g = geometry();
    const QSize frame(f.width() - g.width(), f.height() - g.height());
    // A changed frame forces the position check even on a plain move: the frame arrives after the
    // first fit and can push the window over the edge.
    keepOnScreen = keepOnScreen || frame != m_frame;
    m_frame = frame;
    const QRect avail = s->availableGeometry();
    const QSize room = avail.size() - frame;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    // A scroll bar along one side takes room from the other.
    bool tall = client.height() > room.height(), wide = client.width() > room.width();
    // With a bar of 15 and room for 800 by 600, a client of 790 by 700 is too tall; the upright
    // bar then makes 805, so the other bar is needed too.
    if (tall && !wide) wide = client.width() + bar > room.width();
    if (wide && !tall) tall = client.height() + bar > room.height();
    // A side gains a bar's width when the other side scrolls, up to the room there is: a client of
    // 700 by 900 in 1000 by 800 becomes 715 by 800.
    size = QSize(std::min(client.width() + (tall ? bar : 0), room.width()),
                 std::min(client.height() + (wide ? bar : 0), room.height()));
    // Keeps the size positive should the frame leave no room at all.
    size = size.expandedTo(QSize(1, 1));
    setFixedSize(size);
    // A dialog grown past the screen's edge comes back within it; one the
    // user moved there stays.
    if (keepOnScreen && isVisible()) {
      const QRect now = frameGeometry();
      QPoint to = now.topLeft();
      // The left edge is applied last, so a window wider than the screen keeps its left side
      // visible. The 1 is there because QRect's right is the last pixel inside, not the one after
      // it.
      to.setX(std::max(avail.left(), std::min(to.x(), avail.right() + 1 - now.width())));
      to.setY(std::max(avail.top(), std::min(to.y(), avail.bottom() + 1 - now.height())));
      if (to != now.topLeft()) move(to);
    }
  } else {
    setFixedSize(size);
  }
  // Uses the size the window really has now, and comes before the content grows so that no scroll
  // bar flashes up.
  m_scroll->setGeometry(0, 0, width(), height());
  if (grows) m_content->setFixedSize(client);
  m_fitting = false;
}

void QtDialogWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  m_scroll->setGeometry(0, 0, width(), height());
}

void QtDialogWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The window counts as visible from here on, so this is the first fit that can also move it onto
  // the screen.
  FitToScreen(true);
}

void QtDialogWindow::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  // The window manager's frame is known only once the window is mapped, and
  // the dialog may have moved to another screen.
  FitToScreen(false);
}

Rect QtDialogWindow::GetChildRect(int index) const {
  QRect g = m_children.at(index).widget->geometry();
  // Right and bottom are exclusive, as in a Windows rectangle, hence the sums instead of QRect's
  // inclusive right and bottom. Positions are relative to the content widget, so scrolling does
  // not change them.
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void QtDialogWindow::MoveChild(int index, int x, int y) { m_children.at(index).widget->move(x, y); }

void QtDialogWindow::SetChildRect(int index, const Rect& r) {
  m_children.at(index).widget->setGeometry(r.left, r.top, r.Width(), r.Height());
}

Rect QtDialogWindow::MapDialogRect(const Rect& d) const {
  Dlu u = BaseUnits(font());
  // Uses the same units as the constructor, so a mapped rectangle lines up with the controls
  // placed there.
  return {u.X(d.left), u.Y(d.top), u.X(d.right), u.Y(d.bottom)};
}

void QtDialogWindow::CreatePaintedChild(const Rect& r, PaintFn paint, void* self) {
  // A second call replaces the banner. The self pointer is handed back at every paint, so it must
  // stay valid for as long as the banner exists.
  delete m_banner;
  m_banner = new PaintedChild(m_content, paint, self);
  m_banner->setObjectName("banner");
  m_banner->setGeometry(r.left, r.top, r.Width(), r.Height());
  // Created after the controls, the banner would lie on top of them and take their clicks.
  m_banner->lower();
  m_banner->show();
}

void QtDialogWindow::InvalidatePaintedChild() {
  if (m_banner) m_banner->update();
}

void QtDialogWindow::reject() {
  // Escape and the window's close button both end up here, and a false from OnCancelRequest keeps
  // the dialog open. Without logic it closes at once.
  if (!m_events || m_events->OnCancelRequest()) QDialog::reject();
}

void QtDialogWindow::keyPressEvent(QKeyEvent* e) {
  // F1 opens the last item of the menu: About, which the dialog appends last.
  if (e->key() == Qt::Key_F1 && !m_sysMenu.empty() && m_events) {
    m_events->OnSysCommand(m_sysMenu.back().first);
    return;
  }
  QDialog::keyPressEvent(e);
}

void QtDialogWindow::contextMenuEvent(QContextMenuEvent* e) {
  // The top area stands in for the system menu, which Linux desktops don't share.
  if (m_sysMenu.empty() || !m_events) return;
  QMenu menu(this);
  for (auto& [command, text] : m_sysMenu) {
    QString t = FromAnsi(text);
    // The text before the tab is the label; the shortcut is set apart so that the menu shows it in
    // its own column.
    QAction* a = menu.addAction(t.section('\t', 0, 0));
    if (t.contains('\t')) a->setShortcut(QKeySequence(t.section('\t', 1)));
    connect(a, &QAction::triggered, this, [this, c = command] { m_events->OnSysCommand(c); });
  }
  menu.exec(e->globalPos());
}

bool QtDialogWindow::eventFilter(QObject* watched, QEvent* e) {
  const auto type = e->type();
  if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
    // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves all three
    // types.
    auto* d = static_cast<QDropEvent*>(e);
    if (d->mimeData()->hasUrls()) {
      if (type == QEvent::Drop)
        dropEvent(d);
      else
        d->acceptProposedAction();
      // Stops the box from handling the event itself, which would insert the file's address as
      // text.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void QtDialogWindow::dragEnterEvent(QDragEnterEvent* e) {
  // Without this acceptance Qt sends no drop, so drags that carry no URLs are turned away here.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void QtDialogWindow::dropEvent(QDropEvent* e) {
  std::vector<std::string> names;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) names.push_back(QFile::encodeName(u.toLocalFile()).toStdString());
  // Remote URLs were skipped above, and the names are in the file system's encoding, not
  // Windows-1252, so they can be opened as they are. If none is left, the logic is not called.
  if (!names.empty() && m_events) m_events->OnDropFiles(names);
  e->acceptProposedAction();
}

}  // namespace ui
