#include "desk/desk_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "scard/reader_choice.h"
#include "scard/sc_cardmgr.h"

namespace desk {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(ShowText(utf8)); }

// A file beside the list: its name without ".csv", and `suffix`.
std::string Beside(std::string list, const char* suffix) {
  if (list.size() > 4 && strcasecmp(list.c_str() + list.size() - 4, ".csv") == 0)
    list.resize(list.size() - 4);
  return list + suffix;
}

enum Column { kLine, kLine1, kLine2, kLine3, kState, kColumns };

std::string Named(const DeskRow& r) {
  std::string text;
  for (const std::string& l : r.lines)
    if (!l.empty()) text += (text.empty() ? "" : "  \xC2\xB7  ") + l;
  return text;
}

std::string RowStateText(const DeskRow& r) {
  switch (r.state) {
    case RowState::kWritten:
      return (r.verified ? "written and verified" : "written") +
             (r.uid.empty() ? std::string() : " (" + r.uid + ")");
    case RowState::kFailed:
      return "failed: " + r.reason;
    case RowState::kCannot:
      return "cannot be written: " + r.reason;
    case RowState::kBlank:
      return "blank, skipped";
    default:
      return StateText(r.state);
  }
}

}  // namespace

DeskWindow::DeskWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Badge desk");
  Build();
}

DeskWindow::~DeskWindow() { runner_.reset(); }

void DeskWindow::Build() {
  auto* top = new QHBoxLayout;
  listLabel_ = new QLabel;
  listLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readers_ = new QComboBox;
  readers_->setMinimumContentsLength(24);
  auto* readerLabel = new QLabel("&Reader:");
  readerLabel->setBuddy(readers_);
  wipe_ = new QCheckBox("&Clear the rest of each tag");
  wipe_->setToolTip("Fills the tag's pages after the badge with 00, so no earlier badge stays.");
  top->addWidget(listLabel_, 1);
  top->addWidget(readerLabel);
  top->addWidget(readers_);
  top->addWidget(wipe_);

  next_ = new QLabel;
  QFont big = next_->font();
  big.setPointSizeF(big.pointSizeF() * 2);
  big.setBold(true);
  next_->setFont(big);
  next_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  next_->setWordWrap(true);

  table_ = new QTableWidget(0, kColumns);
  table_->setHorizontalHeaderLabels({"File line", "Line 1", "Line 2", "Line 3", "State"});
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setTabKeyNavigation(false);
  connect(table_, &QTableWidget::cellChanged, this, &DeskWindow::OnCellChanged);

  progress_ = new QProgressBar;
  counts_ = new QLabel;
  auto* mid = new QHBoxLayout;
  mid->addWidget(progress_, 1);
  mid->addWidget(counts_);

  write_ = new QPushButton("&Write now");
  write_->setToolTip("Writes the next badge onto the tag lying on the reader (Enter).");
  skip_ = new QPushButton("&Skip");
  retry_ = new QPushButton("Re&try");
  retry_->setToolTip("The selected failed or skipped row is written onto the next tag.");
  back_ = new QPushButton("&Back");
  export_ = new QPushButton("E&xport failed...");
  stop_ = new QPushButton("Stop waiting");
  stop_->setToolTip("Stops waiting for a tag (Esc); Enter writes again.");
  close_ = new QPushButton("Cl&ose");
  for (QPushButton* b : {write_, skip_, retry_, back_, export_, stop_, close_})
    b->setAutoDefault(false);
  connect(write_, &QPushButton::clicked, this, &DeskWindow::WriteNow);
  connect(skip_, &QPushButton::clicked, this, &DeskWindow::Skip);
  connect(retry_, &QPushButton::clicked, this, &DeskWindow::Retry);
  connect(back_, &QPushButton::clicked, this, &DeskWindow::Back);
  connect(export_, &QPushButton::clicked, this, &DeskWindow::Export);
  connect(stop_, &QPushButton::clicked, this, &DeskWindow::StopWait);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {write_, skip_, retry_, back_, export_, stop_}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(close_);

  status_ = new QLabel;
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_->setWordWrap(true);
  status_->setFocusPolicy(Qt::ClickFocus);

  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addWidget(new QLabel("Next:"));
  all->addWidget(next_);
  all->addWidget(table_, 1);
  all->addLayout(mid);
  all->addLayout(buttons);
  all->addWidget(status_);
  resize(900, 560);

  connect(readers_, &QComboBox::activated, this, [this](int) {
    readerName_ = readers_->currentText().toStdString();
    StartRunner();
  });
  connect(wipe_, &QCheckBox::toggled, this, [this](bool) {
    if (!stopped_) Arm(false);
  });
}

