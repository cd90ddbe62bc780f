/*
 * Reaches libpq through a table of function pointers that Load fills once per process.
 * Connection::Open fetches the table and passes it on through Exec to each Result, which needs it
 * to read and free what it holds. Open also gathers the passwords that Mask later takes out of
 * messages. A Transaction only refers to its Connection, so the connection must outlive it and
 * stay in place.
 */
#include "desk/pg.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/platform_library.h"

namespace desk::pg {

// decltype takes each signature from libpq's header without calling the function, so the program
// needs no link to the library. The pointers stay null until Load fills them.
struct Api {
  decltype(&::PQconnectdb) connectdb = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQerrorMessage) errorMessage = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQexec) exec = nullptr;
  decltype(&::PQexecParams) execParams = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQresultErrorField) resultErrorField = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
  decltype(&::PQgetisnull) getisnull = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQconninfoParse) conninfoParse = nullptr;
  decltype(&::PQconninfoFree) conninfoFree = nullptr;
  decltype(&::PQpass) pass = nullptr;
  decltype(&::PQsocket) socket = nullptr;
  decltype(&::PQconsumeInput) consumeInput = nullptr;
  decltype(&::PQnotifies) notifies = nullptr;
  decltype(&::PQfreemem) freemem = nullptr;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&::PQping) ping = nullptr;
};

namespace {

// Null with `why` when libpq cannot be had.
const Api* Load(std::string* why) {
  static Api api;
  static std::string error;
  // A static's initializer runs once, even when threads arrive together. A failure is remembered
  // too: after libpq is installed, the program must be started again.
  static const bool loaded = []() -> bool {
    std::string loader;
    void* h = platform::OpenLibrary("libpq.so.5", &loader);
    if (!h) {
      error = "libpq cannot be loaded (" + loader + "); install libpq5";
      return false;
    }
    auto get = [&](const char* name, auto* fn) {
      if (!platform::Find(h, name, fn) && error.empty())
        error = std::string("libpq.so.5 has no ") + name;
      return *fn != nullptr;
    };
    // The single & is deliberate: && would stop at the first missing function and leave the later
    // pointers unset. `error` keeps the first missing name that was met.
    return get("PQconnectdb", &api.connectdb) & get("PQstatus", &api.status) &
           get("PQerrorMessage", &api.errorMessage) & get("PQfinish", &api.finish) &
           get("PQexec", &api.exec) & get("PQexecParams", &api.execParams) &
           get("PQresultStatus", &api.resultStatus) &
           get("PQresultErrorField", &api.resultErrorField) & get("PQntuples", &api.ntuples) &
           get("PQgetvalue", &api.getvalue) & get("PQgetisnull", &api.getisnull) &
           get("PQclear", &api.clear) & get("PQconninfoParse", &api.conninfoParse) &
           get("PQconninfoFree", &api.conninfoFree) & get("PQpass", &api.pass) &
           get("PQsocket", &api.socket) & get("PQconsumeInput", &api.consumeInput) &
           get("PQnotifies", &api.notifies) & get("PQfreemem", &api.freemem) &
           get("PQsetNoticeProcessor", &api.setNoticeProcessor) & get("PQping", &api.ping);
  }();
  *why = error;
  return loaded ? &api : nullptr;
}

// libpq's message as one sentence: its "connection to server ... failed:"
// and "FATAL:" prefixes cut, its lines joined.
std::string Plain(const char* message) {
  std::string text = message ? message : "";
  std::string out;
  bool running = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // libpq's hint line is dropped here and comes back as a short question at the end of the
    // sentence.
    if (line.find("Is the server running") != std::string::npos) {
      running = true;
      continue;
    }
    // " failed: " is 9 characters long. A line such as "connection to server at X failed: FATAL:
    // no such user" becomes "FATAL:  no such user" here, and the prefix loop then leaves "no such
    // user".
    const size_t failed = line.find(" failed: ");
    if (line.rfind("connection to server", 0) == 0 && failed != std::string::npos)
      line = line.substr(failed + 9);
    for (const char* prefix : {"FATAL:  ", "ERROR:  "})
      if (line.rfind(prefix, 0) == 0) line = line.substr(strlen(prefix));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.erase(0, 1);
    // These lines echo the statement and mark a position in it, which means nothing outside the
    // SQL. The trimming above lets an indented caret be recognised.
    if (line.empty() || line.rfind("LINE ", 0) == 0 || line[0] == '^') continue;
    if (out.empty()) out = line;  // the first line is the reason; the rest is libpq's detail
  }
  if (out.empty()) out = "no reason given";
  if (running) out += " (is the server running and taking connections there?)";
  return out;
}

