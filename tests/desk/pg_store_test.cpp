// The badge desk's store on PostgreSQL, against a private cluster each test
// starts: the schema and its refusal of a newer one, the constraints that
// hold even when code misbehaves, desks sharing a list, the lease of a desk
// that stopped, a reopen, and a wrong password never shown.
#include "desk/pg_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "desk/desk_controller.h"
#include "desk/journal.h"
#include "tests/desk/desk_fakes.h"
#include "tests/desk/pg_cluster.h"

namespace {

using namespace desk_test;
using S = desk::RowState;
using D = desk::DeskStatus;

const std::string kPcd0 = "Virtual PCD 00 00", kPcd1 = "Virtual PCD 00 01";

// A desk is named by its reader and its machine.
std::string DeskOn(const std::string& reader) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return reader + " on " + host;
}

// Lines 2 to 6; line 5 cannot be written (the comma).
const char kList[] =
    "First,Last,Role\n"
    "Zoe,Lodz,Staff\n"
    "Lee,Kim,Crew\n"
    "Bo,Ode,Guest\n"
    "Al,\"Kim, Jr\",Crew\n"
    "Ida,Moe,Press\n";

// One desk: a controller on a fake source and view, its own front thread.
struct Desk {
  PostQueue queue;
  Sources sources;
  FakeView view;
  std::unique_ptr<DeskController> controller;

  // `lease`: the seconds of its claims, 0 for the store's own.
  void Open(const DeskOptions& o, const std::string& reader, int lease = 0) {
    DeskController::Parts p;
    p.post = queue.Poster();
    p.source = sources.Maker();
    p.readers = [reader](std::vector<std::string>* names, std::string*) {
      *names = {kPcd0, kPcd1};
      if (reader != "0" && reader != "1") names->push_back(reader);
      return true;
    };
    p.store = StoreFor(o);
    if (lease)
      p.store = [o, lease](const std::string&) -> std::unique_ptr<DeskStore> {
        auto s = std::make_unique<PgStore>(o.store, o);
        s->SetLease(lease);
        return s;
      };
    controller = std::make_unique<DeskController>(view, std::move(p));
    DeskOptions mine = o;
    mine.reader = reader;
    std::string why;
    ASSERT_TRUE(controller->Open(mine, &why)) << why;
    ASSERT_TRUE(queue.RunUntil([&] { return !controller->Listing(); }));
  }
  int Armed() const { return sources.live && sources.live->job ? sources.live->job->row : -1; }
  // What the desk's runner does with a new tag: the claim, then the badge
  // (unless `killed`: the desk stops between the two).
  void Lay(const std::string& uid, badge::Outcome out = Written(), bool killed = false) {
    ASSERT_NE(Armed(), -1) << view.Says();
    TagJob job = *sources.live->job;
    sources.live->job.reset();
    std::string why;
    if (!job.claim(uid, &why)) {
      sources.live->sink({.kind = TagEvent::kUnclaimed, .row = job.row, .uid = uid, .why = why});
    } else if (!killed) {
      sources.live->sink({.kind = TagEvent::kWriting, .row = job.row, .uid = uid});
      sources.live->sink({.kind = TagEvent::kDone, .row = job.row, .uid = uid, .outcome = out});
    }
    queue.RunAll();
  }
  // The badge of a tag claimed before (Lay with `killed`) comes to its end.
  void Finish(int row, const std::string& uid, badge::Outcome out = Written()) {
    sources.live->sink({.kind = TagEvent::kWriting, .row = row, .uid = uid});
    sources.live->sink({.kind = TagEvent::kDone, .row = row, .uid = uid, .outcome = out});
    queue.RunAll();
  }
  std::vector<S> States() const {
    std::vector<S> s;
    for (const auto& r : controller->model().rows()) s.push_back(r.state);
    return s;
  }
  const DeskRow& Row(int i) const { return controller->model().rows()[i]; }
};

class PgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(cluster.Start(&why)) << why;
    list = cluster.Dir() + "/attendees.csv";
    std::ofstream(list, std::ios::binary) << kList;
    options.list = list;
    options.read.header = true;
    options.store = cluster.Uri();
  }
  std::unique_ptr<PgStore> Store(const std::string& uri = "") {
    DeskOptions o = options;
    if (!uri.empty()) o.store = uri;
    auto s = std::make_unique<PgStore>(o.store, o);
    std::string holder;
    EXPECT_TRUE(s->Take(&holder));
    return s;
  }
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    desk::pg::Connection db = cluster.Admin();
    desk::pg::Result r = db.Exec(sql, params);
    EXPECT_TRUE(r.ok()) << sql << ": " << db.Error();
    return r.Get(0, 0);
  }
  static DeskRow RowAt(int line, const std::string& first) {
    DeskRow r;
    r.line = line;
    r.fields = {first, "X", "Y"};
    r.origin = RowOrigin(r.fields);
    r.lines[0] = first;
    return r;
  }

  PgCluster cluster;
  std::string list;
  DeskOptions options;
};

