#include "desk/desk_controller.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desk/audit_log.h"
#include "desk/desk_runner.h"
#include "desk/desk_text.h"
#include "desk/file_store.h"
#include "desk/journal.h"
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

std::string BaseName(const std::string& path) {
#ifdef _WIN32
  return path.substr(path.find_last_of("/\\:") + 1);  // either slash, or a drive letter
#else
  return path.substr(path.rfind('/') + 1);
#endif
}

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
    parts_.store = [](const std::string& where) { return std::make_unique<FileStore>(where); };
}

DeskController::~DeskController() {
  life_.reset();
  source_.reset();
  // A badge written as the desk closed is kept: a reopen must know its tag.
  std::string why;
  for (const TagEvent& e : mail_)
    if (e.kind == TagEvent::kDone) Settle(e, &why);
}

std::string DeskController::StorePath() const { return store_ ? store_->Where() : ""; }

bool DeskController::Open(const DeskOptions& options, std::string* why) {
  options_ = options;
  if (!model_.Load(options.list, options.read, why)) return false;
  if (!options.id.empty() && !model_.KeyBy(options.id, why)) return false;
  const std::string log = options.log.empty() ? Beside(options.list, "-log.csv") : options.log;
  store_ = parts_.store(log);
  store_->SetListVersion(model_.version(), model_.picked());
  std::string holder;
  readOnly_ = !store_->Take(&holder);
  std::vector<std::string> skipped;
  std::string unread;
  const int before = Recall(&skipped, true, &unread);
  // A shared store keeps no log file: the desk names the store instead.
  view_.ShowPlace(BaseName(options.list), options.store.empty() ? StoreText(BaseName(log), false)
                                                                : StoreText(store_->Where(), true));
  ShowColumns();
  wipe_ = options.wipe;
  view_.ShowWipe(wipe_);
  shownCurrent_ = -1;
  Show(kAllRows);
  const DeskCounts c = model_.Counts();
  if (readOnly_) {
    Say({.code = DeskStatus::kReadOnly, .name = holder, .place = store_->Where()});
  } else {
    // A store that cannot be read now cannot keep a badge either: no tag
    // is asked for until it can (a server away is waited for).
    if (!unread.empty()) StoreDown(unread);
    // A store shared with other desks tells of their changes.
    std::weak_ptr<DeskController> life = life_;
    store_->Watch([post = parts_.post, life] {
      post([life] {
        if (auto self = life.lock()) self->Reload();
      });
    });
  }
  // The readers are listed off this thread, as the service may be slow to
  // answer; the desk waits for tags once its reader is known.
  ListReaders(options.reader, [this, before, cannot = c.cannot, skipped, unread] {
    if (readOnly_ || reader_.empty()) return;  // said already, and it must stay
    if (!unread.empty() && stopped_) {
      StartSource();  // waits for Enter, or for the store to come back
      return;
    }
    Status opened{};
    if (before || cannot || !skipped.empty()) {
      std::string notes;
      for (const std::string& k : skipped) notes += (notes.empty() ? "" : "; ") + k;
      opened = {.code = DeskStatus::kOpened,
                .before = before,
                .cannot = cannot,
                .notes = notes,
                .skipped = static_cast<int>(skipped.size())};
      Say(opened);
    }
    StartSource();
    // Entries left out must be read: they stay until the first tag.
    if (opened.skipped) Say(opened);
  });
  return true;
}