// Returns "" on success, otherwise the reason. Only options that the string itself sets reach
// `values`; defaults and passwords from elsewhere do not.
std::string Options(const Api* api, const std::string& conninfo,
                    std::vector<std::pair<std::string, std::string>>* values) {
  char* err = nullptr;
  PQconninfoOption* opts = api->conninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    // libpq's own words name the part it could not read, not the password.
    std::string why = err ? err : "it cannot be read";
    if (err) api->freemem(err);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return why.empty() ? "it cannot be read" : why;
  }
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (o->val) values->push_back({o->keyword, o->val});
  api->conninfoFree(opts);
  return "";
}

// Copies only the named keys, so a password in `values` cannot reach the address.
std::string WhereFrom(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string user, host, port, db;
  for (const auto& [k, v] : values) {
    if (k == "user") user = v;
    // `host` wins over `hostaddr` in whichever order they come.
    if (k == "host" || (k == "hostaddr" && host.empty())) host = v;
    if (k == "port") port = v;
    if (k == "dbname") db = v;
  }
  const bool socket = !host.empty() && host[0] == '/';
  std::string where = "postgresql://" + (user.empty() ? "" : user + "@");
  if (!socket) where += host + (port.empty() ? "" : ":" + port);
  where += "/" + db;
  if (socket) where += "?host=" + host + (port.empty() ? "" : "&port=" + port);
  return where;
}

void Quiet(void*, const char*) {}  // the server's notices are not for the desk's user

}  // namespace

Result::~Result() {
  if (r_) api_->clear(r_);
}

Result& Result::operator=(Result&& o) noexcept {
  if (this != &o) {
    if (r_) api_->clear(r_);
    api_ = o.api_;
    // Emptying the source keeps its destructor from clearing the same result again.
    r_ = std::exchange(o.r_, nullptr);
  }
  return *this;
}

bool Result::ok() const {
  if (!r_) return false;
  const ExecStatusType s = api_->resultStatus(r_);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// A failed statement counts as zero rows, which makes Get return "" and IsNull return true for it.
int Result::rows() const { return ok() ? api_->ntuples(r_) : 0; }

std::string Result::Get(int row, int col) const {
  // NULL, a missing row and a failed statement all read as "" here; IsNull tells a NULL from an
  // empty string.
  if (!r_ || row >= rows()) return "";
  const char* v = api_->getvalue(r_, row, col);
  return v ? v : "";
}

bool Result::IsNull(int row, int col) const {
  return !r_ || row >= rows() || api_->getisnull(r_, row, col);
}

std::string Result::State() const {
  const char* s = r_ ? api_->resultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
  return s ? s : "";
}

std::string Result::Constraint() const {
  const char* s = r_ ? api_->resultErrorField(r_, PG_DIAG_CONSTRAINT_NAME) : nullptr;
  return s ? s : "";
}

Connection::~Connection() { Close(); }

Connection::Connection(Connection&& o) noexcept
    : api_(o.api_),
      c_(std::exchange(o.c_, nullptr)),
      where_(std::move(o.where_)),
      secrets_(std::move(o.secrets_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    Close();
    api_ = o.api_;
    c_ = std::exchange(o.c_, nullptr);
    where_ = std::move(o.where_);
    secrets_ = std::move(o.secrets_);
  }
  return *this;
}

// May be called repeatedly. The address and the secrets stay, so messages made after closing can
// still name the server and be masked.
void Connection::Close() {
  if (c_) api_->finish(c_);
  c_ = nullptr;
}

bool Connection::ok() const { return c_ && api_->status(c_) == CONNECTION_OK; }

std::string Connection::Mask(std::string text) const {
  for (const std::string& s : secrets_) {
    // An empty string is found at every position, so it would fill the text with masks without
    // end.
    if (s.empty()) continue;
    // The search goes on behind the four asterisks; otherwise a password of "*" would be found
    // again in its own mask forever.
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 4))
      text.replace(at, s.size(), "****");
  }
  return text;
}

