// Four desks without a window (corvane-cli batch --store) on the rig's four
// virtual readers share one list of 200 rows in a private PostgreSQL
// cluster. One desk is killed with SIGKILL between its claim and its badge's
// end, the server is restarted once mid-run, and the killed desk is started
// again with its tag laid back once the others are done. Every row ends on
// exactly one tag, every tag holds one row, and the audit says what the
// tags' memory holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "desk/pg.h"
#include "tests/cli/run_cli.h"
#include "tests/desk/pg_cluster.h"
#include "tests/support/vtag_client.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kRows = 200, kDesks = 4;
// The desk killed, and at which of its tags.
const int kKilled = 3, kKilledAt = 8;

// A reader's tags, one after another, as the desk there uses them.
struct Slot {
  int index = 0;
  int tags = 0;       // tags laid so far
  std::string uid;    // the tag lying there
  size_t seen = 0;    // how much of the desk's output was looked at
  bool done = false;  // the desk ended (or was killed)
};

std::string UidOf(int slot, int n) {
  char text[16];
  snprintf(text, sizeof text, "05%02X%010X", slot, n);
  return text;
}

// The badge's first line as the tag on `slot` holds it.
std::string FirstLine(VTag& tag, int slot) {
  std::string text;
  for (uint8_t b : tag.Pages(slot, 4, 16)) text += static_cast<char>(b);
  const size_t comma = text.find(',', 1);
  return comma == std::string::npos ? "" : text.substr(1, comma - 1);
}

class FourDesks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(cluster.Start(&why)) << why;
    list = cluster.Dir() + "/stress.csv";
    std::ofstream out(list, std::ios::binary);
    out << "First,Last,Role\n";
    for (int i = 0; i < kRows; ++i) out << "N" << i << ",L" << i << ",R\n";
  }
  // A desk on reader `slot`: a batch that joins the shared list.
  void StartDesk(CliRun& run, int slot) {
    run.Start({"batch", "--header", "--wait", "120", "-r", std::to_string(slot),
               "--store=" + cluster.Uri(), list});
  }
  // Lays the slot's next tag.
  void Next(Slot& s, bool first = false) {
    s.uid = UidOf(s.index, s.tags++);
    if (first) {
      tag.Cmd("uid " + std::to_string(s.index) + " " + s.uid);
      tag.Cmd("fill " + std::to_string(s.index) + " AA");
      tag.Place(s.index);
    } else {
      tag.Swap(s.index, s.uid);
    }
  }
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    desk::pg::Connection db = cluster.Admin();
    desk::pg::Result r = db.Exec(sql, params);
    EXPECT_TRUE(r.ok()) << sql << ": " << db.Error();
    return r.Get(0, 0);
  }
  int Written() {
    desk::pg::Connection db = cluster.Admin();
    desk::pg::Result r = db.Exec("SELECT count(*) FROM corvane.rows WHERE state = 'written'");
    return r.ok() ? atoi(r.Get(0, 0).c_str()) : -1;
  }

  desk_test::PgCluster cluster;
  VTag tag;
  std::string list;
  std::map<std::string, std::string> memory;  // each tag's first line, read as it left
};