int DeskController::Recall(std::vector<std::string>* skipped, bool keepEdits, std::string* failed) {
  std::vector<Recorded> recorded;
  std::string logWhy;
  if (!store_->Recall(&recorded, skipped, &logWhy)) {
    Say({.code = DeskStatus::kLogUnreadable, .reason = logWhy});
    if (failed) *failed = logWhy;
    return 0;
  }
  if (!recorded.empty() && recorded.front().line > 0) {
    // A reopened desk writes with the columns its last badge was written
    // with, chosen in the window perhaps: others would put another column on
    // the next badges, and the Columns box is shut once a row is written.
    // (keepEdits: the desk is opening, not picking columns of its own.)
    if (keepEdits) {
      int columns[3];
      for (auto e = recorded.rbegin(); e != recorded.rend(); ++e) {
        if (e->claim || e->state != RowState::kWritten || !ColumnsFrom(e->columns, columns))
          continue;
        std::string why;
        const int count = std::max(3, model_.ColumnCount());
        if (std::all_of(columns, columns + 3, [count](int c) { return c < count; }) &&
            !std::equal(columns, columns + 3, model_.picked()) && model_.Pick(columns, &why))
          store_->SetListVersion(model_.version(), model_.picked());
        break;
      }
    }
    std::vector<std::string> gone;
    const int before = model_.ApplyRows(recorded, &gone, keepEdits);
    skipped->insert(skipped->end(), gone.begin(), gone.end());
    return before;
  }
  const int before = model_.ApplyRecorded(
      recorded, [this](const std::string& line) { return store_->Kept(line); });
  // Kept again in the store's own form: from now on rows are named.
  std::vector<DeskRow> written;
  for (const DeskRow& r : model_.rows())
    if (r.state == RowState::kWritten) written.push_back(r);
  // All of them in one write or none: a journal holding some would hide
  // the others at the next reopen.
  std::string why;
  if (!readOnly_ && !written.empty() && !store_->Adopt(written, &why))
    skipped->push_back("the journal could not take the log's rows: " + why);
  return before;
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
  if (store_) store_->SetListVersion(model_.version(), model_.picked());
  ShowColumns();
  // The log may know badges of these columns; the rows' lines are the
  // columns' now, edits made before aside.
  std::vector<std::string> skipped;
  const int before = Recall(&skipped, false);
  if (source_) source_->Known(model_.WrittenUids());
  Show(kAllRows);
  if (!stopped_) Arm(false);
  // With a badge to write, the status line says where it goes.
  const DeskCounts c = model_.Counts();
  if (stopped_ || model_.current() < 0)
    Say({.code = DeskStatus::kOpened, .before = before, .cannot = c.cannot});
}

void DeskController::ListReaders(const std::string& wanted, std::function<void()> then) {
  readers_.clear();
  reader_.clear();
  listing_ = true;
  std::weak_ptr<DeskController> life = life_;
  lister_.Submit(
      [readers = parts_.readers, post = lister_.TakeAlong(), life, wanted, then = std::move(then)] {
        std::vector<std::string> names;
        std::string why;
        const bool ok = readers(&names, &why);
        post([life, ok, names, why, wanted, then] {
          auto self = life.lock();
          if (!self) return;
          self->listing_ = false;
          if (self->ReadersListed(ok, names, why, wanted) && then) then();
        });
      });
}

bool DeskController::ReadersListed(bool ok, const std::vector<std::string>& names,
                                   const std::string& why, const std::string& wanted) {
  if (!ok) {
    view_.ShowReaders({}, -1);
    if (!readOnly_) Say({.code = DeskStatus::kNoReader, .reason = why});
    return false;
  }
  readers_ = names;
  // The command line's rule: a reader the user did not mean is never taken.
  const scard::ReaderChoice choice = scard::ChooseReader(readers_, wanted);
  if (choice.pick != scard::ReaderPick::kFound) {
    view_.ShowReaders(readers_, -1);
    if (!readOnly_)
      Say({.code = DeskStatus::kReaderNotTaken,
           .readers = static_cast<int>(readers_.size()),
           .pick = choice.pick,
           .name = wanted});
    return false;
  }
  view_.ShowReaders(readers_, choice.index);
  reader_ = readers_[choice.index];
  return true;
}

