#include "desk/desk_window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "desk/desk_text.h"

namespace desk {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

enum Column { kLine, kLine1, kLine2, kLine3, kOnTag, kState, kColumns };

// Text from a list, a reader or a file name is never read as markup.
QLabel* PlainLabel() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  // A long name is cut rather than widening the desk past a small screen.
  label->setMinimumWidth(1);
  return label;
}

// `a` over `b` in `part`s of 256: a colour between two of the palette's.
QColor Mix(const QColor& a, const QColor& b, int part) {
  auto mix = [&](int x, int y) { return (x * part + y * (256 - part)) / 256; };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

}  // namespace

// The table's rows, asked of the controller as they are drawn: a list of
// 100 000 rows costs no widget item per cell.
class DeskRows : public QAbstractTableModel {
 public:
  using Source = std::function<RowShown(int)>;
  using Editor = std::function<void(int row, const std::string lines[3])>;
  DeskRows(QWidget* owner, Editor edit) : QAbstractTableModel(owner), owner_(owner), edit_(edit) {}

  void Reset(int total, Source source) {
    beginResetModel();
    total_ = total;
    source_ = std::move(source);
    cached_ = -1;
    endResetModel();
  }
  void Changed(int r) {
    if (r < 0 || r >= total_) return;
    if (r == cached_) cached_ = -1;
    emit dataChanged(index(r, 0), index(r, kColumns - 1));
  }
  // A row just written or failed stands out a moment.
  void Flash(int r) {
    const int was = flash_;
    flash_ = r;
    Changed(was);
    Changed(r);
  }
  int Flashing() const { return flash_; }
  void Repaint() {
    cached_ = -1;
    if (total_) emit dataChanged(index(0, 0), index(total_ - 1, kColumns - 1));
  }
  // The controller is going: nothing more is asked of it.
  void Drop() {
    source_ = nullptr;
    edit_ = nullptr;
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : total_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : kColumns;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    static const char* const names[] = {"File line", "Line 1",     "Line 2",
                                        "Line 3",    "On the tag", "State"};
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
      return {};
    return QString(names[section]);
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const RowShown* row = Row(i);
    if (row && row->editable && i.column() >= kLine1 && i.column() <= kLine3)
      f |= Qt::ItemIsEditable;
    return f;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    const RowShown* row = Row(i);
    if (!row) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        if (i.column() == kLine)
          return QString::number(row->line) + (row->current ? " \u25B6" : "");
        if (i.column() == kState) return Q(row->stateText);
        if (i.column() == kOnTag) return Q(row->onTag);
        return Q(row->lines[i.column() - kLine1]);
      case Qt::FontRole: {
        QFont font = owner_->font();
        font.setBold(row->current);
        return font;
      }
      case Qt::ForegroundRole:
        return Ink(row->state);
      case Qt::BackgroundRole:
        if (i.row() == flash_)
          return Mix(owner_->palette().color(QPalette::Highlight),
                     owner_->palette().color(QPalette::Base), 110);
        return {};
      case Qt::UserRole:
        return static_cast<int>(row->state);
    }
    return {};
  }
  bool setData(const QModelIndex& i, const QVariant& value, int role) override {
    const RowShown* row = Row(i);
    if (!row || role != Qt::EditRole || !edit_ || i.column() < kLine1 || i.column() > kLine3)
      return false;
    std::string lines[3] = {row->lines[0], row->lines[1], row->lines[2]};
    lines[i.column() - kLine1] = value.toString().toStdString();
    const int r = i.row();
    edit_(r, lines);  // the controller shows the row again
    return true;
  }

 private:
  const RowShown* Row(const QModelIndex& i) const {
    if (!i.isValid() || !source_ || i.row() >= total_) return nullptr;
    // A row is asked for once per cell and role as it is drawn: kept once made.
    if (i.row() != cached_) {
      row_ = source_(i.row());
      cached_ = i.row();
    }
    return &row_;
  }
  // Red and green of the palette's lightness: dark ones on a light base,
  // light ones on a dark base (a dark theme), so a row's state stays legible.
  QColor Ink(RowState state) const {
    const QPalette& p = owner_->palette();
    const QColor base = p.color(QPalette::Base), text = p.color(QPalette::Text);
    const uint32_t ink =
        RowInk(state, base.lightness() < 128, base.rgb() & 0xFFFFFF, text.rgb() & 0xFFFFFF);
    return QColor::fromRgb(static_cast<QRgb>(ink));
  }

  QWidget* const owner_;
  Editor edit_;
  Source source_;
  int total_ = 0;
  int flash_ = -1;
  mutable int cached_ = -1;
  mutable RowShown row_;
};

