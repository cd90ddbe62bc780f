#include "ui/qt_console.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QWindow>
#include <algorithm>

#include "ui/cp1252.h"

namespace ui {
namespace {

const QRgb kPalette[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// Console attribute bits: 0-3 foreground (blue, green, red, intensity), 4-7 background.
QColor Colour(int nibble) {
  static const int kToRgbOrder[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  return QColor(kPalette[kToRgbOrder[nibble & 15]]);
}

}  // namespace

// A window of its own over the owner. The owner runs modally and is disabled
// while the console is open, so the console must be modal itself to get
// input; it is no widget child of the owner, which would disable it too.
ConsoleView::ConsoleView(QtConsoleHost& host, QWidget* owner) : m_host(host) {
  setWindowModality(Qt::ApplicationModal);
  if (QWindow* over = owner ? owner->window()->windowHandle() : nullptr) {
    create();
    windowHandle()->setTransientParent(over);
  }
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::Monospace);
  setFont(f);
  QFontMetrics fm(f);
  m_cell = QSize(fm.horizontalAdvance('M'), fm.height());
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_DeleteOnClose, false);
}

QSize ConsoleView::sizeHint() const {
  return QSize(m_cell.width() * ConsoleHost::kWidth, m_cell.height() * 25);
}

void ConsoleView::paintEvent(QPaintEvent* e) {
  auto hold = m_host.Hold();
  QPainter p(this);
  QFontMetrics fm(font());
  // Show the rows that end at the cursor, as a console window scrolls with its output.
  int rows = height() / m_cell.height() + 1;
  int last = std::max<int>(m_host.Cursor().Y, rows - 1);
  int first = std::max(0, last - rows + 1);
  for (int y = first; y <= last && y < ConsoleHost::kRows; ++y) {
    for (int x = 0; x < ConsoleHost::kWidth; ++x) {
      const CharInfo& c = m_host.Cell(x, y);
      QRect r((x)*m_cell.width(), (y - first) * m_cell.height(), m_cell.width(), m_cell.height());
      if (!r.intersects(e->rect())) continue;
      p.fillRect(r, Colour(c.Attributes >> 4));
      if (c.AsciiChar != ' ') {
        p.setPen(Colour(c.Attributes));
        p.drawText(r.left(), r.top() + fm.ascent(), FromAnsi(std::string(1, c.AsciiChar)));
      }
    }
  }
  m_firstRow = first;
}

void ConsoleView::keyPressEvent(QKeyEvent* e) {
  std::string t = ToAnsi(e->text());
  m_host.Input(InputRecord::Key(true, t.empty() ? 0 : t[0]));
}

void ConsoleView::keyReleaseEvent(QKeyEvent* e) {
  std::string t = ToAnsi(e->text());
  m_host.Input(InputRecord::Key(false, t.empty() ? 0 : t[0]));
}

void ConsoleView::Mouse(QMouseEvent* e, uint32_t flags) {
  uint32_t buttons = 0;
  if (e->buttons() & Qt::LeftButton) buttons |= FROM_LEFT_1ST_BUTTON_PRESSED;
  if (e->buttons() & Qt::RightButton) buttons |= RIGHTMOST_BUTTON_PRESSED;
  QPoint pos = e->position().toPoint();
  int x = std::clamp(pos.x() / m_cell.width(), 0, ConsoleHost::kWidth - 1);
  int y = std::clamp(pos.y() / m_cell.height() + m_firstRow, 0, ConsoleHost::kRows - 1);
  m_host.Input(InputRecord::Mouse(x, y, buttons, flags));
}

void ConsoleView::mousePressEvent(QMouseEvent* e) { Mouse(e, 0); }
void ConsoleView::mouseMoveEvent(QMouseEvent* e) { Mouse(e, MOUSE_MOVED); }
void ConsoleView::mouseReleaseEvent(QMouseEvent* e) { Mouse(e, 0); }
void ConsoleView::mouseDoubleClickEvent(QMouseEvent* e) { Mouse(e, DOUBLE_CLICK); }

void ConsoleView::wheelEvent(QWheelEvent* e) {
  QPoint pos = e->position().toPoint();
  m_host.Input(InputRecord::Mouse(pos.x() / m_cell.width(), pos.y() / m_cell.height() + m_firstRow,
                                  0, MOUSE_WHEELED));
}

void ConsoleView::closeEvent(QCloseEvent* e) {
  // Closing the window ends every wait of this console, now and later.
  m_host.WindowClosed();
  e->ignore();
  hide();
}

QtConsoleHost::QtConsoleHost(QWidget* owner) : m_context(new PostQueue), m_owner(owner) {}

QtConsoleHost::~QtConsoleHost() {
  m_context.reset();
  delete m_view;
}

void QtConsoleHost::OnWindowThread(std::function<void()> fn) {
  if (QThread::currentThread() == m_context->thread())
    fn();
  else
    m_context->Post(std::move(fn));
}

void QtConsoleHost::OnOpened() {
  m_closed = false;
  OnWindowThread([this] { ShowView(); });
}

void QtConsoleHost::ShowView() {
  if (!IsOpen()) return;  // freed before the window's thread came to it
  if (!m_view) m_view = new ConsoleView(*this, m_owner);
  m_view->setWindowTitle(FromAnsi(Title()));
  // Offscreen and some window managers cap a first size: give it one.
  m_view->resize(m_view->sizeHint());
  m_view->show();
  // Within the screen's available area, however small the screen.
  if (QScreen* screen = m_view->screen()) {
    const QRect avail = screen->availableGeometry();
    QRect frame = m_view->frameGeometry();
    const QSize extra = frame.size() - m_view->size();
    if (frame.width() > avail.width() || frame.height() > avail.height())
      m_view->resize(std::min(m_view->width(), avail.width() - extra.width()),
                     std::min(m_view->height(), avail.height() - extra.height()));
    frame = m_view->frameGeometry();
    m_view->move(std::clamp(frame.left(), avail.left(),
                            std::max(avail.left(), avail.right() - frame.width() + 1)),
                 std::clamp(frame.top(), avail.top(),
                            std::max(avail.top(), avail.bottom() - frame.height() + 1)));
  }
  m_view->raise();
  m_view->activateWindow();
  if (m_owner) m_owner->setEnabled(false);
}

void QtConsoleHost::OnClosed() {
  OnWindowThread([this] {
    if (IsOpen()) return;  // opened again meanwhile
    if (m_view) m_view->hide();
    if (m_owner) m_owner->setEnabled(true);
  });
}

void QtConsoleHost::OnChanged() {
  // A batch writes many lines: one repaint takes them all.
  if (m_repaintQueued.exchange(true)) return;
  OnWindowThread([this] {
    m_repaintQueued = false;
    if (m_view) {
      m_view->setWindowTitle(FromAnsi(Title()));
      m_view->update();
    }
  });
}

void QtConsoleHost::Input(const InputRecord& rec) { PushInput(rec); }

void QtConsoleHost::WindowClosed() { EndWaits(); }

void QtConsoleHost::EndWaits() {
  auto hold = Hold();
  m_closed = true;
  m_inputCame.notify_all();
}

bool QtConsoleHost::ReadInput(InputRecord* rec) {
  if (QThread::currentThread() != m_context->thread()) {
    auto hold = Hold();
    m_inputCame.wait(hold, [&] { return !m_input.empty() || m_closed || !IsOpen(); });
    if (m_closed || !IsOpen()) return false;
    return ConsoleHost::ReadInput(rec);
  }
  if (!IsOpen()) return false;
  if (m_view) {
    m_view->setWindowTitle(FromAnsi(Title()));
    m_view->update();
  }
  // Another thread may end the waits meanwhile (EndWaits): the input and
  // the flag are read under the lock, never across the event loop.
  auto waiting = [&] {
    auto hold = Hold();
    return m_input.empty() || m_closed;
  };
  while (waiting()) {
    if (!m_view || !IsOpen() || ClosedByUser()) return false;
    QEventLoop loop;
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  }
  return ConsoleHost::ReadInput(rec);
}

}  // namespace ui
