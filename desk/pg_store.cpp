#include "desk/pg_store.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

#include "desk/desk_text.h"
#include "desk/file_store.h"
#include "desk/shared_store.h"

namespace desk {

namespace {

const char kChannel[] = "corvane";

// Each step takes the schema from version i to i + 1, in one transaction.
const char* const kSteps[] = {
    R"sql(
CREATE TABLE corvane.lists (
  id bigserial PRIMARY KEY,
  hash text NOT NULL UNIQUE,
  name text NOT NULL,
  created timestamptz NOT NULL DEFAULT now());
CREATE TABLE corvane.rows (
  list_id bigint NOT NULL REFERENCES corvane.lists (id),
  line integer NOT NULL CHECK (line > 0),
  origin text NOT NULL,
  line1 text NOT NULL DEFAULT '',
  line2 text NOT NULL DEFAULT '',
  line3 text NOT NULL DEFAULT '',
  state text NOT NULL DEFAULT 'waiting' CHECK (state IN
    ('waiting', 'writing', 'written', 'failed', 'skipped', 'cannot', 'blank')),
  verified boolean NOT NULL DEFAULT false,
  uid text,
  reason text NOT NULL DEFAULT '',
  outcome text NOT NULL DEFAULT '',
  desk text,
  changed timestamptz NOT NULL DEFAULT now(),
  lease timestamptz,
  PRIMARY KEY (list_id, line),
  CONSTRAINT rows_tag_named CHECK (state NOT IN ('writing', 'written') OR coalesce(uid, '') <> ''),
  CONSTRAINT rows_writing_leased CHECK (state <> 'writing' OR (lease IS NOT NULL AND desk IS NOT NULL)));
-- One written (or being written) row per tag within a list; a row holds one
-- tag by having one uid column.
CREATE UNIQUE INDEX rows_one_row_per_tag ON corvane.rows (list_id, uid)
  WHERE state IN ('writing', 'written');
CREATE TABLE corvane.audit (
  id bigserial PRIMARY KEY,
  list_id bigint NOT NULL REFERENCES corvane.lists (id),
  at timestamptz NOT NULL DEFAULT now(),
  reader text NOT NULL,
  uid text NOT NULL,
  line1 text NOT NULL,
  line2 text NOT NULL,
  line3 text NOT NULL,
  outcome text NOT NULL,
  line integer NOT NULL,
  origin text NOT NULL,
  desk text NOT NULL);
CREATE FUNCTION corvane.audit_append_only() RETURNS trigger LANGUAGE plpgsql AS
  $$ BEGIN RAISE EXCEPTION 'corvane.audit is append-only'; END $$;
CREATE TRIGGER audit_append_only BEFORE UPDATE OR DELETE ON corvane.audit
  FOR EACH ROW EXECUTE FUNCTION corvane.audit_append_only();
CREATE TRIGGER audit_not_truncated BEFORE TRUNCATE ON corvane.audit
  FOR EACH STATEMENT EXECUTE FUNCTION corvane.audit_append_only();
)sql",
    // A changed file is a new version of its list: versions chain by
    // `previous` and `next`, a row names the line it came from, and the
    // same content may come back as a later version. Rows can be checked in.
    R"sql(
ALTER TABLE corvane.rows DROP CONSTRAINT rows_state_check;
ALTER TABLE corvane.rows ADD CONSTRAINT rows_state_check CHECK (state IN
  ('waiting', 'writing', 'written', 'failed', 'skipped', 'cannot', 'blank', 'checked in'));
ALTER TABLE corvane.rows ADD COLUMN from_line integer;
ALTER TABLE corvane.lists DROP CONSTRAINT lists_hash_key;
CREATE INDEX lists_hash ON corvane.lists (hash);
ALTER TABLE corvane.lists ADD COLUMN previous bigint REFERENCES corvane.lists (id);
ALTER TABLE corvane.lists ADD COLUMN next bigint REFERENCES corvane.lists (id);
)sql",
};
static_assert(sizeof kSteps / sizeof kSteps[0] == PgStore::kSchema);

// By RowState; "writing" is the store's own, read apart.
const char* const kStates[] = {"waiting", "written", "failed",     "skipped",
                               "cannot",  "blank",   "checked in", "writing"};

std::string StateName(RowState s) { return kStates[static_cast<int>(s)]; }

bool StateOf(const std::string& name, RowState* s) {
  for (int k = 0; k < static_cast<int>(RowState::kWriting); ++k)
    if (name == kStates[k]) {
      *s = static_cast<RowState>(k);
      return true;
    }
  return false;
}

std::string Host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "this machine";
  return name;
}