bool ParseDeskArgs(int argc, char** argv, DeskOptions* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], value;
    const size_t eq = a.find('=');
    const bool hasValue = a.rfind("--", 0) == 0 && eq != std::string::npos;
    if (hasValue) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    auto take = [&](std::string* to) {
      if (hasValue) {
        *to = value;
        return true;
      }
      if (i + 1 >= argc) {
        *why = a + " needs a value";
        return false;
      }
      *to = argv[++i];
      return true;
    };
    std::string columns;
    if (a == "--batch") {
      if (!take(&o->list)) return false;
    } else if (a == "--header" && !hasValue) {
      o->read.header = true;
    } else if (a == "--wipe" && !hasValue) {
      o->wipe = true;
    } else if (a == "--log") {
      if (!take(&o->log)) return false;
    } else if (a == "--reader" || a == "-r") {
      if (!take(&o->reader)) return false;
    } else if (a == "--columns") {
      if (!take(&columns)) return false;
      o->read.columns.clear();
      for (size_t start = 0;;) {
        const size_t comma = columns.find(',', start);
        o->read.columns.push_back(columns.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (o->read.columns.size() != 3) {
        *why = "--columns names three columns, as in --columns First,Last,Role";
        return false;
      }
    } else {
      *why = "unknown option " + a;
      return false;
    }
  }
  if (o->list.empty()) *why = "--batch needs the list's file";
  return !o->list.empty();
}

bool DeskWindow::Open(const DeskOptions& options, std::string* why) {
  options_ = options;
  if (!model_.Load(options.list, options.read, why)) return false;
  log_ = options.log;
  if (log_.empty()) log_ = Beside(options.list, "-log.csv");
  std::vector<LogEntry> entries;
  std::string logWhy;
  int before = 0;
  if (ReadLog(log_, &entries, &logWhy))
    before = model_.ApplyLog(entries);
  else
    SetStatus("The log cannot be read: " + logWhy);
  const size_t slash = options.list.rfind('/');
  listLabel_->setText(
      QString::fromStdString("List: " + ShowText(options.list.substr(slash + 1)) +
                             "   Log: " + ShowText(log_.substr(log_.rfind('/') + 1))));
  title_ = "Badge desk - " + ShowText(options.list.substr(slash + 1));
  wipe_->setChecked(options.wipe);
  filling_ = true;
  table_->setRowCount(static_cast<int>(model_.rows().size()));
  for (int r = 0; r < table_->rowCount(); ++r) {
    for (int c = 0; c < kColumns; ++c) table_->setItem(r, c, new QTableWidgetItem);
    table_->item(r, kLine)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    table_->item(r, kState)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  }
  filling_ = false;
  ListReaders(options.reader);
  Show(kAllRows);
  const DeskCounts c = model_.Counts();
  std::string text;
  if (before) text = std::to_string(before) + " of the rows were written before (from the log). ";
  if (c.cannot)
    text += std::to_string(c.cannot) + (c.cannot == 1 ? " row cannot" : " rows cannot") +
            " be written as it stands; edit it with F2. ";
  if (readerName_.empty()) return true;  // said by ListReaders, which must stay
  if (!text.empty()) SetStatus(text);
  StartRunner();
  return true;
}

void DeskWindow::ListReaders(const std::string& wanted) {
  readers_->clear();
  CSCardmgr m;
  m.m_bTraceStates = false;
  if (!m.ListReaders(false)) {
    readerName_.clear();
    SetStatus("No reader: " + std::string(m.m_szError) + " Plug one in and open the desk again.");
    return;
  }
  // The command line's rule: a reader the user did not mean is never taken.
  std::vector<std::string> names;
  for (int i = 0; i < m.m_arrReaders.GetSize(); ++i) {
    names.push_back(m.m_arrReaders[i].szName);
    readers_->addItem(QString::fromStdString(names.back()));
  }
  const scard::ReaderChoice choice = scard::ChooseReader(names, wanted);
  if (choice.pick != scard::ReaderPick::kFound) {
    readers_->setCurrentIndex(-1);
    readerName_.clear();
    SetStatus(
        "No reader taken: " +
        scard::ReaderChoiceText(choice.pick, ShowText(wanted), static_cast<int>(names.size())) +
        " Pick the reader in the list.");
    return;
  }
  readers_->setCurrentIndex(choice.index);
  readerName_ = readers_->currentText().toStdString();
}