TEST_F(PgStoreTest, TheSchemaIsMadeOnceAndANewerOneIsRefused) {
  auto first = Store();
  std::vector<Recorded> rec;
  std::vector<std::string> skipped;
  std::string why;
  ASSERT_TRUE(first->Recall(&rec, &skipped, &why)) << why;
  // Each row of the list, as the list has it, waiting.
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_EQ(rec[0].line, 2);
  EXPECT_EQ(rec[0].lines[0], "Zoe");
  EXPECT_EQ(rec[3].state, S::kCannot);
  EXPECT_EQ(One("SELECT string_agg(version::text, ',' ORDER BY version) FROM "
                "corvane.schema_version"),
            "1,2");
  // A second desk joins the same list: no second import, no second version.
  auto second = Store();
  EXPECT_EQ(second->ListId(), first->ListId());
  EXPECT_EQ(One("SELECT count(*) FROM corvane.rows"), "5");
  EXPECT_EQ(One("SELECT count(*) FROM corvane.schema_version"), "2");

  // A later Corvane moved the schema on: this one touches nothing.
  One("INSERT INTO corvane.schema_version VALUES (3) RETURNING version");
  auto later = Store();
  const std::string refusal = "the desk store at " + cluster.Uri() +
                              " has schema version 3, newer than this Corvane knows (2); use "
                              "the newer Corvane that wrote it";
  EXPECT_FALSE(later->Recall(&rec, &skipped, &why));
  EXPECT_EQ(why, refusal);
  why.clear();
  EXPECT_FALSE(later->Claim(kPcd0, RowAt(2, "Zoe"), "04A1", &why));
  EXPECT_EQ(why, refusal);
  EXPECT_FALSE(later->Elsewhere(2));  // a fault, not another desk's row

  // A desk on it says so and asks for no tag.
  Desk desk;
  desk.Open(options, "");
  EXPECT_EQ(desk.view.statuses.front().code, D::kLogUnreadable);
  EXPECT_EQ(desk.view.statuses.front().reason, refusal);
  EXPECT_EQ(desk.view.Last().code, D::kStoreDown);
  EXPECT_EQ(desk.view.Says(), "No tag is written: the desk cannot keep what it writes (" + refusal +
                                  "). Fix that, then press Enter.");
  EXPECT_EQ(desk.Armed(), -1);
  // Enter tries again, and the tag is still refused.
  desk.controller->WriteNow();
  desk.Lay("04A1");
  EXPECT_EQ(desk.view.Last().code, D::kStoreDown);
  EXPECT_EQ(desk.Armed(), -1);
  EXPECT_EQ(One("SELECT count(*) FROM corvane.rows WHERE state <> 'waiting' AND line <> 5"), "0");
}

TEST_F(PgStoreTest, TheSchemaHoldsOneTagPerRowAndKeepsTheAuditWhole) {
  auto store = Store();
  std::string why;
  DeskRow zoe = RowAt(2, "Zoe");
  ASSERT_TRUE(store->Claim(kPcd0, zoe, "04A1", &why)) << why;
  zoe.state = S::kWritten;
  zoe.uid = "04A1";
  ASSERT_TRUE(store->Record(kPcd0, zoe, DeskStore::Change::kOutcome, &why)) << why;
  const std::string list = std::to_string(store->ListId());

  // Code that misbehaves, straight at the tables.
  struct Case {
    const char* sql;
    const char* state;  // the SQLSTATE it must fail with
  } cases[] = {
      // A second written row on the same tag.
      {"UPDATE corvane.rows SET state = 'written', uid = '04A1' WHERE list_id = $1 AND line = 3",
       "23505"},
      // A row being written onto a tag that holds one.
      {"UPDATE corvane.rows SET state = 'writing', uid = '04A1', desk = 'x', lease = now() "
       "WHERE list_id = $1 AND line = 4",
       "23505"},
      // A written row without its tag.
      {"UPDATE corvane.rows SET state = 'written', uid = NULL WHERE list_id = $1 AND line = 3",
       "23514"},
      // A row being written that no lease frees.
      {"UPDATE corvane.rows SET state = 'writing', uid = '04B2' WHERE list_id = $1 AND line = 3",
       "23514"},
      // The audit is appended to, never changed or emptied.
      {"UPDATE corvane.audit SET outcome = 'failed' WHERE list_id = $1", "P0001"},
      {"DELETE FROM corvane.audit WHERE list_id = $1", "P0001"},
  };
  desk::pg::Connection db = cluster.Admin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    desk::pg::Result r = db.Exec(c.sql, {list});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.State(), c.state) << db.Error();
  }
  EXPECT_FALSE(db.Exec("TRUNCATE corvane.audit").ok());
  EXPECT_EQ(One("SELECT count(*) FROM corvane.audit"), "1");

  // The store's own claim of that tag for another row is refused as
  // another desk's: this desk had not heard of it.
  EXPECT_FALSE(store->Claim(kPcd1, RowAt(3, "Lee"), "04A1", &why));
  EXPECT_TRUE(store->Elsewhere(3));
  EXPECT_EQ(why, "tag 04A1 holds another badge of the list (line 2, at " + DeskOn(kPcd0) + ")");
  // And a written row is never claimed again.
  EXPECT_FALSE(store->Claim(kPcd1, RowAt(2, "Zoe"), "04C3", &why));
  EXPECT_TRUE(store->Elsewhere(2));
  EXPECT_EQ(why, "line 2 is written already, at " + DeskOn(kPcd0) + " on tag 04A1");
}