void DeskController::StartSource() {
  source_.reset();
  if (reader_.empty() || readOnly_) return;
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
  job.over = over_;
  const DeskRow& r = model_.rows()[model_.current()];
  // A tag this row's write failed or was cut off on may hold it whole.
  if (r.state == RowState::kFailed) job.cutOff = r.uid;
  // The store is asked on the source's thread, with the row as it stands
  // now: the model is the controller's alone.
  job.claim = [store = store_.get(), reader = reader_, row = r](const std::string& uid,
                                                                std::string* why) {
    return store->Claim(reader, row, uid, why);
  };
  source_->Arm(std::move(job));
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

bool DeskController::Settle(const TagEvent& e, std::string* why) {
  if (e.row < 0 || e.row >= static_cast<int>(model_.rows().size())) return true;
  if (e.outcome.result == badge::Result::kWritten)
    model_.Written(e.row, e.uid, e.outcome.verified);
  else
    model_.Failed(e.row, e.uid, badge::FailureText(e.outcome));
  return !store_ || store_->Record(reader_, model_.rows()[e.row], DeskStore::Change::kOutcome, why);
}

void DeskController::Keep(int row, DeskStore::Change change) {
  if (row < 0 || row >= static_cast<int>(model_.rows().size()) || !store_) return;
  std::string why;
  if (!store_->Record(reader_, model_.rows()[row], change, &why)) StoreDown(why);
}

void DeskController::StoreDown(const std::string& why, int held) {
  // No tag is written that the store cannot keep. A server away is tried
  // again by the store, and the desk goes on when it is back; anything
  // else waits for the user, and the words stay until the user acts.
  if (!lost_) resume_ = !stopped_;
  lost_ = store_->Lost();
  stopped_ = true;
  if (source_) source_->Disarm();
  if (lost_)
    Say({.code = DeskStatus::kStoreLost, .line = held, .reason = why});
  else
    Say({.code = DeskStatus::kStoreDown, .reason = why});
}

void DeskController::Reload() {
  std::vector<Recorded> recorded;
  std::vector<std::string> skipped;
  std::string why;
  if (!store_->Recall(&recorded, &skipped, &why)) {
    // Gone while the desk waits for a tag: said now, not at the tag.
    if (!lost_ && !readOnly_ && store_->Lost()) StoreDown(why);
    return;
  }
  if (recorded.empty() || recorded.front().line <= 0) return;
  // Back: every change kept back is in the store, and the desk goes on.
  const bool back = lost_;
  if (back) {
    lost_ = false;
    stopped_ = !resume_;
  }
  const std::vector<DeskRow> before = model_.rows();
  const int was = model_.current();
  std::vector<std::string> gone;
  model_.ApplyRows(recorded, &gone);
  // The user's place stays, unless a write cut off elsewhere comes first.
  const auto& rows = model_.rows();
  if (was >= 0 && model_.current() != was && rows[was].state == RowState::kWaiting &&
      (model_.current() < 0 || rows[model_.current()].state == RowState::kWaiting))
    model_.Select(was);
  if (source_) source_->Known(model_.WrittenUids());
  std::vector<RowShown> changed;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].state != before[i].state || rows[i].uid != before[i].uid ||
        rows[i].reason != before[i].reason || rows[i].fields != before[i].fields)
      changed.push_back(Shown(static_cast<int>(i)));
  view_.ShowRows(static_cast<int>(rows.size()), changed);
  Show(-1);
  if (!stopped_ && (back || model_.current() != was)) Arm(false);
  if (back) {
    const int next = model_.current();
    Say({.code = DeskStatus::kStoreBack,
         .line = next >= 0 ? rows[next].line : 0,
         .next = stopped_ ? Status::Next::kStopped : Status::Next::kLine,
         .name = next >= 0 ? Named(rows[next]) : ""});
  }
}