std::string Token() {
  std::random_device rd;
  char text[40];
  snprintf(text, sizeof text, "%d-%08x%08x", static_cast<int>(getpid()), rd(), rd());
  return text;
}

// The list told apart by its bytes: FNV-1a over them, and their count.
std::string HashOf(const std::string& bytes) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char text[64];
  snprintf(text, sizeof text, "fnv1a64-%016" PRIx64 "-%zu", h, bytes.size());
  return text;
}

// When a claim's lease ends, `$n` its length in seconds. A server that
// restarted gives every claim made before it a full lease again from its
// start: a desk that was writing as it went has the time to come back and
// keep the badge before another desk takes the row.
std::string LeaseEnd(int n) {
  return "CASE WHEN changed < pg_postmaster_start_time() THEN greatest(lease, "
         "pg_postmaster_start_time() + make_interval(secs => $" +
         std::to_string(n) + ")) ELSE lease END";
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

PgStore::PgStore(std::string conninfo, DeskOptions options)
    : conninfo_(std::move(conninfo)), options_(std::move(options)), token_(Token()) {}

PgStore::~PgStore() {
  quit_ = true;
  if (wake_[1] >= 0 && write(wake_[1], "q", 1) < 0) {
    // The listener also looks at quit_ each second.
  }
  listener_.Join();
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

std::string PgStore::Where() const {
  const std::string where = pg::WhereOf(conninfo_);
  return where.empty() ? "the PostgreSQL store given" : where;
}

std::string PgStore::Desk(const std::string& reader) const {
  return reader.empty() ? Host() : reader + " on " + Host();
}

bool PgStore::Ready(std::string* why) {
  if (db_.ok() && list_ && held_.empty()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!db_.ok()) {
    // A server that is away is not asked again at every call.
    if (lost_ && now < nextTry_) {
      *why = error_;
      return false;
    }
    if (!db_.Open(conninfo_, why)) {
      *why = "the desk store " + *why;
      error_ = *why;
      lost_ = db_.Away();
      nextTry_ = now + std::chrono::milliseconds(kRetryMs);
      return false;
    }
  }
  // Back after a break, the list is known already.
  if (!list_ && (!Migrate(why) || !Join(why))) {
    error_ = *why;
    lost_ = !db_.ok();
    db_.Close();  // tried again from the start next time
    return false;
  }
  if (!Flush(why)) {
    error_ = *why;
    lost_ = true;
    return false;
  }
  error_.clear();
  lost_ = false;
  return true;
}

bool PgStore::Flush(std::string* why) {
  while (!held_.empty()) {
    const Held& h = held_.front();
    std::string refused;
    if (!Keep(h.reader, h.row, h.change, true, &refused) && !db_.ok()) {
      *why = "the desk store at " + db_.Where() + " went away again: " + refused;
      return false;
    }
    // Refused with the server there (another desk wrote the row after
    // the lease ran out): that desk's tag stands.
    held_.erase(held_.begin());
  }
  return true;
}

bool PgStore::Revive() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!lost_) return false;
  nextTry_ = {};
  std::string ignored;
  return Ready(&ignored);
}

bool PgStore::Lost() {
  std::lock_guard<std::mutex> lock(lock_);
  return lost_;
}

bool PgStore::Migrate(std::string* why) {
  auto fail = [&](const std::string& what) {
    *why = "the desk store at " + db_.Where() + " cannot " + what + ": " + db_.Error();
    return false;
  };
  pg::Transaction t(db_);
  // Desks starting together bring the schema up one at a time.
  if (!t.ok() || !db_.Exec("SELECT pg_advisory_xact_lock(7046238517)").ok()) return fail("be used");
  // A desk that may not create tables still works on a schema that is up
  // to date: it is created only when missing.
  pg::Result there = db_.Exec("SELECT to_regclass('corvane.schema_version') IS NOT NULL");
  if (!there.ok()) return fail("be read");
  int version = 0;
  if (there.Get(0, 0) == "t") {
    pg::Result v = db_.Exec("SELECT coalesce(max(version), 0) FROM corvane.schema_version");
    if (!v.ok()) return fail("be read");
    version = atoi(v.Get(0, 0).c_str());
  } else if (!db_.Exec("CREATE SCHEMA IF NOT EXISTS corvane").ok() ||
             !db_.Exec("CREATE TABLE corvane.schema_version (version integer NOT NULL)").ok()) {
    return fail("take Corvane's tables");
  }
  if (version > kSchema) {
    *why = "the desk store at " + db_.Where() + " has schema version " + std::to_string(version) +
           ", newer than this Corvane knows (" + std::to_string(kSchema) +
           "); use the newer Corvane that wrote it";
    return false;
  }
  for (int step = version; step < kSchema; ++step) {
    if (!db_.ExecScript(kSteps[step]).ok()) return fail("take Corvane's tables");
    if (!db_.Exec("INSERT INTO corvane.schema_version (version) VALUES ($1)",
                  {std::to_string(step + 1)})
             .ok())
      return fail("take Corvane's tables");
  }
  if (!t.Commit()) return fail("take Corvane's tables");
  return true;
}