// Four desks race over every row of a longer list: each row is written
// once, each tag holds one row.
TEST_F(PgStoreTest, RacingDesksWriteEachRowOnceAndEachTagOnce) {
  std::string text = "First,Last,Role\n";
  const int kRows = 60;
  for (int i = 0; i < kRows; ++i) text += "N" + std::to_string(i) + ",L,R\n";
  std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
  std::vector<std::unique_ptr<PgStore>> stores;
  for (int d = 0; d < 4; ++d) stores.push_back(Store());
  std::atomic<int> written{0}, faults{0};
  std::vector<std::thread> desks;
  for (int d = 0; d < 4; ++d)
    desks.emplace_back([&, d] {
      const std::string reader = "reader " + std::to_string(d);
      int tag = 0;
      // Each desk walks the list from its own place, as desks do.
      for (int k = 0; k < kRows; ++k) {
        const int i = (k + d * kRows / 4) % kRows;
        DeskRow r;
        r.line = i + 2;
        r.fields = {"N" + std::to_string(i), "L", "R"};
        r.origin = RowOrigin(r.fields);
        r.lines[0] = r.fields[0];
        const std::string uid = "D" + std::to_string(d) + "T" + std::to_string(tag);
        std::string why;
        if (!stores[d]->Claim(reader, r, uid, &why)) {
          if (!stores[d]->Elsewhere(r.line)) ++faults;
          continue;
        }
        ++tag;
        r.state = S::kWritten;
        r.uid = uid;
        if (stores[d]->Record(reader, r, DeskStore::Change::kOutcome, &why))
          ++written;
        else
          ++faults;
      }
    });
  for (auto& t : desks) t.join();
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(written, kRows);
  EXPECT_EQ(One("SELECT count(*) FROM corvane.rows WHERE state = 'written'"),
            std::to_string(kRows));
  EXPECT_EQ(One("SELECT count(DISTINCT uid) FROM corvane.audit WHERE outcome LIKE 'written%'"),
            std::to_string(kRows));
  EXPECT_EQ(One("SELECT count(*) FROM corvane.audit"), std::to_string(kRows));
}

// Two desks on one list, as at an event: a row one desk took is never
// written by the other, which moves on to the next; each hears of the
// other's badges.
TEST_F(PgStoreTest, TwoDesksShareOneList) {
  Desk a, b;
  a.Open(options, "0");
  b.Open(options, "1");
  ASSERT_EQ(a.Armed(), 0);
  ASSERT_EQ(b.Armed(), 0);
  a.Lay("04A1");
  EXPECT_EQ(a.view.Last().code, D::kBadge);
  // B had not heard yet: its claim of line 2 is refused, and the tag lying
  // there gets line 3 at once.
  b.Lay("04B1");
  EXPECT_EQ(b.view.Last().code, D::kElsewhere);
  EXPECT_EQ(b.view.Says(), "Another desk has it: line 2 is written already, at " + DeskOn(kPcd0) +
                               " on tag 04A1. Line 3 (Lee  \xC2\xB7  Kim  \xC2\xB7  Crew) goes "
                               "onto the tag lying there.");
  EXPECT_EQ(b.Row(0).state, S::kWritten);
  EXPECT_EQ(b.Row(0).uid, "04A1");
  ASSERT_EQ(b.Armed(), 1);
  EXPECT_TRUE(b.sources.live->job->now);
  b.Lay("04B1");
  EXPECT_EQ(b.Row(1).state, S::kWritten);
  EXPECT_EQ(b.Armed(), 2);
  // A hears of it without a tag: its next badge is line 4.
  ASSERT_TRUE(a.queue.RunUntil([&] { return a.Row(1).state == S::kWritten; })) << a.view.Says();
  EXPECT_EQ(a.Row(1).uid, "04B1");
  EXPECT_EQ(a.Armed(), 2);
  EXPECT_EQ(a.view.rows[1].state, S::kWritten);
  // A row one desk is writing is left to it by the other.
  a.Lay("04A2", Written(), /*killed=*/true);
  ASSERT_TRUE(b.queue.RunUntil([&] { return b.Row(2).state == S::kWriting; }));
  EXPECT_EQ(b.Row(2).reason, DeskOn(kPcd0));
  EXPECT_EQ(b.Armed(), 4);
  // Neither skipped nor waiting there: being written, and counted so.
  const desk::DeskCounts counts = b.controller->model().Counts();
  EXPECT_EQ(counts.skipped, 0);
  EXPECT_EQ(counts.writing, 1);
  EXPECT_EQ(counts.waiting, 1);
  EXPECT_EQ(b.view.rows[2].stateText, "being written at " + DeskOn(kPcd0));
  EXPECT_FALSE(b.view.rows[2].editable);
  EXPECT_EQ(b.view.progress.counts.writing, 1);
  // Nor can it be taken, checked in or edited there.
  b.controller->SelectRow(2);
  b.controller->CheckIn();
  b.controller->TakeRow(2);
  std::string edit[3] = {"Bob", "Ode", "Guest"};
  b.controller->EditRow(2, edit);
  EXPECT_EQ(b.Row(2).state, S::kWriting);
  EXPECT_EQ(b.Row(2).lines[0], "Bo");
  EXPECT_EQ(b.Armed(), 4);
  b.Lay("04B2");
  EXPECT_EQ(b.Row(4).state, S::kWritten);
  EXPECT_EQ(One("SELECT string_agg(line || ':' || state || ':' || coalesce(uid, ''), ' ' ORDER "
                "BY line) FROM corvane.rows"),
            "2:written:04A1 3:written:04B1 4:writing:04A2 5:cannot: 6:written:04B2");
}