void DeskWindow::StartRunner() {
  runner_.reset();
  if (readerName_.empty()) return;
  std::weak_ptr<int> alive = alive_;
  runner_ = std::make_unique<DeskRunner>(readerName_, [this, alive](const DeskEvent& e) {
    QMetaObject::invokeMethod(
        this,
        [this, alive, e] {
          if (!alive.expired()) OnEvent(e);
        },
        Qt::QueuedConnection);
  });
  runner_->Known(model_.WrittenUids());
  if (!stopped_) Arm(false);
}

void DeskWindow::Arm(bool now) {
  if (!runner_) return;
  DeskJob job;
  std::string ansi[3];
  if (!model_.Badge(ansi, &job.pages)) {
    runner_->Disarm();
    return;
  }
  job.row = model_.current();
  job.wipe = wipe_->isChecked();
  job.now = now;
  runner_->Arm(std::move(job));
  const DeskRow& r = model_.rows()[model_.current()];
  SetStatus("Lay a tag on " + readerName_ + " for line " + std::to_string(r.line) + ": " +
            Named(r) + (now ? " (the tag lying there is written)" : "") +
            (r.notes.empty() ? "" : ". " + r.notes));
}

void DeskWindow::Show(int changed) {
  // Only the rows that can have changed are shown again: a long list costs
  // nothing more per badge.
  filling_ = true;
  const int n = static_cast<int>(model_.rows().size());
  if (changed == kAllRows) {
    for (int r = 0; r < n; ++r) ShowRow(r);
  } else {
    for (int r : {changed, shownCurrent_, model_.current()})
      if (r >= 0 && r < n) ShowRow(r);
  }
  shownCurrent_ = model_.current();
  filling_ = false;
  const DeskCounts c = model_.Counts();
  const int todo = c.rows - c.cannot;
  progress_->setRange(0, std::max(1, todo));
  progress_->setValue(c.written);
  const std::string done = std::to_string(c.written) + " of " + std::to_string(todo) + " written";
  progress_->setFormat(QString::fromStdString(done));
  // The title says it too: a desk's progress shows in the task bar.
  setWindowTitle(QString::fromStdString(title_ + " - " + done));
  std::string counts = std::to_string(c.written) + " written, " + std::to_string(c.failed) +
                       " failed, " + std::to_string(c.skipped) + " skipped, " +
                       std::to_string(c.waiting) + " waiting";
  if (c.cannot) counts += ", " + std::to_string(c.cannot) + " cannot be written";
  counts_->setText(QString::fromStdString(counts));
  const int cur = model_.current();
  if (cur >= 0) {
    next_->setText(Q(Named(model_.rows()[cur])));
    table_->selectRow(cur);
    table_->scrollToItem(table_->item(cur, kLine));
  } else {
    next_->setText(c.waiting || c.failed ? "(none chosen)" : "All done.");
  }
  write_->setEnabled(cur >= 0);
  skip_->setEnabled(cur >= 0);
  export_->setEnabled(c.failed + c.cannot > 0);
}

void DeskWindow::ShowRow(int r) {
  const DeskRow& row = model_.rows()[r];
  const bool current = r == model_.current();
  table_->item(r, kLine)->setText(QString::number(row.line) + (current ? " \u25B6" : ""));
  for (int k = 0; k < 3; ++k) {
    QTableWidgetItem* item = table_->item(r, kLine1 + k);
    item->setText(Q(row.lines[k]));
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (row.state != RowState::kWritten) f |= Qt::ItemIsEditable;
    item->setFlags(f);
  }
  table_->item(r, kState)->setText(Q(RowStateText(row)));
  QFont font = table_->font();
  font.setBold(current);
  for (int c = 0; c < kColumns; ++c) {
    table_->item(r, c)->setFont(font);
    table_->item(r, c)->setForeground(row.state == RowState::kCannot  ? QColor(170, 0, 0)
                                      : row.state == RowState::kBlank ? QColor(128, 128, 128)
                                                                      : palette().text().color());
  }
}

void DeskWindow::SetStatus(const std::string& text) {
  status_->setText(QString::fromStdString(text));
}

std::string DeskWindow::StatusText() const { return status_->text().toStdString(); }

