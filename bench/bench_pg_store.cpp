// The badge desk's PostgreSQL store on a private cluster over a local
// socket: the time a tag costs the store (its claim before the first page,
// and the outcome after the badge), one desk alone and two desks at once,
// eight desks over one long list, beside the files' store for scale. Prints
// figures; asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desk/file_store.h"
#include "desk/journal.h"
#include "desk/pg_store.h"
#include "tests/desk/pg_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;

// Refusals a desk would show the user as errors, and rows passed over
// because another desk had them (told as "another desk has it").
std::atomic<int> errors{0}, passed{0};

struct Figures {
  std::vector<double> ms;
  void Print(const char* what) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    printf("%-34s %5zu tags  median %.3f ms  p90 %.3f ms  mean %.3f ms\n", what, ms.size(),
           ms.empty() ? 0 : ms[ms.size() / 2], ms.empty() ? 0 : ms[ms.size() * 9 / 10],
           ms.empty() ? 0 : sum / ms.size());
  }
};

desk::DeskRow Row(int i) {
  desk::DeskRow r;
  r.line = i + 2;
  r.fields = {"Attendee " + std::to_string(i), "Team", "Guest"};  // edited lines, as the desk may
  r.origin = desk::RowOrigin(r.fields);
  for (int k = 0; k < 3; ++k) r.lines[k] = r.fields[k];
  return r;
}

// Claims and records rows from `first` on, every `step`th; a row another
// desk has is passed over.
void Desk(desk::DeskStore& store, const std::string& reader, int rows, int first, int step,
          Figures* f) {
  for (int i = first; i < rows; i += step) {
    desk::DeskRow r = Row(i);
    const std::string uid = reader.substr(reader.size() - 1) + "04" + std::to_string(1000 + i);
    std::string why;
    const auto start = Clock::now();
    if (!store.Claim(reader, r, uid, &why)) {
      if (store.Elsewhere(r.line)) {
        ++passed;
      } else {
        ++errors;
        fprintf(stderr, "claim: %s\n", why.c_str());
      }
      continue;
    }
    r.state = desk::RowState::kWritten;
    r.uid = uid;
    r.verified = true;
    if (!store.Record(reader, r, desk::DeskStore::Change::kOutcome, &why)) {
      ++errors;
      fprintf(stderr, "record: %s\n", why.c_str());
    }
    f->ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
  const int many = argc > 2 ? std::max(10, atoi(argv[2])) : 10000;
  desk_test::PgCluster cluster;
  std::string why;
  if (!cluster.Start(&why)) {
    fprintf(stderr, "bench_pg_store: %s\n", why.c_str());
    return 1;
  }
  auto list = [&](const std::string& name, int n = 0) {
    const std::string path = cluster.Dir() + "/" + name;
    // Lists of other content: the store knows a list by it.
    std::ofstream out(path);
    out << "First,Last,Role\n";
    for (int i = 0; i < (n ? n : rows); ++i) out << "Attendee " << i << "," << name << ",Guest\n";
    desk::DeskOptions o;
    o.list = path;
    o.read.header = true;
    o.store = cluster.Uri();
    return o;
  };
  std::string holder;
  {
    desk::DeskOptions o = list("one.csv");
    const auto start = Clock::now();
    desk::PgStore store(o.store, o);
    store.Take(&holder);
    printf("%-34s %d rows  %.1f ms\n", "connect, schema, import", rows,
           std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    Figures f;
    Desk(store, "reader 0", rows, 0, 1, &f);
    f.Print("one desk: claim + outcome");
  }
  {
    // Two desks walking the same list: each takes what the other has not.
    desk::DeskOptions o = list("two.csv");
    desk::PgStore a(o.store, o), b(o.store, o);
    a.Take(&holder);
    b.Take(&holder);
    Figures fa, fb;
    const auto start = Clock::now();
    std::thread ta([&] { Desk(a, "reader 0", rows, 0, 1, &fa); });
    std::thread tb([&] { Desk(b, "reader 1", rows, 0, 1, &fb); });
    ta.join();
    tb.join();
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    fa.ms.insert(fa.ms.end(), fb.ms.begin(), fb.ms.end());
    fa.Print("two desks at once: claim + outcome");
    printf("%-34s %.1f rows/s in all\n", "two desks at once", rows / total * 1000);
  }
  {
    // Eight desks on one long list, each from its own place as desks start
    // at different times, all walking to the end.
    const int kDesks = 8;
    desk::DeskOptions o = list("eight.csv", many);
    std::vector<std::unique_ptr<desk::PgStore>> stores;
    for (int d = 0; d < kDesks; ++d) {
      stores.push_back(std::make_unique<desk::PgStore>(o.store, o));
      stores.back()->Take(&holder);
    }
    errors = 0;
    passed = 0;
    std::vector<Figures> f(kDesks);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int d = 0; d < kDesks; ++d)
      threads.emplace_back([&, d] {
        const std::string reader = "reader " + std::to_string(d);
        const int from = d * many / kDesks;
        Desk(*stores[d], reader, many, from, 1, &f[d]);
        Desk(*stores[d], reader, from, 0, 1, &f[d]);
      });
    for (auto& t : threads) t.join();
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    size_t tags = 0;
    for (int d = 1; d < kDesks; ++d) f[0].ms.insert(f[0].ms.end(), f[d].ms.begin(), f[d].ms.end());
    tags = f[0].ms.size();
    f[0].Print("eight desks: claim + outcome");
    printf("%-34s %zu rows written, %.1f rows/s in all, %d passed to another desk, %d errors\n",
           "eight desks at once", tags, tags / total * 1000, passed.load(), errors.load());
  }
  {
    desk::DeskOptions o = list("files.csv");
    desk::FileStore store(cluster.Dir() + "/files-log.csv");
    store.Take(&holder);
    Figures f;
    Desk(store, "reader 0", rows, 0, 1, &f);
    f.Print("files beside the list (for scale)");
  }
  printf(
      "(the private cluster runs with fsync off: a server that syncs adds a flush per "
      "commit, two per tag)\n");
  return 0;
}