// A desk stopped between its claim and the badge's outcome: the row is
// left to it for the lease, then offered again, first.
TEST_F(PgStoreTest, ARowLeftWritingIsOfferedAgainAfterTheLease) {
  {
    Desk a;
    a.Open(options, "0");
    a.Lay("04A1", Written(), /*killed=*/true);
  }
  Desk b;
  b.Open(options, "1");
  EXPECT_EQ(b.Row(0).state, S::kWriting);
  EXPECT_EQ(b.Armed(), 1);
  // The lease runs out a second from now (30 s otherwise); another desk's
  // change makes B look again, and it then waits for the lease's end.
  One("UPDATE corvane.rows SET lease = now() + interval '1 second' WHERE line = 2 RETURNING 1");
  One("SELECT pg_notify('corvane', id || ' another') FROM corvane.lists");
  ASSERT_TRUE(b.queue.RunUntil([&] { return b.Row(0).state == S::kFailed; }, 10000))
      << b.view.Says();
  EXPECT_EQ(b.Row(0).reason, "the desk stopped while writing it onto tag 04A1");
  ASSERT_EQ(b.Armed(), 0);
  b.Lay("04B1");
  EXPECT_EQ(b.Row(0).state, S::kWritten);
  EXPECT_EQ(One("SELECT desk || ' ' || uid FROM corvane.rows WHERE line = 2"),
            DeskOn(kPcd1) + " 04B1");
}

