#include "desk/desk_controller.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desk/audit_log.h"
#include "desk/desk_runner.h"
#include "desk/desk_text.h"
#include "scard/reader_choice.h"
#include "scard/sc_cardmgr.h"

namespace desk {

namespace {

// A file beside the list: its name without ".csv", and `suffix`.
std::string Beside(std::string list, const char* suffix) {
  if (list.size() > 4 && strcasecmp(list.c_str() + list.size() - 4, ".csv") == 0)
    list.resize(list.size() - 4);
  return list + suffix;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool PcscReaders(std::vector<std::string>* names, std::string* why) {
  CSCardmgr m;
  m.m_bTraceStates = false;
  if (!m.ListReaders(false)) {
    *why = m.m_szError;
    return false;
  }
  for (int i = 0; i < m.m_arrReaders.GetSize(); ++i) names->push_back(m.m_arrReaders[i].szName);
  return true;
}

}  // namespace

DeskController::DeskController(DeskView& view, Parts parts)
    : view_(view), parts_(std::move(parts)), life_(this, [](DeskController*) {}) {
  if (!parts_.source)
    parts_.source = [](const std::string& reader, TagSource::Sink sink) {
      return std::make_unique<DeskRunner>(reader, std::move(sink));
    };
  if (!parts_.readers) parts_.readers = PcscReaders;
  if (!parts_.store)
    parts_.store = [](const std::string& where) { return std::make_unique<AuditLog>(where); };
}

DeskController::~DeskController() {
  life_.reset();
  source_.reset();
  // A badge written as the desk closed is kept: a reopen must know its tag.
  for (const TagEvent& e : mail_)
    if (e.kind == TagEvent::kDone) Settle(e);
}

std::string DeskController::StorePath() const { return store_ ? store_->Where() : ""; }

bool DeskController::Open(const DeskOptions& options, std::string* why) {
  options_ = options;
  if (!model_.Load(options.list, options.read, why)) return false;
  const std::string log = options.log.empty() ? Beside(options.list, "-log.csv") : options.log;
  store_ = parts_.store(log);
  const int before = Recall();
  view_.ShowPlace(BaseName(options.list), BaseName(log));
  ShowColumns();
  wipe_ = options.wipe;
  view_.ShowWipe(wipe_);
  shownCurrent_ = -1;
  ListReaders(options.reader);
  Show(kAllRows);
  const DeskCounts c = model_.Counts();
  if (reader_.empty()) return true;  // said by ListReaders, which must stay
  if (before || c.cannot) Say({.code = DeskStatus::kOpened, .before = before, .cannot = c.cannot});
  StartSource();
  return true;
}

int DeskController::Recall() {
  std::vector<Recorded> recorded;
  std::string logWhy;
  if (store_->Recall(&recorded, &logWhy))
    return model_.ApplyRecorded(recorded,
                                [this](const std::string& line) { return store_->Kept(line); });
  Say({.code = DeskStatus::kLogUnreadable, .reason = logWhy});
  return 0;
}

void DeskController::ShowColumns() {
  std::vector<std::string> names;
  const auto& header = model_.header();
  for (int c = 0; c < std::max(3, model_.ColumnCount()); ++c) {
    const bool named = c < static_cast<int>(header.size()) &&
                       header[c].find_first_not_of(" \t") != std::string::npos;
    names.push_back(named ? ShowText(header[c]) : "Column " + std::to_string(c + 1));
  }
  view_.ShowColumns(names, model_.picked());
}

void DeskController::PickColumns(const int columns[3]) {
  std::string why;
  if (writing_) why = "a tag is being written, so the columns stay as they are";
  if (!why.empty() || !model_.Pick(columns, &why)) {
    Say({.code = DeskStatus::kNotChanged, .reason = why});
    ShowColumns();
    return;
  }
  ShowColumns();
  // The log may know badges of these columns.
  const int before = Recall();
  if (source_) source_->Known(model_.WrittenUids());
  Show(kAllRows);
  if (!stopped_) Arm(false);
  // With a badge to write, the status line says where it goes.
  const DeskCounts c = model_.Counts();
  if (stopped_ || model_.current() < 0)
    Say({.code = DeskStatus::kOpened, .before = before, .cannot = c.cannot});
}

void DeskController::ListReaders(const std::string& wanted) {
  readers_.clear();
  reader_.clear();
  std::string why;
  if (!parts_.readers(&readers_, &why)) {
    readers_.clear();
    view_.ShowReaders(readers_, -1);
    Say({.code = DeskStatus::kNoReader, .reason = why});
    return;
  }
  // The command line's rule: a reader the user did not mean is never taken.
  const scard::ReaderChoice choice = scard::ChooseReader(readers_, wanted);
  if (choice.pick != scard::ReaderPick::kFound) {
    view_.ShowReaders(readers_, -1);
    Say({.code = DeskStatus::kReaderNotTaken,
         .readers = static_cast<int>(readers_.size()),
         .pick = choice.pick,
         .name = wanted});
    return;
  }
  view_.ShowReaders(readers_, choice.index);
  reader_ = readers_[choice.index];
}

void DeskController::StartSource() {
  source_.reset();
  if (reader_.empty()) return;
  // Events wait in the mail; a closure posted to the controller's thread
  // takes them there while the controller lives. The source stops before
  // the controller goes, so the mail outlives every event put in it.
  std::weak_ptr<DeskController> life = life_;
  source_ = parts_.source(reader_, [this, post = parts_.post, life](const TagEvent& e) {
    {
      std::lock_guard<std::mutex> lock(mailLock_);
      mail_.push_back(e);
    }
    post([life] {
      if (auto self = life.lock()) self->TakeMail();
    });
  });
  source_->Known(model_.WrittenUids());
  if (!stopped_) Arm(false);
}

void DeskController::Arm(bool now) {
  if (!source_) return;
  TagJob job;
  std::string ansi[3];
  if (!model_.Badge(ansi, &job.pages)) {
    source_->Disarm();
    return;
  }
  job.row = model_.current();
  job.wipe = wipe_;
  job.now = now;
  source_->Arm(std::move(job));
  const DeskRow& r = model_.rows()[model_.current()];
  Say({.code = DeskStatus::kLayTag,
       .line = r.line,
       .now = now,
       .name = Named(r),
       .reader = reader_,
       .notes = r.notes});
}

void DeskController::TakeMail() {
  for (;;) {
    TagEvent e;
    {
      std::lock_guard<std::mutex> lock(mailLock_);
      if (mail_.empty()) return;
      e = std::move(mail_.front());
      mail_.pop_front();
    }
    OnTag(e);
  }
}

bool DeskController::Settle(const TagEvent& e) {
  if (e.row < 0 || e.row >= static_cast<int>(model_.rows().size())) return true;
  if (e.outcome.result == badge::Result::kWritten)
    model_.Written(e.row, e.uid, e.outcome.verified);
  else
    model_.Failed(e.row, e.uid, badge::FailureText(e.outcome));
  return !store_ || store_->Record(reader_, model_.rows()[e.row]);
}

void DeskController::OnTag(const TagEvent& e) {
  const auto& rows = model_.rows();
  const bool known = e.row >= 0 && e.row < static_cast<int>(rows.size());
  const int line = known ? rows[e.row].line : 0;
  switch (e.kind) {
    case TagEvent::kWaitNote:
      Say({.code = DeskStatus::kWaitNote, .note = e.note, .reader = reader_});
      return;
    case TagEvent::kNoUid:
      Say({.code = DeskStatus::kNoUid, .sw = e.sw, .reader = reader_});
      return;
    case TagEvent::kWriting:
      writing_ = true;
      Show(-1);
      Say({.code = DeskStatus::kWriting, .line = line, .uid = e.uid});
      return;
    case TagEvent::kKnown: {
      const int held = model_.RowOfUid(e.uid);
      Say({.code = DeskStatus::kKnownTag,
           .line = line,
           .heldLine = held >= 0 ? rows[held].line : 0,
           .uid = e.uid});
      return;
    }
    case TagEvent::kDone:
      break;
  }
  writing_ = false;
  if (!known) {
    Show(-1);
    return;
  }
  const bool logged = Settle(e);
  const DeskRow& row = rows[e.row];
  Status s{.code = DeskStatus::kBadge,
           .line = row.line,
           .verified = row.verified,
           .logged = logged,
           .state = row.state,
           .uid = e.uid,
           .name = Named(row),
           .reason = row.reason,
           .place = store_->Where()};
  Show(e.row);
  if (stopped_) {
    Say(s);
    return;
  }
  Arm(false);
  if (model_.current() >= 0) {
    s.next = Status::Next::kLine;
    s.nextLine = rows[model_.current()].line;
  } else {
    s.next = Status::Next::kNone;
  }
  Say(s);
}

RowShown DeskController::Shown(int r) const {
  const DeskRow& row = model_.rows()[r];
  RowShown s;
  s.row = r;
  s.line = row.line;
  for (int k = 0; k < 3; ++k) s.lines[k] = ShowText(row.lines[k]);
  s.state = row.state;
  s.stateText = ShowText(RowStateText(row));
  s.current = r == model_.current();
  s.editable = row.state != RowState::kWritten;
  return s;
}

void DeskController::Show(int changed) {
  // Only the rows that can have changed are shown again: a long list costs
  // nothing more per badge.
  const int n = static_cast<int>(model_.rows().size());
  std::vector<RowShown> rows;
  if (changed == kAllRows) {
    for (int r = 0; r < n; ++r) rows.push_back(Shown(r));
  } else {
    std::vector<int> done;
    for (int r : {changed, shownCurrent_, model_.current()}) {
      if (r < 0 || r >= n || std::count(done.begin(), done.end(), r)) continue;
      done.push_back(r);
      rows.push_back(Shown(r));
    }
  }
  shownCurrent_ = model_.current();
  view_.ShowRows(n, rows);
  DeskProgress p;
  p.counts = model_.Counts();
  p.current = model_.current();
  if (p.current >= 0) p.next = ShowText(Named(model_.rows()[p.current]));
  p.canWrite = p.current >= 0;
  p.canExport = p.counts.failed + p.counts.cannot > 0;
  p.canPick = p.counts.written == 0 && !writing_;
  view_.ShowProgress(p);
}

void DeskController::EditRow(int row, const std::string lines[3]) {
  if (row < 0 || row >= static_cast<int>(model_.rows().size())) return;
  std::string why;
  const bool wasCurrent = model_.current() == row;
  if (!model_.Edit(row, lines, &why)) Say({.code = DeskStatus::kNotChanged, .reason = why});
  Show(row);
  // The source is given the current badge again: a current row edited into
  // one that cannot be written must not go onto the next tag as it stood.
  if (!stopped_ && (wasCurrent || model_.current() == row)) Arm(false);
  const DeskRow& r = model_.rows()[row];
  if (r.state == RowState::kCannot)
    Say({.code = DeskStatus::kCannotYet, .line = r.line, .reason = r.reason});
}

void DeskController::WriteNow() {
  const int sel = selected_;
  if (sel >= 0 && sel != model_.current()) model_.Select(sel);
  stopped_ = false;
  Show(sel);
  Arm(true);
}

void DeskController::StopWaiting() {
  stopped_ = true;
  if (source_) source_->Disarm();
  Say({.code = DeskStatus::kNotWaiting});
}

void DeskController::Skip() {
  if (!model_.Skip()) return;
  Show(-1);
  if (!stopped_) Arm(false);
}

void DeskController::Back() {
  if (!model_.Back()) return;
  Show(-1);
  if (!stopped_) Arm(false);
}

void DeskController::Retry() {
  const int sel = selected_;
  if (!model_.Retry(sel)) {
    Say({.code = DeskStatus::kRetryWhich});
    return;
  }
  Show(sel);
  if (!stopped_) Arm(false);
}

void DeskController::SelectRow(int row) { selected_ = row; }

void DeskController::SetWipe(bool on) {
  wipe_ = on;
  if (!stopped_) Arm(false);
}

void DeskController::ChooseReader(int index) {
  if (index < 0 || index >= static_cast<int>(readers_.size())) return;
  reader_ = readers_[index];
  StartSource();
}

void DeskController::Close() { source_.reset(); }

void DeskController::ExportFailed() {
  std::weak_ptr<DeskController> life = life_;
  view_.Ask(DeskQuestion::kExportPath, Beside(options_.list, "-failed.csv"),
            [life](const std::string& path) {
              auto self = life.lock();
              if (!self || path.empty()) return;
              std::string why;
              if (self->ExportFailed(path, &why))
                self->Say({.code = DeskStatus::kExported, .place = path});
              else
                self->Say({.code = DeskStatus::kNotExported, .reason = why});
            });
}

bool DeskController::ExportFailed(const std::string& path, std::string* why) {
  const std::string text = model_.FailedCsv([](const DeskRow& r) { return StateText(r); });
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) *why = path + " could not be written (" + strerror(errno) + ")";
  return ok;
}

}  // namespace desk