DeskWindow::DeskWindow(QWidget* parent, DeskController::Parts parts) : QDialog(parent) {
  setWindowTitle(Q(TitleText()));
  // The tag source's events come back on the window's thread; those still
  // queued go with the window.
  parts.post = [this](std::function<void()> f) { posted_.Post(std::move(f)); };
  controller_ = std::make_unique<DeskController>(*this, std::move(parts));
  Build();
}

// The controller goes first, its tag source with it; the widgets, which may
// still signal as they go, then find no controller.
DeskWindow::~DeskWindow() {
  rows_->Drop();
  controller_.reset();
}

void DeskWindow::Build() {
  listLabel_ = PlainLabel();
  listLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readers_ = new QComboBox;
  // A long reader name does not widen the desk; the list shows it whole.
  readers_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  readers_->setMinimumContentsLength(18);
  auto* readerLabel = new QLabel("&Reader:");
  readerLabel->setBuddy(readers_);
  sound_ = new QCheckBox("Soun&d");
  sound_->setToolTip("A sound for each badge written (and two for one that failed).");
  sound_->setChecked(QSettings(QSettings::IniFormat, QSettings::UserScope, "Corvane", "Corvane")
                         .value("desk/sound", true)
                         .toBool());
  connect(sound_, &QCheckBox::toggled, this, [](bool on) {
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Corvane", "Corvane")
        .setValue("desk/sound", on);
  });
  wipe_ = new QCheckBox("&Clear the rest of each tag");
  wipe_->setToolTip("Fills the tag's pages after the badge with 00, so no earlier badge stays.");
  auto* top = new QHBoxLayout;
  top->addWidget(readerLabel);
  top->addWidget(readers_, 1);
  top->addWidget(wipe_);
  top->addWidget(sound_);

  // Lines 1 to 3 from the list's columns, while no row is written.
  auto* pick = new QHBoxLayout;
  auto* pickLabel = new QLabel("Co&lumns:");
  pick->addWidget(pickLabel);
  for (int k = 0; k < 3; ++k) {
    columns_[k] = new QComboBox;
    columns_[k]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    columns_[k]->setMinimumContentsLength(8);
    columns_[k]->setToolTip(QString("The column badge line %1 comes from").arg(k + 1));
    columns_[k]->setAccessibleName(QString("Line %1 from column").arg(k + 1));
    pick->addWidget(columns_[k], 1);
    connect(columns_[k], &QComboBox::activated, this, [this] {
      int picked[3];
      for (int j = 0; j < 3; ++j) picked[j] = columns_[j]->currentIndex();
      if (controller_) controller_->PickColumns(picked);
    });
  }
  pickLabel->setBuddy(columns_[0]);

  next_ = PlainLabel();
  QFont big = next_->font();
  big.setPointSizeF(big.pointSizeF() * 2);
  big.setBold(true);
  next_->setFont(big);
  next_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  next_->setWordWrap(true);

  rows_ = new DeskRows(this, [this](int row, const std::string lines[3]) {
    if (controller_) controller_->EditRow(row, lines);
  });
  table_ = new QTableView;
  table_->setModel(rows_);
  // Rows of one height: a long list is laid out without measuring each.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setTabKeyNavigation(false);
  table_->setMinimumHeight(2 * table_->verticalHeader()->defaultSectionSize() +
                           table_->horizontalHeader()->sizeHint().height());
  table_->viewport()->installEventFilter(this);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const auto rows = table_->selectionModel()->selectedRows();
    if (controller_) controller_->SelectRow(rows.isEmpty() ? -1 : rows.first().row());
  });

  // Find: people come in any order. Typing while the table has the focus
  // goes here too.
  find_ = new QLineEdit;
  find_->setPlaceholderText("A name or any cell; case and accents do not matter (Ctrl+F)");
  find_->setClearButtonEnabled(true);
  auto* findLabel = new QLabel("&Find:");
  findLabel->setBuddy(find_);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(findLabel);
  findRow->addWidget(find_, 1);
  connect(find_, &QLineEdit::textChanged, this,
          [this](const QString& text) { controller_->Find(text.toStdString()); });
  find_->installEventFilter(this);
  connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
    find_->setFocus();
    find_->selectAll();
  });
  table_->installEventFilter(this);

  progress_ = new QProgressBar;
  counts_ = PlainLabel();
  counts_->setWordWrap(true);
  auto* mid = new QHBoxLayout;
  mid->addWidget(progress_, 1);
  mid->addWidget(counts_, 1);

  write_ = new QPushButton("&Write now");
  write_->setToolTip("Writes the next badge onto the tag lying on the reader (Enter).");
  skip_ = new QPushButton("&Skip");
  retry_ = new QPushButton("Re&try");
  retry_->setToolTip("The selected row that is not written goes onto the next tag.");
  back_ = new QPushButton("&Back");
  void_ = new QPushButton("&Void");
  void_->setToolTip("A written row back to waiting: its badge is lost or goes onto another tag");
  checkIn_ = new QPushButton("Check &in");
  checkIn_->setToolTip("The selected row came without needing a tag.");
  export_ = new QPushButton("E&xport failed...");
  stop_ = new QPushButton("Stop waiting");
  stop_->setToolTip("Stops waiting for a tag (Esc); Enter writes again.");
  close_ = new QPushButton("Cl&ose");
  for (QPushButton* b : {write_, skip_, retry_, back_, void_, checkIn_, export_, stop_, close_})
    b->setAutoDefault(false);
  DeskController* c = controller_.get();
  connect(write_, &QPushButton::clicked, this, [c] { c->WriteNow(); });
  connect(skip_, &QPushButton::clicked, this, [c] { c->Skip(); });
  connect(retry_, &QPushButton::clicked, this, [c] { c->Retry(); });
  connect(back_, &QPushButton::clicked, this, [c] { c->Back(); });
  connect(void_, &QPushButton::clicked, this, [c] { c->Void(); });
  connect(checkIn_, &QPushButton::clicked, this, [c] { c->CheckIn(); });
  connect(export_, &QPushButton::clicked, this, [c] { c->ExportFailed(); });
  connect(stop_, &QPushButton::clicked, this, [c] { c->StopWaiting(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  // Two rows of buttons: one would be wider than a laptop's screen at twice
  // the scale.
  auto* moves = new QHBoxLayout;
  for (QPushButton* b : {write_, skip_, retry_, back_, void_, checkIn_}) moves->addWidget(b);
  moves->addStretch(1);
  auto* ends = new QHBoxLayout;
  for (QPushButton* b : {export_, stop_}) ends->addWidget(b);
  ends->addStretch(1);
  ends->addWidget(close_);

  status_ = PlainLabel();
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_->setWordWrap(true);
  status_->setFocusPolicy(Qt::ClickFocus);

  auto* content = new QWidget;
  auto* all = new QVBoxLayout(content);
  all->addWidget(listLabel_);
  all->addLayout(top);
  all->addLayout(pick);
  auto* nextRow = new QHBoxLayout;
  nextRow->addWidget(new QLabel("Next:"), 0, Qt::AlignVCenter);
  nextRow->addWidget(next_, 1);
  all->addLayout(nextRow);
  all->addLayout(findRow);
  all->addWidget(table_, 1);
  all->addLayout(mid);
  all->addLayout(moves);
  all->addLayout(ends);
  all->addWidget(status_);
  // Where the screen's free area is smaller than the desk, the desk scrolls
  // (Tab brings each control into view). The content is sized by hand: the
  // scroll area would give it its preferred height, not the room there is.
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidget(content);
  scroll_->viewport()->installEventFilter(this);
  content->installEventFilter(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_);
  resize(900, 560);

  connect(readers_, &QComboBox::activated, this, [c](int index) { c->ChooseReader(index); });
  connect(wipe_, &QCheckBox::toggled, this, [c](bool on) { c->SetWipe(on); });
}

bool DeskWindow::Open(const DeskOptions& options, std::string* why) {
  return controller_->Open(options, why);
}

void DeskWindow::ShowPlace(const std::string& list, const std::string& store) {
  list_ = list;
  listLabel_->setText(Q(PlaceText(list, store)));
}

void DeskWindow::ShowRows(int total, const std::vector<RowShown>& rows) {
  if (total != rows_->rowCount({})) return;  // every row comes through ShowAllRows
  for (const RowShown& row : rows) rows_->Changed(row.row);
}

void DeskWindow::ShowAllRows(int total, std::function<RowShown(int)> row) {
  rows_->Reset(total, std::move(row));
}

void DeskWindow::KeepCurrentInView() {
  if (current_ >= 0 && current_ < rows_->rowCount({})) table_->scrollTo(rows_->index(current_, 0));
}

void DeskWindow::ShowProgress(const DeskProgress& p) {
  const int todo = p.counts.rows - p.counts.cannot - p.counts.checkedIn;
  progress_->setRange(0, std::max(1, todo));
  progress_->setValue(p.counts.written);
  progress_->setFormat(Q(DoneText(p.counts)));
  // The title says it too: a desk's progress shows in the task bar.
  setWindowTitle(Q(TitleText(list_, &p.counts)));
  counts_->setText(Q(CountsText(p.counts)));
  next_->setText(Q(NextText(p)));
  current_ = p.current;
  if (p.current >= 0 && p.current < rows_->rowCount({})) {
    table_->selectRow(p.current);
    KeepCurrentInView();
  }
  write_->setEnabled(p.canWrite);
  skip_->setEnabled(p.canWrite);
  export_->setEnabled(p.canExport);
  for (QComboBox* box : columns_) box->setEnabled(p.canPick);
}

void DeskWindow::ShowColumns(const std::vector<std::string>& names, const int picked[3]) {
  for (int k = 0; k < 3; ++k) {
    const QSignalBlocker quiet(columns_[k]);
    columns_[k]->clear();
    for (const std::string& name : names) columns_[k]->addItem(Q(name));
    columns_[k]->setCurrentIndex(picked[k]);
  }
}

void DeskWindow::ShowStatus(const Status& status) { status_->setText(Q(desk::StatusText(status))); }

std::string DeskWindow::StatusText() const { return status_->text().toStdString(); }

void DeskWindow::ShowReaders(const std::vector<std::string>& names, int selected) {
  readers_->clear();
  for (const std::string& name : names) readers_->addItem(Q(name));
  readers_->setCurrentIndex(selected);
}

void DeskWindow::ShowWipe(bool on) {
  const QSignalBlocker quiet(wipe_);
  wipe_->setChecked(on);
}

void DeskWindow::Ask(DeskQuestion question, const std::string& suggested,
                     std::function<void(const std::string& answer)> answer) {
  switch (question) {
    case DeskQuestion::kExportPath: {
      const QString path = QFileDialog::getSaveFileName(this, Q(QuestionText(question)),
                                                        Q(suggested), "CSV files (*.csv)", nullptr,
                                                        QFileDialog::DontUseNativeDialog);
      answer(path.toStdString());
      return;
    }
    case DeskQuestion::kWriteOver: {
      // Keep is the default: Enter or Esc pressed by habit loses no badge.
      QMessageBox box(QMessageBox::Warning, Q(QuestionText(question)), Q(suggested),
                      QMessageBox::NoButton, this);
      box.setTextFormat(Qt::PlainText);
      QPushButton* keep = box.addButton("&Keep", QMessageBox::RejectRole);
      QPushButton* over = box.addButton("&Write over", QMessageBox::AcceptRole);
      box.setDefaultButton(keep);
      box.setEscapeButton(keep);
      box.exec();
      answer(box.clickedButton() == over ? "over" : "");
      return;
    }
  }
}

void DeskWindow::Confirm(int row, RowState state) {
  rows_->Flash(row);
  QTimer::singleShot(700, this, [this, row] {
    if (rows_->Flashing() == row) rows_->Flash(-1);
  });
  if (!sound_->isChecked()) return;
  QApplication::beep();
  if (state != RowState::kWritten) QTimer::singleShot(180, this, [] { QApplication::beep(); });
}

void DeskWindow::ShowFound(const std::vector<int>& rows) {
  found_ = rows;
  if (rows.empty() || rows.front() >= rows_->rowCount({})) return;
  table_->selectRow(rows.front());
  table_->scrollTo(rows_->index(rows.front(), 0), QAbstractItemView::PositionAtCenter);
}

bool DeskWindow::FindKeys(QObject* watched, QEvent* event) {
  if (watched == find_ && event->type() == QEvent::KeyPress) {
    // The find box's own Enter and Esc: taken here, so the desk's Enter
    // (write the tag lying there) and Esc (stop waiting) never see them.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (!found_.empty()) {
        const int sel = table_->currentIndex().row();
        const bool picked = std::find(found_.begin(), found_.end(), sel) != found_.end();
        controller_->TakeRow(picked ? sel : found_.front());
        table_->setFocus();
      }
      return true;
    }
    if (key == Qt::Key_Escape) {
      find_->clear();
      table_->setFocus();
      return true;
    }
  }
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typed) {
      // A new find: the next person's name, not more of the last one's.
      find_->setFocus();
      find_->setText(text);
      return true;
    }
  }
  return false;
}

void DeskWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    controller_->WriteNow();  // an open cell editor takes its own Enter first
    return;
  }
  QDialog::keyPressEvent(event);
}

void DeskWindow::reject() { controller_->StopWaiting(); }

void DeskWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitToScreen(true);
}

void DeskWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The window manager's frame is known only once the window is mapped.
  FitToScreen(false);
}

void DeskWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  KeepCurrentInView();
}

bool DeskWindow::eventFilter(QObject* watched, QEvent* event) {
  // The content fills the room there is, and is never smaller than it can be.
  if (scroll_ && ((watched == scroll_->viewport() && event->type() == QEvent::Resize) ||
                  (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest))) {
    QWidget* content = scroll_->widget();
    content->resize(scroll_->viewport()->size().expandedTo(content->minimumSizeHint()));
  }
  // The table's own resize: the rows it shows change.
  if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize)
    KeepCurrentInView();
  return FindKeys(watched, event) || QDialog::eventFilter(watched, event);
}

void DeskWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && rows_) rows_->Repaint();
}

void DeskWindow::FitToScreen(bool keepOnScreen) {
  QScreen* s = screen();
  if (!s) return;
  const QRect f = frameGeometry(), g = geometry();
  const QSize frame(f.width() - g.width(), f.height() - g.height());
  keepOnScreen = keepOnScreen || frame != frame_;
  frame_ = frame;
  if (!keepOnScreen) return;  // one the user moved or sized stays as it is
  const QRect avail = s->availableGeometry();
  const QSize room = (avail.size() - frame).expandedTo(QSize(1, 1));
  if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
  if (!isVisible()) return;
  const QRect now = frameGeometry();
  QPoint to = now.topLeft();
  to.setX(std::max(avail.left(), std::min(to.x(), avail.right() + 1 - now.width())));
  to.setY(std::max(avail.top(), std::min(to.y(), avail.bottom() + 1 - now.height())));
  if (to != now.topLeft()) move(to);
}

void DeskWindow::closeEvent(QCloseEvent* event) {
  controller_->Close();
  event->accept();
  done(0);
}

}  // namespace desk