// The server stopped mid-run: each desk says so at once and nothing is
// claimed; a badge that ends meanwhile is kept back. Once the server is
// back the desks go on by themselves and every badge is kept once.
TEST_F(PgStoreTest, DesksGoOnByThemselvesWhenTheServerComesBack) {
  Desk a, b;
  a.Open(options, "0");
  b.Open(options, "1", /*lease=*/1);
  std::unique_ptr<PgStore> other = Store();
  a.Lay("04A1");
  ASSERT_TRUE(b.queue.RunUntil([&] { return b.Row(0).state == S::kWritten; })) << b.view.Says();
  ASSERT_EQ(b.Armed(), 1);
  b.Lay("04B1", Written(), /*killed=*/true);  // line 3's tag is being written
  ASSERT_TRUE(cluster.Pause());
  ASSERT_TRUE(a.queue.RunUntil([&] { return a.view.Last().code == D::kStoreLost; }))
      << a.view.Says();
  EXPECT_EQ(a.Armed(), -1);
  const std::string says = a.view.Says();
  EXPECT_EQ(says.rfind("The desk store cannot be reached (the desk store ", 0), 0) << says;
  EXPECT_NE(says.find("No tag is written until it is back. The desk goes on by itself."),
            std::string::npos)
      << says;
  b.Finish(1, "04B1");
  EXPECT_EQ(b.view.Last().code, D::kStoreLost) << b.view.Says();
  EXPECT_NE(b.view.Says().find("line 3's badge is kept here until then"), std::string::npos);
  EXPECT_EQ(b.Row(1).state, S::kWritten);
  EXPECT_EQ(b.Armed(), -1);
  // No claim goes through while the server is away.
  std::string why;
  EXPECT_FALSE(other->Claim("2", RowAt(4, "Bo"), "04C1", &why));
  EXPECT_TRUE(other->Lost());
  EXPECT_FALSE(other->Elsewhere(4));

  // B's lease has run out meanwhile, but a restarted server gives B the
  // time to come back: its row is not another desk's yet.
  usleep(1200 * 1000);
  ASSERT_TRUE(cluster.Resume());
  EXPECT_FALSE(other->Claim("2", RowAt(3, "Lee"), "04C3", &why));
  EXPECT_TRUE(other->Elsewhere(3)) << why;
  for (Desk* d : {&a, &b}) {
    ASSERT_TRUE(d->queue.RunUntil([&] { return d->view.Last().code == D::kStoreBack; }, 20000))
        << d->view.Says();
    EXPECT_EQ(d->view.Says(),
              "The desk store is back; every badge is kept. Line 4 (Bo  \xC2\xB7  Ode  \xC2\xB7  "
              "Guest) goes onto the next tag.");
    EXPECT_EQ(d->Armed(), 2);
  }
  // A hears of B's badge kept once B was back.
  EXPECT_TRUE(a.queue.RunUntil([&] { return a.Row(1).state == S::kWritten; })) << a.view.Says();
  a.Lay("04A2");
  EXPECT_EQ(a.Row(2).state, S::kWritten) << a.view.Says();
  EXPECT_EQ(One("SELECT string_agg(line || ':' || state || ':' || coalesce(uid, ''), ' ' ORDER "
                "BY line) FROM corvane.rows"),
            "2:written:04A1 3:written:04B1 4:written:04A2 5:cannot: 6:waiting:");
  EXPECT_EQ(One("SELECT string_agg(line || ':' || uid, ' ' ORDER BY line) FROM corvane.audit"),
            "2:04A1 3:04B1 4:04A2");
  // The other store goes on too, at its next call.
  EXPECT_TRUE(other->Claim("2", RowAt(6, "Ida"), "04C1", &why)) << why;
  EXPECT_FALSE(other->Lost());
}

// A connection cut by the server between two calls (an administrator, a
// restart while the desk waited): the next call is made again on a new one
// and goes through, once.
TEST_F(PgStoreTest, ACutConnectionIsMadeAgainAtTheNextCall) {
  std::unique_ptr<PgStore> store = Store();
  // Waits until the connections are gone, so the next call finds them cut.
  auto cut = [&] {
    One("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
        "WHERE datname = 'corvane' AND pid <> pg_backend_pid() AND backend_type = 'client "
        "backend'");
  };
  DeskRow r = RowAt(2, "Zoe");
  std::string why;
  cut();
  ASSERT_TRUE(store->Claim("0", r, "04A1", &why)) << why;
  r.state = S::kWritten;
  r.uid = "04A1";
  cut();
  ASSERT_TRUE(store->Record("0", r, DeskStore::Change::kOutcome, &why)) << why;
  EXPECT_FALSE(store->Lost());
  cut();
  std::vector<Recorded> rec;
  std::vector<std::string> skipped;
  ASSERT_TRUE(store->Recall(&rec, &skipped, &why)) << why;
  EXPECT_EQ(One("SELECT state || ':' || uid FROM corvane.rows WHERE line = 2"), "written:04A1");
  EXPECT_EQ(One("SELECT count(*) FROM corvane.audit"), "1");
}