TEST_F(FourDesks, EveryRowOnceOnItsOwnTagThroughAKillAndARestart) {
  Slot slots[kDesks];
  CliRun desks[kDesks];
  for (int d = 0; d < kDesks; ++d) {
    slots[d].index = d;
    Next(slots[d], /*first=*/true);
  }
  for (int d = 0; d < kDesks; ++d) StartDesk(desks[d], d);
  std::string killedUid;
  desk::pg::Connection hold;  // holds the audit while the killed desk writes
  bool restarted = false;
  std::atomic<bool> paused{false}, resumed{false};
  std::thread restart;
  const auto end = Clock::now() + std::chrono::seconds(240);
  // Each desk's output, as it comes: a tag that took its badge (or failed)
  // is read and taken away, and the next one laid.
  while (Clock::now() < end) {
    bool running = false;
    for (Slot& s : slots) {
      if (s.done) continue;
      running = true;
      CliRun& run = desks[s.index];
      const std::string out = run.Out();
      size_t eol;
      while ((eol = out.find('\n', s.seen)) != std::string::npos) {
        const std::string line = out.substr(s.seen, eol - s.seen);
        s.seen = eol + 1;
        if (s.index == kKilled && hold.ok() && line.find("): tag " + s.uid) != std::string::npos) {
          // Claimed; once its badge is on the tag (its pages end, and the
          // read-back is done), its outcome waits for the audit: the desk
          // is gone before it is kept.
          const auto until = Clock::now() + std::chrono::seconds(20);
          std::vector<uint8_t> held;
          long apdus = -1;
          while (Clock::now() < until) {
            held = tag.Pages(s.index, 4, 16);
            const long now = tag.Count(s.index);
            if (std::count(held.begin(), held.end(), 0xFE) && now == apdus) break;
            apdus = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
          kill(run.pid, SIGKILL);
          run.Wait();
          hold.Exec("ROLLBACK");
          hold.Close();
          killedUid = s.uid;
          s.done = true;
          break;
        }
        if (line.find("): written") != std::string::npos ||
            line.find("): failed") != std::string::npos) {
          memory[s.uid] = FirstLine(tag, s.index);
          if (s.index == kKilled && s.tags == kKilledAt) {
            // The next badge here is kept by no one: the audit is held
            // while it is written, which holds every desk's outcome back.
            hold = cluster.Admin();
            EXPECT_TRUE(hold.Exec("BEGIN").ok());
            EXPECT_TRUE(hold.Exec("LOCK TABLE corvane.audit IN EXCLUSIVE MODE").ok());
          }
          Next(s);
        }
        if (line.rfind("Batch: ", 0) == 0) s.done = true;
      }
      if (!s.done && waitpid(run.pid, nullptr, WNOHANG) == run.pid) {
        run.rc = 0;
        s.done = true;
      }
    }
    // The server goes away once, a third of the way through (the kill came
    // before), and comes back.
    // Tags keep coming meanwhile, so the desks meet it.
    if (!restarted && !killedUid.empty() && Written() >= kRows / 3) {
      restarted = true;
      restart = std::thread([&] {
        paused = cluster.Pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        resumed = cluster.Resume();
      });
    }
    if (!running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (restart.joinable()) restart.join();
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(paused && resumed);
  ASSERT_FALSE(killedUid.empty()) << desks[kKilled].Out();
  int waited = 0;  // desks that met the server away and waited for it
  for (int d = 0; d < kDesks; ++d) {
    if (d == kKilled) continue;
    EXPECT_EQ(desks[d].Wait(), 0) << desks[d].Out() << desks[d].Err();
    waited += desks[d].Err().find("the desk store cannot be reached") != std::string::npos;
  }
  EXPECT_GT(waited, 0);
  // The killed desk's row is the only one left, being written with its tag.
  EXPECT_EQ(Written(), kRows - 1);
  EXPECT_EQ(One("SELECT string_agg(state || ' ' || uid, ',') FROM corvane.rows WHERE state <> "
                "'written'"),
            "writing " + killedUid);

  // Its lease runs out (30 s at a desk; here at once), the desk starts again
  // and its tag is laid back: it is read, and written only when it does not
  // hold the whole badge.
  One("UPDATE corvane.rows SET lease = now() - interval '1 second', changed = now() WHERE state "
      "= 'writing' RETURNING 1");
  tag.Swap(kKilled, killedUid, /*keepPages=*/true);
  CliRun again;
  StartDesk(again, kKilled);
  EXPECT_EQ(again.Wait(), 0) << again.Out() << again.Err();
  EXPECT_NE(again.Out().find("tag " + killedUid), std::string::npos) << again.Out();
  memory[killedUid] = FirstLine(tag, kKilled);

  EXPECT_EQ(Written(), kRows);
  EXPECT_EQ(One("SELECT count(DISTINCT uid) FROM corvane.rows"), std::to_string(kRows));
  // Once per row in the audit, each on a tag of its own.
  EXPECT_EQ(One("SELECT count(*) FROM corvane.audit"), std::to_string(kRows));
  EXPECT_EQ(One("SELECT count(DISTINCT line) || ' ' || count(DISTINCT uid) FROM corvane.audit "
                "WHERE outcome LIKE 'written%'"),
            std::to_string(kRows) + " " + std::to_string(kRows));
  // The audit says what each tag holds.
  desk::pg::Connection db = cluster.Admin();
  desk::pg::Result audit = db.Exec("SELECT uid, line1 FROM corvane.audit ORDER BY id");
  ASSERT_EQ(audit.rows(), kRows);
  std::set<std::string> named;
  for (int i = 0; i < audit.rows(); ++i) {
    const std::string uid = audit.Get(i, 0);
    SCOPED_TRACE(uid);
    ASSERT_TRUE(memory.count(uid));
    EXPECT_EQ(memory[uid], audit.Get(i, 1));
    named.insert(uid);
  }
  // And a tag the audit does not name holds no badge of the list.
  for (const auto& [uid, first] : memory) {
    if (!named.count(uid)) {
      EXPECT_EQ(first, "") << uid;
    }
  }
}

}  // namespace