bool PgStore::Join(std::string* why) {
  // Read with stdio: iostreams would cost every command of corvane-cli
  // their start-up.
  std::string bytes;
  FILE* f = fopen(options_.list.c_str(), "rb");
  bool read = f != nullptr;
  char buf[65536];
  for (size_t n; read && (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  if (f && ferror(f)) read = false;
  if (f) fclose(f);
  if (!read) {
    *why = "the list " + options_.list + " cannot be read (" + strerror(errno) + ")";
    return false;
  }
  DeskModel model;
  if (!model.LoadBytes(bytes, options_.read, why)) return false;
  // Rows known by a key column keep it across versions of the file.
  const bool keyed = !options_.id.empty();
  if (keyed && !model.KeyBy(options_.id, why)) return false;
  auto fail = [&] {
    *why = "the desk store at " + db_.Where() + " cannot take the list: " + db_.Error();
    return false;
  };
  const std::string hash = HashOf(bytes), name = BaseName(options_.list);
  pg::Transaction t(db_);
  if (!t.ok()) return fail();
  // Lists and their versions are made one at a time: desks opening a new
  // file together make one.
  if (!db_.Exec("SELECT pg_advisory_xact_lock(7046238518)").ok()) return fail();
  pg::Result same = db_.Exec(
      "SELECT id, next IS NULL FROM corvane.lists WHERE hash = $1 ORDER BY id DESC LIMIT 1",
      {hash});
  if (!same.ok()) return fail();
  if (same.rows() == 1 && same.Get(0, 1) == "t") {
    list_ = atoll(same.Get(0, 0).c_str());
    return t.Commit() || fail();
  }
  // A changed file is a new version of the list of that name; content that
  // comes back after a change is a newer version again.
  pg::Result prior =
      same.rows() == 1
          ? db_.Exec(
                "WITH RECURSIVE chain (id, next) AS (SELECT id, next FROM corvane.lists WHERE id = "
                "$1 UNION ALL SELECT l.id, l.next FROM corvane.lists l JOIN chain c ON l.id = "
                "c.next) SELECT id FROM chain WHERE next IS NULL",
                {same.Get(0, 0)})
          : db_.Exec(
                "SELECT id FROM corvane.lists WHERE name = $1 AND next IS NULL ORDER BY id DESC "
                "LIMIT 1",
                {name});
  if (!prior.ok()) return fail();
  const std::string prev = prior.Get(0, 0);  // "" for a list new to the store
  // Claims on the version before wait for this one, and are refused after.
  if (!prev.empty() &&
      !db_.Exec("SELECT 1 FROM corvane.lists WHERE id = $1 FOR UPDATE", {prev}).ok())
    return fail();
  pg::Result made = db_.Exec(
      "INSERT INTO corvane.lists (hash, name, previous) VALUES ($1, $2, NULLIF($3, '')::bigint) "
      "RETURNING id",
      {hash, name, prev});
  if (!made.ok() || made.rows() != 1) return fail();
  list_ = atoll(made.Get(0, 0).c_str());
  // The first desk imports the rows, many to a statement.
  const std::vector<DeskRow>& rows = model.rows();
  const size_t kBatch = 500;
  for (size_t at = 0; at < rows.size(); at += kBatch) {
    std::string sql =
        "INSERT INTO corvane.rows (list_id, line, origin, line1, line2, line3, state, reason) "
        "VALUES ";
    std::vector<std::string> params = {std::to_string(list_)};
    for (size_t i = at; i < rows.size() && i < at + kBatch; ++i) {
      const DeskRow& r = rows[i];
      const size_t n = params.size();
      sql += (i == at ? "" : ", ") + std::string("($1");
      for (size_t k = 1; k <= 7; ++k) sql += ", $" + std::to_string(n + k);
      sql += ")";
      params.insert(params.end(), {std::to_string(r.line), r.origin, r.lines[0], r.lines[1],
                                   r.lines[2], StateName(r.state), r.reason});
    }
    if (!db_.Exec(sql, params).ok()) return fail();
  }
  if (!prev.empty() && !CarryOver(prev, model, keyed, why)) return false;
  if (!t.Commit()) return fail();
  // Desks still on the version before hear of it.
  if (!prev.empty()) db_.Exec("SELECT pg_notify($1, $2)", {kChannel, prev + " " + token_});
  return true;
}

bool PgStore::CarryOver(const std::string& prev, const DeskModel& model, bool keyed,
                        std::string* why) {
  auto fail = [&] {
    *why =
        "the desk store at " + db_.Where() + " cannot take the list's new version: " + db_.Error();
    return false;
  };
  const std::string list = std::to_string(list_);
  if (!db_.Exec("UPDATE corvane.lists SET next = $1 WHERE id = $2", {list, prev}).ok())
    return fail();
  pg::Result old = db_.Exec("SELECT line, origin FROM corvane.rows WHERE list_id = $1", {prev});
  if (!old.ok()) return fail();
  // Each new row's row of the version before: by its key; without one, the
  // same content on the same line, then the same content moved, then
  // whatever stood on its line (a row changed in place).
  std::map<int, std::string> oldAt;  // line -> origin, of rows not yet matched
  std::multimap<std::string, int> oldOf;
  for (int i = 0; i < old.rows(); ++i) {
    const int line = atoi(old.Get(i, 0).c_str());
    oldAt[line] = old.Get(i, 1);
    oldOf.emplace(old.Get(i, 1), line);
  }
  const std::vector<DeskRow>& rows = model.rows();
  std::vector<int> from(rows.size(), 0);
  auto take = [&](size_t i, int line) {
    from[i] = line;
    const std::string origin = oldAt[line];
    for (auto [at, end] = oldOf.equal_range(origin); at != end; ++at)
      if (at->second == line) {
        oldOf.erase(at);
        break;
      }
    oldAt.erase(line);
  };
  for (size_t i = 0; i < rows.size() && !keyed; ++i) {
    auto at = oldAt.find(rows[i].line);
    if (at != oldAt.end() && at->second == rows[i].origin) take(i, rows[i].line);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (from[i]) continue;
    auto at = oldOf.find(rows[i].origin);
    if (at != oldOf.end()) take(i, at->second);
  }
  for (size_t i = 0; i < rows.size() && !keyed; ++i)
    if (!from[i] && oldAt.count(rows[i].line)) take(i, rows[i].line);
  std::string newLines = "{", oldLines = "{";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!from[i]) continue;
    newLines += (newLines.size() > 1 ? "," : "") + std::to_string(rows[i].line);
    oldLines += (oldLines.size() > 1 ? "," : "") + std::to_string(from[i]);
  }
  newLines += "}";
  oldLines += "}";
  const std::string pairs =
      " FROM corvane.rows o, unnest($3::integer[], $4::integer[]) AS m (n, o) "
      "WHERE r.list_id = $1 AND r.line = m.n AND o.list_id = $2 AND o.line = m.o";
  const std::vector<std::string> params = {list, prev, newLines, oldLines};
  // A row on a tag (or on its way to one) keeps its tag, state and lines,
  // whatever its cells say now.
  if (!db_.Exec("UPDATE corvane.rows r SET state = o.state, verified = o.verified, uid = o.uid, "
                "reason = o.reason, outcome = o.outcome, desk = o.desk, lease = o.lease, "
                "changed = o.changed, line1 = o.line1, line2 = o.line2, line3 = o.line3, "
                "from_line = o.line" +
                    pairs + " AND o.state IN ('written', 'writing')",
                params)
           .ok())
    return fail();
  // The same row (its key, or its content) keeps what was done with it:
  // skipped, checked in, failed, and an edit made at a desk.
  if (!db_.Exec("UPDATE corvane.rows r SET state = o.state, verified = o.verified, uid = o.uid, "
                "reason = o.reason, outcome = o.outcome, desk = o.desk, from_line = o.line" +
                    pairs +
                    " AND r.origin = o.origin AND r.state = 'waiting' AND o.state IN ('failed', "
                    "'skipped', 'checked in')",
                params)
           .ok())
    return fail();
  if (!keyed &&
      !db_.Exec("UPDATE corvane.rows r SET state = o.state, reason = o.reason, line1 = o.line1, "
                "line2 = o.line2, line3 = o.line3, from_line = o.line" +
                    pairs +
                    " AND r.origin = o.origin AND o.state IN ('waiting', 'cannot') AND "
                    "(o.line1, o.line2, o.line3) IS DISTINCT FROM (r.line1, r.line2, r.line3)",
                params)
           .ok())
    return fail();
  // Every other carried row names where it came from, for a badge of the
  // version before that ends after this one was made.
  if (!db_.Exec("UPDATE corvane.rows r SET from_line = o.line" + pairs + " AND r.from_line IS NULL",
                params)
           .ok())
    return fail();
  return true;
}