bool Connection::Open(const std::string& conninfo, std::string* why) {
  Close();
  secrets_.clear();
  away_ = false;
  std::string loadWhy;
  api_ = Load(&loadWhy);
  if (!api_) {
    *why = loadWhy;
    return false;
  }
  // Collected before the address is parsed, so that the message for an unreadable address is
  // masked too.
  if (const char* env = getenv("PGPASSWORD")) secrets_.push_back(env);
  std::vector<std::pair<std::string, std::string>> values;
  const std::string bad = Options(api_, conninfo, &values);
  if (!bad.empty()) {
    where_ = "the store given";
    *why = Mask("the store's address cannot be read: " + bad);
    return false;
  }
  for (const auto& [k, v] : values)
    if (k == "password") secrets_.push_back(v);
  where_ = WhereFrom(values);
  for (int tries = 0;; ++tries) {
    c_ = api_->connectdb(conninfo.c_str());
    if (c_) {
      // The one libpq used, from ~/.pgpass too.
      if (const char* p = api_->pass(c_)) secrets_.push_back(p);
      api_->setNoticeProcessor(c_, Quiet, nullptr);
    }
    if (ok()) return true;
    // A server that answers refused this connection (a password, say);
    // one that does not, or is starting or stopping, is away for now. One
    // that answers now but refused a moment ago may have been starting:
    // asked once more, its refusal is its own.
    away_ = api_->ping(conninfo.c_str()) != PQPING_OK;
    // The failed connection is kept on leaving the loop, because its error text is read below
    // before Close frees it.
    if (away_ || tries > 0) break;
    Close();
  }
  *why =
      Mask(where_ + " cannot be reached: " + Plain(c_ ? api_->errorMessage(c_) : "out of memory"));
  Close();
  return false;
}

Result Connection::Exec(const std::string& sql, const std::vector<std::string>& params) {
  if (!c_) return {};
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  // The null types let the server infer them, and the final 0 asks for results as text. The
  // pointers reach into `params`, which lasts through the call. No value is sent as NULL: an empty
  // string stays one, so SQL that wants NULL must convert it, as with NULLIF.
  return Result(api_, api_->execParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0));
}

Result Connection::ExecScript(const std::string& sql) {
  // PQexec accepts several statements in one string, which execParams does not; the result is that
  // of the last one run.
  if (!c_) return {};
  return Result(api_, api_->exec(c_, sql.c_str()));
}

std::string Connection::Error() const {
  if (!c_) return "not connected";
  return Mask(Plain(api_->errorMessage(c_)));
}

int Connection::Socket() const { return c_ ? api_->socket(c_) : -1; }

bool Connection::Take(std::vector<Notice>* notices) {
  // Reads what has arrived without waiting for more; only then can notifies hand out the notices.
  // They are added to the caller's list, and those read before a break stay in it even when the
  // return is false.
  if (!c_ || !api_->consumeInput(c_)) return false;
  while (PGnotify* n = api_->notifies(c_)) {
    notices->push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
    api_->freemem(n);
  }
  return ok();
}

Transaction::Transaction(Connection& c) : c_(c) { begun_ = c_.Exec("BEGIN").ok(); }

Transaction::~Transaction() {
  if (begun_ && !done_) c_.Exec("ROLLBACK");
}

bool Transaction::Commit() {
  if (!begun_ || done_) return false;
  // Set before COMMIT is sent, so a COMMIT that fails is neither repeated nor followed by a
  // ROLLBACK from the destructor.
  done_ = true;
  return c_.Exec("COMMIT").ok();
}

// Parses the string without connecting, though it does load libpq; without the library the answer
// is "" as well.
std::string WhereOf(const std::string& conninfo) {
  std::string why;
  const Api* api = Load(&why);
  std::vector<std::pair<std::string, std::string>> values;
  if (!api || !Options(api, conninfo, &values).empty()) return "";
  return WhereFrom(values);
}

}  // namespace desk::pg