void DeskWindow::OnEvent(const DeskEvent& e) {
  const auto& rows = model_.rows();
  const bool known = e.row >= 0 && e.row < static_cast<int>(rows.size());
  const std::string line = known ? "line " + std::to_string(rows[e.row].line) : "";
  switch (e.kind) {
    case DeskEvent::kNote:
      SetStatus(e.text);
      return;
    case DeskEvent::kTag:
      SetStatus("Writing " + line + " onto tag " + e.uid + "...");
      return;
    case DeskEvent::kKnown: {
      const int held = model_.RowOfUid(e.uid);
      SetStatus("Tag " + e.uid + " holds a badge of this list already" +
                (held >= 0 ? " (line " + std::to_string(rows[held].line) + ")" : "") +
                ": it is left as it is. Lay the next tag, or press Enter to write " + line +
                " onto it.");
      return;
    }
    case DeskEvent::kDone:
      break;
  }
  if (!known) return;
  const badge::Outcome& out = e.outcome;
  const bool ok = out.result == badge::Result::kWritten;
  const std::string outcome = ok ? (out.verified ? "written and verified" : "written")
                                 : "failed: " + badge::FailureText(out);
  const DeskRow row = rows[e.row];
  const std::vector<std::string> utf8 = {row.lines[0], row.lines[1], row.lines[2]};
  // The log names what was written in a closest form.
  const bool logged = AppendLog(log_, readerName_, e.uid, utf8,
                                row.notes.empty() ? outcome : outcome + " (" + row.notes + ")");
  if (ok)
    model_.Written(e.row, e.uid, out.verified);
  else
    model_.Failed(e.row, e.uid, badge::FailureText(out));
  Show(e.row);
  std::string text =
      "Line " + std::to_string(row.line) + " (" + ShowText(Named(row)) + ") " +
      (ok ? outcome + " on tag " + e.uid + "." : outcome + " Lay a tag again for it, or Skip.");
  if (!logged) text += " The log " + ShowText(log_) + " could not be written!";
  if (stopped_) {
    SetStatus(text);
    return;
  }
  Arm(false);
  if (model_.current() >= 0) {
    const DeskRow& next = model_.rows()[model_.current()];
    text += " Next: line " + std::to_string(next.line) + ", lay a new tag.";
  } else if (ok) {
    text += " Every row is done.";
  }
  SetStatus(text);
}

void DeskWindow::OnCellChanged(int row, int column) {
  if (filling_ || column < kLine1 || column > kLine3) return;
  std::string lines[3];
  for (int k = 0; k < 3; ++k) lines[k] = table_->item(row, kLine1 + k)->text().toStdString();
  std::string why;
  const bool wasCurrent = model_.current() == row;
  if (!model_.Edit(row, lines, &why)) SetStatus("Not changed: " + why + ".");
  Show(row);
  const DeskRow& r = model_.rows()[row];
  if (r.state == RowState::kCannot)
    SetStatus("Line " + std::to_string(r.line) + " cannot be written yet: " + r.reason);
  else if (!stopped_ && (wasCurrent || model_.current() == row))
    Arm(false);
}

void DeskWindow::WriteNow() {
  const int sel = SelectedRow();
  if (sel >= 0 && sel != model_.current()) model_.Select(sel);
  stopped_ = false;
  Show(sel);
  Arm(true);
}

void DeskWindow::StopWait() {
  stopped_ = true;
  if (runner_) runner_->Disarm();
  SetStatus("Not waiting for a tag. Enter writes the next badge onto the tag on the reader.");
}

void DeskWindow::Skip() {
  if (!model_.Skip()) return;
  Show(-1);
  if (!stopped_) Arm(false);
}

void DeskWindow::Retry() {
  int sel = SelectedRow();
  if (!model_.Retry(sel)) {
    SetStatus("Retry takes a failed or skipped row: select it first.");
    return;
  }
  Show(sel);
  if (!stopped_) Arm(false);
}

void DeskWindow::Back() {
  if (!model_.Back()) return;
  Show(-1);
  if (!stopped_) Arm(false);
}

int DeskWindow::SelectedRow() const {
  const auto rows = table_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

bool DeskWindow::ExportFailed(const std::string& path, std::string* why) {
  const std::string text = model_.FailedCsv();
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) *why = path + " could not be written (" + strerror(errno) + ")";
  return ok;
}

void DeskWindow::Export() {
  const std::string suggested = Beside(options_.list, "-failed.csv");
  const QString path = QFileDialog::getSaveFileName(
      this, "Export the rows to do again", QString::fromStdString(suggested), "CSV files (*.csv)",
      nullptr, QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return;
  std::string why;
  if (ExportFailed(path.toStdString(), &why))
    SetStatus("The rows to do again are in " + path.toStdString() + ".");
  else
    SetStatus("Not exported: " + why + ".");
}

void DeskWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    WriteNow();  // an open cell editor takes its own Enter first
    return;
  }
  QDialog::keyPressEvent(event);
}

void DeskWindow::reject() { StopWait(); }

void DeskWindow::closeEvent(QCloseEvent* event) {
  runner_.reset();
  event->accept();
  done(0);
}

}  // namespace desk