// Refused, with `why`, when the list this desk opened has a newer version:
// it must be opened again. The lock waits for a new version being made
// (which locks the row for update), and holds one off until it commits.
bool PgStore::Current(std::string* why) {
  pg::Result ver =
      db_.Exec("SELECT next IS NOT NULL FROM corvane.lists WHERE id = $1 FOR KEY SHARE",
               {std::to_string(list_)});
  if (!ver.ok()) {
    *why = "the desk store at " + db_.Where() + " cannot be read: " + db_.Error();
    return false;
  }
  if (ver.Get(0, 0) != "t") return true;
  *why = "the list " + BaseName(options_.list) +
         " was changed and its new version opened at another desk; open the list again here";
  return false;
}

bool PgStore::Take(std::string*) {
  std::lock_guard<std::mutex> lock(lock_);
  std::string why;
  Ready(&why);  // a store not reached is told by Recall and each Claim
  return true;
}

void PgStore::Notify() {
  db_.Exec("SELECT pg_notify($1, $2)", {kChannel, std::to_string(list_) + " " + token_});
}

bool PgStore::Claim(const std::string& reader, const DeskRow& row, const std::string& uid,
                    std::string* why) {
  std::lock_guard<std::mutex> lock(lock_);
  {
    std::lock_guard<std::mutex> e(elsewhereLock_);
    elsewhere_.erase(row.line);
  }
  if (!Ready(why)) return false;
  if (ClaimOnce(reader, row, uid, why)) return true;
  if (db_.ok()) return false;
  // The connection broke (the server restarted since the last call, say):
  // once more on a new one.
  if (!Ready(why)) return false;
  if (ClaimOnce(reader, row, uid, why)) return true;
  lost_ = !db_.ok();
  return false;
}