// Four desks over 200 rows, a tag on each at once, one desk gone between
// a claim and its badge, the server restarted once: every row is written
// once on a tag of its own, and the audit says the same.
TEST_F(PgStoreTest, FourDesksOutlastALostDeskAndARestart) {
  const int kRows = 200, kDesks = 4;
  std::string text = "First,Last,Role\n";
  for (int i = 0; i < kRows; ++i) text += "N" + std::to_string(i) + ",L,R\n";
  std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
  std::vector<std::unique_ptr<Desk>> desks;
  for (int d = 0; d < kDesks; ++d) {
    desks.push_back(std::make_unique<Desk>());
    desks.back()->Open(options, "reader " + std::to_string(d), /*lease=*/5);
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> fronts;
  for (int d = 0; d < kDesks; ++d)
    fronts.emplace_back([&, d] {
      Desk& desk = *desks[d];
      for (int n = 0; !done; ++n) {
        if (!desk.queue.RunUntil([&] { return desk.Armed() != -1 || done; }, 200)) continue;
        if (done) break;
        const std::string uid = "D" + std::to_string(d) + "T" + std::to_string(n);
        // The last desk goes away with a tag on it, its row claimed.
        if (d == kDesks - 1 && n == 20) {
          desk.Lay(uid, Written(), /*killed=*/true);
          return;
        }
        desk.Lay(uid);
      }
    });
  auto written = [&] {
    desk::pg::Connection db = cluster.Admin();
    desk::pg::Result r = db.Exec("SELECT count(*) FROM corvane.rows WHERE state = 'written'");
    return r.ok() ? atoi(r.Get(0, 0).c_str()) : -1;
  };
  // The server goes away once, a third of the way through.
  while (written() < kRows / 3) usleep(50 * 1000);
  ASSERT_TRUE(cluster.Pause());
  usleep(300 * 1000);
  ASSERT_TRUE(cluster.Resume());
  for (int k = 0; k < 1200 && written() < kRows; ++k) usleep(100 * 1000);
  done = true;
  for (auto& t : fronts) t.join();
  desks[kDesks - 1].reset();  // the lost desk: gone, its row left being written

  EXPECT_EQ(written(), kRows);
  EXPECT_EQ(One("SELECT count(DISTINCT uid) FROM corvane.rows WHERE state = 'written'"),
            std::to_string(kRows));
  // One audit entry per row, the row's own tag, nothing else.
  EXPECT_EQ(One("SELECT count(*) FROM corvane.audit"), std::to_string(kRows));
  EXPECT_EQ(One("SELECT count(*) FROM corvane.audit a JOIN corvane.rows r ON r.list_id = "
                "a.list_id AND r.line = a.line AND r.uid = a.uid AND a.outcome LIKE 'written%'"),
            std::to_string(kRows));
  EXPECT_EQ(One("SELECT count(DISTINCT line) FROM corvane.audit"), std::to_string(kRows));
  EXPECT_EQ(One("SELECT count(*) FROM corvane.rows WHERE uid LIKE 'D3T20'"), "0");
  // Every desk left saw each row written.
  for (int d = 0; d + 1 < kDesks; ++d) {
    Desk& desk = *desks[d];
    EXPECT_TRUE(desk.queue.RunUntil(
        [&] {
          for (const auto& r : desk.controller->model().rows())
            if (r.state != S::kWritten) return false;
          return true;
        },
        20000))
        << desk.view.Says();
  }
}

// A list file changed while desks work on it is a new version of the same
// list: each row is found again by its content, else by its line, and
// keeps what was done with it; a row on a tag keeps its tag and lines. A
// badge the old version's desk finishes is the new version's too, and that
// desk claims nothing more until it opens the list again.
TEST_F(PgStoreTest, AChangedFileIsANewVersionOfTheSameList) {
  Desk a;
  a.Open(options, "0");
  a.Lay("04A1");         // line 2, Zoe
  a.controller->Skip();  // line 3, Lee
  ASSERT_EQ(a.Armed(), 2);
  a.Lay("04A2", Written(), /*killed=*/true);  // line 4, Bo: being written
  const long long v1 = std::stoll(One("SELECT max(id) FROM corvane.lists"));

  // Zoe's cells corrected in place, a newcomer above Lee, Al gone.
  std::ofstream(list, std::ios::binary | std::ios::trunc) << "First,Last,Role\n"
                                                             "Zoey,Lodz,Staff\n"
                                                             "New,Comer,Guest\n"
                                                             "Lee,Kim,Crew\n"
                                                             "Bo,Ode,Guest\n"
                                                             "Ida,Moe,Press\n";
  Desk b;
  b.Open(options, "1");
  EXPECT_EQ(b.States(),
            (std::vector<S>{S::kWritten, S::kWaiting, S::kSkipped, S::kWriting, S::kWaiting}));
  // The tag holds Zoe's badge as written.
  EXPECT_EQ(b.Row(0).uid, "04A1");
  EXPECT_EQ(b.Row(0).lines[0], "Zoe");
  EXPECT_EQ(b.Row(3).reason, DeskOn(kPcd0));
  EXPECT_EQ(b.Armed(), 1);
  EXPECT_EQ(One("SELECT count(*) FROM corvane.lists"), "2");
  EXPECT_EQ(One("SELECT previous || ' ' || (SELECT next FROM corvane.lists WHERE id = $1) FROM "
                "corvane.lists WHERE next IS NULL",
                {std::to_string(v1)}),
            std::to_string(v1) + " " + std::to_string(v1 + 1));

  // A's badge of Bo ends: kept in both versions, and B hears of it.
  a.Finish(2, "04A2");
  EXPECT_EQ(a.Row(2).state, S::kWritten) << a.view.Says();
  ASSERT_TRUE(b.queue.RunUntil([&] { return b.Row(3).state == S::kWritten; })) << b.view.Says();
  EXPECT_EQ(b.Row(3).uid, "04A2");
  // A claims nothing more on the old version, and says why.
  ASSERT_EQ(a.Armed(), 4);
  a.Lay("04A3");
  EXPECT_EQ(a.view.Last().code, D::kStoreDown);
  EXPECT_NE(a.view.Says().find("the list attendees.csv was changed and its new version opened at "
                               "another desk; open the list again here"),
            std::string::npos)
      << a.view.Says();
  b.Lay("04B1");
  EXPECT_EQ(b.Row(1).state, S::kWritten);
  EXPECT_EQ(One("SELECT string_agg(line || ':' || state || ':' || coalesce(uid, '') || ':' || "
                "line1, ' ' ORDER BY line) FROM corvane.rows WHERE list_id = $1",
                {std::to_string(v1 + 1)}),
            "2:written:04A1:Zoe 3:written:04B1:New 4:skipped::Lee 5:written:04A2:Bo "
            "6:waiting::Ida");

  // The first content again: a newer version still, that knows every tag.
  std::ofstream(list, std::ios::binary | std::ios::trunc) << kList;
  auto again = Store();
  EXPECT_EQ(again->ListId(), v1 + 2);
  EXPECT_EQ(One("SELECT string_agg(line || ':' || state || ':' || coalesce(uid, ''), ' ' ORDER "
                "BY line) FROM corvane.rows WHERE list_id = $1",
                {std::to_string(v1 + 2)}),
            "2:written:04A1 3:skipped: 4:written:04A2 5:cannot: 6:waiting:");
}

// With a key column, a row is its key's in every version, wherever it
// stands and whatever else changed in it.
TEST_F(PgStoreTest, AKeyColumnFindsRowsInANewVersion) {
  options.id = "Last";
  std::string why;
  {
    auto first = Store();
    DeskRow lee = RowAt(3, "Lee");
    lee.origin = RowOrigin({"id", "Kim"});
    ASSERT_TRUE(first->Claim(kPcd0, lee, "04A1", &why)) << why;
    lee.state = S::kWritten;
    lee.uid = "04A1";
    ASSERT_TRUE(first->Record(kPcd0, lee, DeskStore::Change::kOutcome, &why)) << why;
  }
  std::ofstream(list, std::ios::binary | std::ios::trunc) << "First,Last,Role\n"
                                                             "Ida,Moe,Press\n"
                                                             "Leo,Kim,Crew\n"
                                                             "Zoe,Lodz,Staff\n";
  auto second = Store();
  std::vector<Recorded> rec;
  std::vector<std::string> skipped;
  ASSERT_TRUE(second->Recall(&rec, &skipped, &why)) << why;
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[1].line, 3);
  EXPECT_EQ(rec[1].state, S::kWritten);
  EXPECT_EQ(rec[1].uid, "04A1");
  EXPECT_EQ(rec[0].state, S::kWaiting);
  EXPECT_EQ(rec[2].state, S::kWaiting);
}