void DeskController::AskWriteOver(const TagEvent& e) {
  const auto& rows = model_.rows();
  const int held = model_.RowOfUid(e.uid);
  const int want = model_.current();
  if (want < 0) return;
  Status q{.code = DeskStatus::kWriteOverQuestion,
           .line = rows[want].line,
           .heldLine = held >= 0 ? rows[held].line : 0,
           .uid = e.uid,
           .name = held >= 0 ? Named(rows[held]) : "",
           .other = Named(rows[want])};
  std::weak_ptr<DeskController> life = life_;
  const std::string uid = e.uid;
  view_.Ask(DeskQuestion::kWriteOver, StatusText(q), [life, uid, want](const std::string& answer) {
    auto self = life.lock();
    if (!self) return;
    if (answer != "over" || self->model_.current() != want) {
      self->Say({.code = DeskStatus::kKeptTag, .uid = uid});
      return;
    }
    const int held = self->model_.RowOfUid(uid);
    std::string old;
    if (held >= 0 && !self->VoidRow(held, &old)) return;
    self->over_ = uid;
    self->stopped_ = false;
    self->Arm(true);
  });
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
    case TagEvent::kUnclaimed:
      if (!known || !store_->Elsewhere(line)) {
        StoreDown(e.why);
        return;
      }
      // The row (or the tag) is another desk's: the rows are read again and
      // the tag lying there gets the next badge.
      Reload();
      Arm(true);
      Say({.code = DeskStatus::kElsewhere,
           .line = model_.current() >= 0 ? rows[model_.current()].line : 0,
           .name = model_.current() >= 0 ? Named(rows[model_.current()]) : "",
           .reason = e.why});
      return;
    case TagEvent::kKnown: {
      if (e.now) {
        AskWriteOver(e);
        return;
      }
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
  over_.clear();
  std::string why;
  const bool logged = Settle(e, &why);
  const DeskRow& row = rows[e.row];
  Status s{.code = DeskStatus::kBadge,
           .line = row.line,
           .verified = row.verified,
           .logged = logged,
           .state = row.state,
           .uid = e.uid,
           .name = Named(row),
           .reason = row.reason,
           .place = store_->Where(),
           .other = why};
  Show(e.row);
  view_.Confirm(e.row, row.state);
  if (!logged && store_->Lost()) {
    // The store keeps the badge back until the server is back.
    StoreDown(why, row.line);
    return;
  }
  if (!logged) {
    // Said in the badge's words; nothing more is written until it can be kept.
    stopped_ = true;
    if (source_) source_->Disarm();
    Say(s);
    return;
  }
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
  if (!row.notes.empty() && row.state != RowState::kCannot && row.state != RowState::kBlank) {
    std::string ansi[3];
    std::string why;
    if (CheckBadgeLines(row.lines, ansi, nullptr, &why, "column", false)) {
      for (const std::string& a : ansi)
        if (!a.empty()) s.onTag += (s.onTag.empty() ? "" : "  \xC2\xB7  ") + base::AnsiToUtf8(a);
      s.onTag = ShowText(s.onTag);
    }
  }
  s.current = r == model_.current();
  s.editable = row.state != RowState::kWritten && row.state != RowState::kWriting && !readOnly_;
  return s;
}

void DeskController::Show(int changed) {
  // Only the rows that can have changed are shown again: a long list costs
  // nothing more per badge.
  const int n = static_cast<int>(model_.rows().size());
  if (changed == kAllRows) {
    view_.ShowAllRows(n, [this](int r) { return Shown(r); });
  } else {
    std::vector<RowShown> rows;
    std::vector<int> done;
    for (int r : {changed, shownCurrent_, model_.current()}) {
      if (r < 0 || r >= n || std::count(done.begin(), done.end(), r)) continue;
      done.push_back(r);
      rows.push_back(Shown(r));
    }
    view_.ShowRows(n, rows);
  }
  shownCurrent_ = model_.current();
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
  if (row < 0 || row >= static_cast<int>(model_.rows().size()) || readOnly_) return;
  std::string why;
  const bool wasCurrent = model_.current() == row;
  if (!model_.Edit(row, lines, &why)) {
    Say({.code = DeskStatus::kNotChanged, .reason = why});
    Show(row);
    return;
  }
  Keep(row, DeskStore::Change::kOther);
  Show(row);
  // The source is given the current badge again: a current row edited into
  // one that cannot be written must not go onto the next tag as it stood.
  if (!stopped_ && (wasCurrent || model_.current() == row)) Arm(false);
  const DeskRow& r = model_.rows()[row];
  if (r.state == RowState::kCannot)
    Say({.code = DeskStatus::kCannotYet, .line = r.line, .reason = r.reason});
}

bool DeskController::SaidWritten(int row) {
  if (row < 0 || row >= static_cast<int>(model_.rows().size())) return false;
  const DeskRow& r = model_.rows()[row];
  if (r.state != RowState::kWritten) return false;
  Say({.code = DeskStatus::kWrittenAlready, .line = r.line, .uid = r.uid});
  return true;
}

bool DeskController::Take(int row) {
  if (SaidWritten(row) || !model_.Select(row)) return false;
  Keep(row, DeskStore::Change::kOther);
  return true;
}

bool DeskController::TakeSelected() {
  return selected_ < 0 || selected_ == model_.current() || Take(selected_);
}

void DeskController::WriteNow() {
  if (readOnly_ || !TakeSelected()) return;
  stopped_ = false;
  resume_ = true;
  Show(selected_);
  Arm(true);
}

void DeskController::StopWaiting() {
  stopped_ = true;
  resume_ = false;
  if (source_) source_->Disarm();
  Say({.code = DeskStatus::kNotWaiting});
}

void DeskController::Skip() {
  const int row = model_.current();
  if (readOnly_ || !model_.Skip()) return;
  Keep(row, DeskStore::Change::kOther);
  Show(row);
  if (!stopped_) Arm(false);
}

void DeskController::Back() {
  if (readOnly_ || !model_.Back()) return;
  Keep(model_.current(), DeskStore::Change::kOther);
  Show(-1);
  if (!stopped_) Arm(false);
}

void DeskController::Retry() {
  const int sel = selected_;
  if (readOnly_ || SaidWritten(sel)) return;
  if (!Take(sel)) {
    Say({.code = DeskStatus::kRetryWhich});
    return;
  }
  Show(sel);
  if (!stopped_) Arm(false);
}

bool DeskController::VoidRow(int row, std::string* uid) {
  const DeskRow was = model_.rows()[row];
  if (!model_.Void(row, uid)) return false;
  std::string why;
  const bool kept = !store_ || store_->Record(reader_, was, DeskStore::Change::kVoid, &why);
  Show(row);
  if (!kept) StoreDown(why);
  return kept;
}

void DeskController::Void() {
  const int sel = selected_;
  if (readOnly_ || sel < 0 || sel >= static_cast<int>(model_.rows().size())) return;
  if (model_.rows()[sel].state != RowState::kWritten) {
    Say({.code = DeskStatus::kVoidWhich});
    return;
  }
  std::string uid;
  if (!VoidRow(sel, &uid)) return;
  if (!stopped_) Arm(false);
  Say({.code = DeskStatus::kVoided, .line = model_.rows()[sel].line, .uid = uid});
}

void DeskController::SelectRow(int row) { selected_ = row; }

void DeskController::CheckIn() {
  const int sel = selected_;
  if (readOnly_) return;
  if (!model_.CheckIn(sel)) {
    Say({.code = DeskStatus::kCheckInWhich});
    return;
  }
  Keep(sel, DeskStore::Change::kOther);
  Show(sel);
  if (!stopped_) Arm(false);
  Say({.code = DeskStatus::kCheckedIn, .line = model_.rows()[sel].line});
}

void DeskController::Find(const std::string& query) {
  const std::vector<int> found = model_.Find(query);
  view_.ShowFound(found);
  if (query.find_first_not_of(" \t") == std::string::npos) return;
  Say({.code = DeskStatus::kFound,
       .line = found.empty() ? 0 : model_.rows()[found.front()].line,
       .name = query,
       .count = static_cast<int>(found.size())});
}

void DeskController::TakeRow(int row) {
  // A row that cannot be written as it stands says so in its own row.
  if (readOnly_ || !Take(row)) return;
  Show(row);
  stopped_ = false;
  Arm(false);
}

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