bool PgStore::ClaimOnce(const std::string& reader, const DeskRow& row, const std::string& uid,
                        std::string* why) {
  const std::string me = Desk(reader), list = std::to_string(list_),
                    line = std::to_string(row.line);
  auto fail = [&] {
    *why = "the desk store at " + db_.Where() + " cannot note the write: " + db_.Error();
    return false;
  };
  auto elsewhere = [&](const std::string& text) {
    *why = text;
    std::lock_guard<std::mutex> e(elsewhereLock_);
    elsewhere_[row.line] = true;
    return false;
  };
  bool tagTaken = false;  // the tag holds another row: this desk had not heard yet
  {
    pg::Transaction t(db_);
    if (!t.ok()) return fail();
    if (!Current(why)) return false;
    // A row another desk is claiming this moment is skipped, not waited for.
    pg::Result held =
        db_.Exec("SELECT state, coalesce(desk, ''), coalesce(uid, ''), coalesce(" + LeaseEnd(3) +
                     " > now(), false) FROM corvane.rows WHERE list_id = $1 AND line = $2 "
                     "FOR UPDATE SKIP LOCKED",
                 {list, line, std::to_string(lease_)});
    if (!held.ok()) return fail();
    if (held.rows() == 0) {
      pg::Result there =
          db_.Exec("SELECT 1 FROM corvane.rows WHERE list_id = $1 AND line = $2", {list, line});
      if (!there.ok()) return fail();
      if (there.rows() == 0) {
        *why = "line " + line + " is not in the store's copy of the list";
        return false;
      }
      return elsewhere("line " + line + " is being taken at another desk");
    }
    const std::string state = held.Get(0, 0), desk = held.Get(0, 1), had = held.Get(0, 2);
    const bool live = held.Get(0, 3) == "t";
    if (state == "written")
      return elsewhere("line " + line + " is written already, at " + desk + " on tag " + had);
    // This desk's own claim is its to take again: a claim whose answer was
    // lost with the connection wrote no tag.
    if (state == "writing" && live && desk != me)
      return elsewhere("line " + line + " is being written at " + desk);
    pg::Result claimed = db_.Exec(
        "UPDATE corvane.rows SET state = 'writing', uid = $3, desk = $4, "
        "lease = now() + make_interval(secs => $5), line1 = $6, line2 = $7, line3 = $8, "
        "changed = now() WHERE list_id = $1 AND line = $2",
        {list, line, uid, me, std::to_string(lease_), row.lines[0], row.lines[1], row.lines[2]});
    if (claimed.ok()) {
      Notify();
      return t.Commit() || fail();
    }
    if (claimed.State() != "23505") return fail();
    tagTaken = true;
  }
  pg::Result other = db_.Exec(
      "SELECT line, coalesce(desk, '') FROM corvane.rows WHERE list_id = $1 AND uid = $2 "
      "AND state IN ('writing', 'written')",
      {list, uid});
  const std::string at =
      other.rows() ? " (line " + other.Get(0, 0) + ", at " + other.Get(0, 1) + ")" : "";
  return tagTaken && elsewhere("tag " + uid + " holds another badge of the list" + at);
}