// A desk opened while the server is down says so, asks for no tag, and
// goes on by itself once the server is there.
TEST_F(PgStoreTest, ADeskOpenedWhileTheServerIsDownGoesOnWhenItIsBack) {
  ASSERT_TRUE(cluster.Pause());
  Desk a;
  a.Open(options, "0");
  EXPECT_EQ(a.view.Last().code, D::kStoreLost) << a.view.Says();
  EXPECT_EQ(a.view.Says().rfind("The desk store cannot be reached (the desk store ", 0), 0)
      << a.view.Says();
  EXPECT_EQ(a.Armed(), -1);
  a.queue.RunFor(600);
  EXPECT_EQ(a.Armed(), -1);
  ASSERT_TRUE(cluster.Resume());
  ASSERT_TRUE(a.queue.RunUntil([&] { return a.view.Last().code == D::kStoreBack; }, 20000))
      << a.view.Says();
  EXPECT_EQ(a.Armed(), 0);
  a.Lay("04A1");
  EXPECT_EQ(a.Row(0).state, S::kWritten) << a.view.Says();
  EXPECT_EQ(One("SELECT state || ':' || uid FROM corvane.rows WHERE line = 2"), "written:04A1");
}

// Closed and opened again, a desk finds each row as it left it: written,
// skipped, edited, and the tag of a voided badge still known.
TEST_F(PgStoreTest, AReopenRestoresTheRows) {
  std::vector<S> states;
  std::string lines[3] = {"Idalia", "Moe", "Press"};
  {
    Desk a;
    a.Open(options, "0");
    a.Lay("04A1");
    a.Lay("04A2");
    a.controller->SelectRow(1);
    a.controller->Void();
    a.controller->Skip();  // line 4, the current one
    a.controller->EditRow(4, lines);
    a.controller->SelectRow(4);
    a.controller->CheckIn();
    EXPECT_EQ(a.view.Last().code, D::kCheckedIn) << a.view.Says();
    states = a.States();
    ASSERT_EQ(states,
              (std::vector<S>{S::kWritten, S::kWaiting, S::kSkipped, S::kCannot, S::kCheckedIn}));
  }
  Desk a;
  a.Open(options, "0");
  EXPECT_EQ(a.States(), states);
  EXPECT_EQ(a.Row(0).uid, "04A1");
  EXPECT_EQ(a.Row(4).lines[0], "Idalia");
  EXPECT_EQ(a.controller->model().WrittenUids(), (std::set<std::string>{"04A1", "04A2"}));
  EXPECT_EQ(a.Row(1).uid, "");
  EXPECT_EQ(a.Armed(), 1);
  EXPECT_EQ(One("SELECT string_agg(outcome, '|' ORDER BY id) FROM corvane.audit"),
            "written and verified|written and verified|void");
}

