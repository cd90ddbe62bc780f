// Two badge desks on the rig's two virtual readers sharing one list through
// a private PostgreSQL cluster: the real runners, tags laid on both readers
// at once. Each row goes onto one tag, each tag gets one row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>

#include "badge/badge_writer.h"
#include "desk/journal.h"
#include "desk/pg_store.h"
#include "tests/desk/desk_fakes.h"
#include "tests/desk/pg_cluster.h"
#include "tests/support/vtag_client.h"

namespace {

using namespace desk_test;
using S = desk::RowState;

struct RigDesk {
  PostQueue queue;
  FakeView view;
  std::unique_ptr<DeskController> controller;
  S State(int row) const { return controller->model().rows()[row].state; }
};

class TwoDesksOnRig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(cluster.Start(&why)) << why;
    options.list = cluster.Dir() + "/attendees.csv";
    options.read.header = true;
    options.store = cluster.Uri();
    std::ofstream(options.list) << "First,Last,Role\nAnna,Ash,Crew\nBo,Birch,Guest\n"
                                   "Cy,Cedar,Staff\nDee,Dune,Press\n";
    for (int slot : {0, 1}) {
      tag.Cmd("uid " + std::to_string(slot) + " 0400000000000" + std::to_string(slot));
      tag.Cmd("fill " + std::to_string(slot) + " AA");
    }
  }
  void TearDown() override {
    for (RigDesk& d : desks) d.controller.reset();
  }
  void Open(int slot) {
    RigDesk& d = desks[slot];
    DeskController::Parts parts;
    parts.post = d.queue.Poster();
    parts.store = desk::StoreFor(options);
    d.controller = std::make_unique<DeskController>(d.view, std::move(parts));
    desk::DeskOptions o = options;
    o.reader = VTag::ReaderName(slot);
    std::string why;
    ASSERT_TRUE(d.controller->Open(o, &why)) << why;
    ASSERT_TRUE(d.queue.RunUntil([&] { return !d.controller->Listing(); }));
  }
  // Runs both desks' fronts until `done`, or ten seconds.
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
      for (RigDesk& d : desks) d.queue.RunFor(25);
    return done();
  }
  // The badge's first line as the tag on `slot` holds it.
  std::string FirstLine(int slot) {
    std::string text;
    for (uint8_t b : tag.Pages(slot, 4, 12)) text += static_cast<char>(b);
    return text.substr(1, text.find(',', 1) - 1);
  }

  PgCluster cluster;
  desk::DeskOptions options;
  VTag tag;
  RigDesk desks[2];
};

TEST_F(TwoDesksOnRig, TagsLaidOnBothReadersAtOnceGetOneRowEach) {
  Open(0);
  Open(1);
  auto written = [&](int d, int row) { return desks[d].State(row) == S::kWritten; };
  std::set<std::string> firsts;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Both desks wait for the same row; both tags come at once.
    const std::string n = std::to_string(round + 1);
    tag.Swap(0, "04A0000000000" + n);
    tag.Swap(1, "04B0000000000" + n);
    const int a = round * 2, b = a + 1;
    ASSERT_TRUE(Until([&] {
      return written(0, a) && written(0, b) && written(1, a) && written(1, b);
    })) << desks[0].view.Says()
        << " / " << desks[1].view.Says();
    const std::string first0 = FirstLine(0), first1 = FirstLine(1);
    EXPECT_NE(first0, first1);
    firsts.insert(first0);
    firsts.insert(first1);
  }
  EXPECT_EQ(firsts, (std::set<std::string>{"Anna", "Bo", "Cy", "Dee"}));
  // In each round one desk lost the row to the other and wrote the next.
  int passed = 0;
  for (const RigDesk& d : desks)
    for (const desk::Status& s : d.view.statuses) passed += s.code == desk::DeskStatus::kElsewhere;
  EXPECT_EQ(passed, 2);
  desk::pg::Connection db = cluster.Admin();
  desk::pg::Result r = db.Exec(
      "SELECT count(*), count(DISTINCT uid), count(DISTINCT desk) FROM corvane.rows "
      "WHERE state = 'written'");
  EXPECT_EQ(r.Get(0, 0) + " " + r.Get(0, 1) + " " + r.Get(0, 2), "4 4 2");
  EXPECT_EQ(desks[0].controller->model().Counts().written, 4);
  EXPECT_EQ(desks[1].controller->model().Counts().written, 4);
}

// A desk stopped while it wrote line 2 onto a tag; once its lease is out the
// tag comes back to another desk, which reads it first: a tag that holds the
// whole badge is not written again (it is read-only here, so a write would
// fail), one that holds part of it is written.
TEST_F(TwoDesksOnRig, ATagCutOffIsReadBeforeItIsWrittenAgain) {
  struct Case {
    const char* what;
    int pagesHeld;  // of the badge's pages, on the tag already
    bool readOnly;
  } cases[] = {{"the whole badge", 99, true}, {"a part of it", 1, false}};
  const std::vector<std::string> pages = badge::BadgePages("Anna", "Ash", "Crew");
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string uid = "04C000000000" + std::to_string(10 + round);
    // Each round on a list of its own.
    const std::string text =
        "First,Last,Role\nAnna,Ash,Crew\nBo,Birch,Guest " + std::to_string(round) + "\n";
    options.list = cluster.Dir() + "/round" + std::to_string(round) + ".csv";
    std::ofstream(options.list) << text;
    // The stopped desk's claim, its lease over.
    {
      desk::PgStore gone(options.store, options);
      std::string holder, why;
      gone.Take(&holder);
      gone.SetLease(1);
      desk::DeskRow anna;
      anna.line = 2;
      anna.fields = {"Anna", "Ash", "Crew"};
      anna.origin = desk::RowOrigin(anna.fields);
      for (int k = 0; k < 3; ++k) anna.lines[k] = anna.fields[k];
      ASSERT_TRUE(gone.Claim("gone reader", anna, uid, &why)) << why;
    }
    usleep(1100 * 1000);
    tag.Cmd("uid 0 " + uid);
    tag.Cmd("fill 0 AA");
    for (int i = 0; i < static_cast<int>(pages.size()) && i < c.pagesHeld; ++i)
      tag.Cmd("page 0 " + std::to_string(badge::kStartPage + i) + " " + pages[i].substr(10, 8));
    tag.Cmd(std::string("readonly 0 ") + (c.readOnly ? "1" : "0"));
    Open(0);
    RigDesk& d = desks[0];
    ASSERT_EQ(d.State(0), S::kFailed);
    tag.Swap(0, uid, /*keepPages=*/true);
    ASSERT_TRUE(Until([&] { return d.State(0) != S::kFailed; })) << d.view.Says();
    EXPECT_EQ(d.State(0), S::kWritten) << d.view.Says();
    EXPECT_EQ(FirstLine(0), "Anna");
    desk::pg::Connection db = cluster.Admin();
    desk::pg::Result r = db.Exec(
        "SELECT state || ' ' || uid || ' ' || verified FROM corvane.rows WHERE line = 2 AND "
        "list_id = (SELECT max(id) FROM corvane.lists)");
    EXPECT_EQ(r.Get(0, 0), "written " + uid + " true");
    tag.Cmd("readonly 0 0");
    d.controller.reset();
    ++round;
  }
}

}  // namespace