bool PgStore::Record(const std::string& reader, const DeskRow& row, Change change,
                     std::string* why) {
  std::lock_guard<std::mutex> lock(lock_);
  if (Ready(why)) {
    if (Keep(reader, row, change, false, why)) return true;
    if (db_.ok()) return false;
    // The connection broke, perhaps after the change was kept: once more
    // on a new one, never twice.
    if (Ready(why)) {
      if (Keep(reader, row, change, true, why)) return true;
      if (db_.ok()) return false;
      lost_ = true;
    }
  }
  if (!lost_) return false;
  // The server is away: the change waits here, in order, until it is back.
  held_.push_back({reader, row, change});
  lost_ = true;
  return false;
}

bool PgStore::Keep(const std::string& reader, const DeskRow& row, Change change, bool again,
                   std::string* why) {
  const std::string me = Desk(reader), list = std::to_string(list_),
                    line = std::to_string(row.line);
  auto fail = [&] {
    *why = "the desk store at " + db_.Where() + " cannot keep line " + line + ": " + db_.Error();
    return false;
  };
  pg::Transaction t(db_);
  if (!t.ok()) return fail();
  std::string outcome;
  bool stale = false;  // another desk had the row: this one reads the rows again
  if (change == Change::kOutcome) {
    outcome = StateText(row);
    if (!row.notes.empty()) outcome += " (" + row.notes + ")";
    if (again) {
      pg::Result kept = db_.Exec(
          "SELECT 1 FROM corvane.rows WHERE list_id = $1 AND line = $2 AND state = $3 "
          "AND coalesce(uid, '') = $4 AND outcome = $5 AND desk = $6 AND lease IS NULL FOR UPDATE",
          {list, line, StateName(row.state), row.uid, outcome, me});
      if (!kept.ok()) return fail();
      if (kept.rows() == 1) return t.Commit() || fail();  // kept before the connection broke
    }
    // A row another desk wrote after this desk's lease ran out keeps that
    // desk's tag: this badge is not kept, and the desk says so.
    pg::Result r = db_.Exec(
        "UPDATE corvane.rows SET state = $3, verified = $4, uid = NULLIF($5, ''), reason = $6, "
        "outcome = $7, line1 = $8, line2 = $9, line3 = $10, desk = $11, lease = NULL, "
        "changed = now() WHERE list_id = $1 AND line = $2 AND (state <> 'written' OR uid = $5) "
        "RETURNING 1",
        {list, line, StateName(row.state), row.verified ? "true" : "false", row.uid, row.reason,
         outcome, row.lines[0], row.lines[1], row.lines[2], me});
    if (!r.ok()) return fail();
    if (r.rows() == 1 &&
        !db_.Exec("WITH RECURSIVE chain (list_id, line) AS (SELECT $1::bigint, $2::integer UNION "
                  "ALL SELECT r.list_id, r.line FROM chain c JOIN corvane.lists l ON l.previous = "
                  "c.list_id JOIN corvane.rows r ON r.list_id = l.id AND r.from_line = c.line) "
                  "UPDATE corvane.rows r SET state = $3, verified = $4, uid = NULLIF($5, ''), "
                  "reason = $6, outcome = $7, line1 = $8, line2 = $9, line3 = $10, lease = NULL, "
                  "changed = now() FROM chain c WHERE r.list_id = c.list_id AND r.line = c.line "
                  "AND r.list_id <> $1 AND r.state = 'writing' AND r.desk = $11 AND r.uid = $5 "
                  "RETURNING pg_notify($12, r.list_id || ' ' || $13)",
                  {list, line, StateName(row.state), row.verified ? "true" : "false", row.uid,
                   row.reason, outcome, row.lines[0], row.lines[1], row.lines[2], me, kChannel,
                   token_})
             .ok())
      return fail();  // a badge of a version since changed is the newer ones' too
    if (r.rows() == 0) {
      pg::Result w = db_.Exec(
          "SELECT coalesce(desk, ''), coalesce(uid, '') FROM corvane.rows "
          "WHERE list_id = $1 AND line = $2",
          {list, line});
      *why = "line " + line + " was written meanwhile at " + w.Get(0, 0) + " on tag " +
             w.Get(0, 1) + (row.uid.empty() ? "" : "; tag " + row.uid + " holds the same badge");
      return false;
    }
  } else if (change == Change::kVoid) {
    if (!Current(why)) return false;
    outcome = "void";
    pg::Result r = db_.Exec(
        "UPDATE corvane.rows SET state = 'waiting', verified = false, uid = NULL, reason = '', "
        "outcome = 'void', desk = $4, lease = NULL, changed = now() "
        "WHERE list_id = $1 AND line = $2 AND state = 'written' AND uid = $3 RETURNING 1",
        {list, line, row.uid, me});
    if (!r.ok()) return fail();
    if (again && r.rows() == 0) return t.Commit() || fail();  // voided before the break
  } else {
    if (!Current(why)) return false;
    // Never over a row written or being written elsewhere.
    pg::Result r = db_.Exec(
        "UPDATE corvane.rows SET state = $3, verified = $4, uid = NULLIF($5, ''), reason = $6, "
        "line1 = $7, line2 = $8, line3 = $9, desk = $10, lease = NULL, changed = now() "
        "WHERE list_id = $1 AND line = $2 AND state <> 'written' "
        "AND NOT (state = 'writing' AND " +
            LeaseEnd(11) + " > now()) RETURNING 1",
        {list, line, StateName(row.state), row.verified ? "true" : "false", row.uid, row.reason,
         row.lines[0], row.lines[1], row.lines[2], me, std::to_string(lease_)});
    if (!r.ok()) return fail();
    stale = r.rows() == 0;
  }
  if (!outcome.empty() &&
      !db_.Exec("INSERT INTO corvane.audit (list_id, reader, uid, line1, line2, line3, outcome, "
                "line, origin, desk) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                {list, reader, row.uid, row.lines[0], row.lines[1], row.lines[2], outcome, line,
                 row.origin, me})
           .ok())
    return fail();
  Notify();
  if (!t.Commit()) return fail();
  if (stale) Changed();
  return true;
}