// A wrong password, from wherever libpq took it, or a server not there:
// one sentence, no password in it, and no tag written.
TEST_F(PgStoreTest, AStoreNotReachedIsOneSentenceWithThePasswordMasked) {
  const std::string pgpass = cluster.Dir() + "/pgpass";
  std::ofstream(pgpass) << "*:*:*:" << PgCluster::kUser << ":Wr0ng-file-pw\n";
  chmod(pgpass.c_str(), 0600);
  const std::string base = "postgresql://" + std::string(PgCluster::kUser);
  const std::string host = "@/corvane?host=" + cluster.Socket();
  const std::string refused = "password authentication failed for user \"tester\"";
  // A refusal waits for the user; a server not there is tried again.
  struct Case {
    std::string uri, env, file, secret, says;
    D code = D::kStoreDown;
  } cases[] = {
      {base + ":Wr0ng-uri-pw" + host, "", "", "Wr0ng-uri-pw", refused},
      {"host=" + cluster.Socket() + " dbname=corvane user=tester password=Wr0ng-kv-pw", "", "",
       "Wr0ng-kv-pw", refused},
      {base + host, "Wr0ng-env-pw", "", "Wr0ng-env-pw", refused},
      {base + host, "", pgpass, "Wr0ng-file-pw", refused},
      {base + ":Wr0ng-uri-pw@/corvane?host=" + cluster.Dir() + "/gone", "", "", "Wr0ng-uri-pw",
       "No such file or directory (is the server running and taking connections there?)",
       D::kStoreLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says + " / " + c.secret);
    if (!c.env.empty()) setenv("PGPASSWORD", c.env.c_str(), 1);
    if (!c.file.empty()) setenv("PGPASSFILE", c.file.c_str(), 1);
    auto store = Store(c.uri);
    std::vector<Recorded> rec;
    std::vector<std::string> skipped;
    std::string why;
    EXPECT_FALSE(store->Recall(&rec, &skipped, &why));
    EXPECT_NE(why.find(" cannot be reached: " + c.says), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_EQ(why.find(c.secret), std::string::npos) << why;
    EXPECT_EQ(store->Where().find(c.secret), std::string::npos) << store->Where();
    // A desk on it: every word it says, and no tag written.
    DeskOptions o = options;
    o.store = c.uri;
    Desk desk;
    desk.Open(o, "");
    EXPECT_EQ(desk.view.Last().code, c.code) << desk.view.Says();
    EXPECT_EQ(desk.Armed(), -1);
    EXPECT_EQ(store->Lost(), c.code == D::kStoreLost);
    for (const Status& s : desk.view.statuses)
      EXPECT_EQ(StatusText(s).find(c.secret), std::string::npos) << StatusText(s);
    // The desk names the store it keeps the badges in, not a log file.
    EXPECT_EQ(desk.view.store, "Store: " + store->Where());
    EXPECT_EQ(desk.view.store.find(c.secret), std::string::npos);
    unsetenv("PGPASSWORD");
    unsetenv("PGPASSFILE");
  }
  // None of them came as far as the tables.
  EXPECT_EQ(One("SELECT to_regclass('corvane.rows') IS NULL"), "t");
}

// The desk's options: --store, else CORVANE_STORE, else the files.
TEST(DeskStoreOption, StoreComesFromTheLineOrTheEnvironment) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    std::string store;
  } cases[] = {
      {{"--batch", "a.csv"}, nullptr, ""},
      {{"--batch", "a.csv"}, "postgresql://desk@db/event", "postgresql://desk@db/event"},
      {{"--batch", "a.csv", "--store", "postgresql:///x"}, "postgresql://e/e", "postgresql:///x"},
      {{"--store=host=/run/pg dbname=x", "--batch=a.csv"}, nullptr, "host=/run/pg dbname=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    if (c.env)
      setenv("CORVANE_STORE", c.env, 1);
    else
      unsetenv("CORVANE_STORE");
    std::vector<char*> argv = {const_cast<char*>("corvane")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    DeskOptions o;
    std::string why;
    ASSERT_TRUE(ParseDeskArgs(static_cast<int>(argv.size()), argv.data(), &o, &why)) << why;
    EXPECT_EQ(o.store, c.store);
  }
  unsetenv("CORVANE_STORE");
  char* argv[] = {const_cast<char*>("corvane"), const_cast<char*>("--batch=a.csv"),
                  const_cast<char*>("--store")};
  DeskOptions o;
  std::string why;
  EXPECT_FALSE(ParseDeskArgs(3, argv, &o, &why));
  EXPECT_EQ(why, "--store needs a PostgreSQL URI");
}

}  // namespace