bool PgStore::Recall(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
                     std::string* why) {
  std::lock_guard<std::mutex> lock(lock_);
  recorded->clear();
  if (!Ready(why)) return false;
  if (RecallOnce(recorded, skipped, why)) return true;
  if (db_.ok()) return false;
  recorded->clear();
  if (!Ready(why)) return false;
  if (RecallOnce(recorded, skipped, why)) return true;
  lost_ = !db_.ok();
  return false;
}

bool PgStore::RecallOnce(std::vector<Recorded>* recorded, std::vector<std::string>* skipped,
                         std::string* why) {
  const std::string list = std::to_string(list_);
  auto fail = [&] {
    *why = "the desk store at " + db_.Where() + " cannot be read: " + db_.Error();
    return false;
  };
  pg::Transaction t(db_);
  // Tags written and voided since still hold their badge: they come first,
  // as written, so the desk knows them; each row's state follows.
  pg::Result voided = db_.Exec(
      "SELECT line, origin, uid, line1, line2, line3 FROM corvane.audit "
      "WHERE list_id = $1 AND outcome = 'void' AND uid <> '' ORDER BY id",
      {list});
  pg::Result rows = db_.Exec(
      "SELECT line, origin, line1, line2, line3, state, verified, coalesce(uid, ''), reason, "
      "coalesce(desk, ''), coalesce(" +
          LeaseEnd(2) +
          " > now(), false), "
          "coalesce(extract(epoch FROM " +
          LeaseEnd(2) +
          " - now()), 0) FROM corvane.rows "
          "WHERE list_id = $1 ORDER BY line",
      {list, std::to_string(lease_)});
  if (!t.ok() || !voided.ok() || !rows.ok()) return fail();
  for (int i = 0; i < voided.rows(); ++i) {
    Recorded r;
    r.line = atoi(voided.Get(i, 0).c_str());
    r.origin = voided.Get(i, 1);
    r.uid = voided.Get(i, 2);
    for (int k = 0; k < 3; ++k) r.lines[k] = voided.Get(i, 3 + k);
    r.state = RowState::kWritten;
    r.written = true;
    recorded->push_back(std::move(r));
  }
  double soonest = 0;
  for (int i = 0; i < rows.rows(); ++i) {
    Recorded r;
    r.line = atoi(rows.Get(i, 0).c_str());
    r.origin = rows.Get(i, 1);
    for (int k = 0; k < 3; ++k) r.lines[k] = rows.Get(i, 2 + k);
    const std::string state = rows.Get(i, 5);
    r.verified = rows.Get(i, 6) == "t";
    r.uid = rows.Get(i, 7);
    r.reason = rows.Get(i, 8);
    const std::string desk = rows.Get(i, 9);
    if (state == "writing") {
      if (rows.Get(i, 10) == "t") {
        // Another desk is writing it: this one leaves it, and looks again
        // when that desk says so or its lease runs out.
        r.state = RowState::kWriting;
        r.reason = desk;
        const double left = atof(rows.Get(i, 11).c_str());
        if (soonest == 0 || left < soonest) soonest = left;
      } else {
        r.claim = true;  // its desk stopped while writing it: written again
      }
    } else if (!StateOf(state, &r.state)) {
      skipped->push_back("line " + rows.Get(i, 0) + " (unknown state \"" + ShowText(state) + "\")");
      continue;
    }
    r.written = r.state == RowState::kWritten;
    recorded->push_back(std::move(r));
  }
  t.Commit();
  if (soonest > 0) {
    std::lock_guard<std::mutex> e(elsewhereLock_);
    leaseEnds_ = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<long long>(soonest * 1000) + 200);
  }
  return true;
}

bool PgStore::Adopt(const std::vector<DeskRow>& rows, std::string* why) {
  for (const DeskRow& r : rows)
    if (!Record("", r, Change::kOutcome, why)) return false;
  return true;
}

bool PgStore::Elsewhere(int line) {
  std::lock_guard<std::mutex> e(elsewhereLock_);
  return elsewhere_.erase(line) > 0;
}

void PgStore::Changed() {
  if (changed_) changed_();
}

void PgStore::Watch(std::function<void()> changed) {
  if (listener_.Joinable() || !changed) return;
  changed_ = std::move(changed);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;  // no live updates; claims still hold
  listener_ = scard::Thread([this] { Listen(); });
}

void PgStore::Listen() {
  using Clock = std::chrono::steady_clock;
  pg::Connection db;
  Clock::time_point retry{};
  int backoff = kRetryMs;
  bool heard = false;  // connected before: a new connection is a return
  while (!quit_) {
    if (!db.ok() && Clock::now() >= retry) {
      std::string why;
      if (!db.Open(conninfo_, &why) || !db.Exec(std::string("LISTEN ") + kChannel).ok()) {
        db.Close();
        retry = Clock::now() + std::chrono::milliseconds(backoff);
        backoff = std::min(backoff * 2, kRetryMaxMs);
      } else {
        backoff = kRetryMs;
        // Back: what was kept back goes in now, before another desk could
        // take a row whose lease ran out meanwhile.
        if (heard) Revive();
        heard = true;
        Changed();  // what was missed while not listening
      }
    }
    int timeout = 1000;
    {
      std::lock_guard<std::mutex> e(elsewhereLock_);
      if (leaseEnds_ != Clock::time_point{}) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(leaseEnds_ - Clock::now());
        if (left.count() <= 0) {
          leaseEnds_ = {};
          timeout = 0;
        } else if (left.count() < timeout) {
          timeout = static_cast<int>(left.count());
        }
      }
    }
    if (!db.ok()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(retry - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 1, timeout));
    }
    if (timeout == 0) {
      Changed();  // a lease ran out: its row is offered again
      continue;
    }
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {db.ok() ? db.Socket() : -1, POLLIN, 0}};
    const int woke = poll(fds, 2, timeout);
    // The store lost while this connection lasted (or came back first) is
    // tried again each second until it is back, and the desk then told.
    if (woke == 0 && db.ok() && Revive()) Changed();
    if (woke <= 0 || !(fds[1].revents & POLLIN)) continue;
    std::vector<pg::Notice> notices;
    if (!db.Take(&notices)) {
      // The server went away: the desk hears it now, not at its next tag.
      db.Close();
      Changed();
      continue;
    }
    const std::string mine = std::to_string(list_) + " ";
    bool other = false;
    for (const pg::Notice& n : notices)
      if (n.payload.rfind(mine, 0) == 0 && n.payload != mine + token_) other = true;
    if (other) Changed();
  }
}

std::unique_ptr<DeskStore> OpenSharedStore(const std::string& uri, const DeskOptions& options,
                                           std::string*) {
  return std::make_unique<PgStore>(uri, options);
}

std::function<std::unique_ptr<DeskStore>(const std::string& where)> StoreFor(
    const DeskOptions& options) {
  return [options](const std::string& where) -> std::unique_ptr<DeskStore> {
    if (options.store.empty()) return std::make_unique<FileStore>(where);
    return std::make_unique<PgStore>(options.store, options);
  };
}

}  // namespace desk
