// A small owning hold on PostgreSQL through libpq: a connection, a result
// and a transaction guard, each freeing what it holds. libpq is loaded when
// the first connection opens, so programs that never use it start without
// its libraries. Every statement takes its values as parameters, never in
// its text; no text it gives shows a password.
#pragma once

#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace desk::pg {

struct Api;

// One statement's result. Empty (not ok) when the statement failed.
class Result {
 public:
  Result() = default;
  Result(const Api* api, pg_result* r) : api_(api), r_(r) {}
  ~Result();
  Result(Result&& o) noexcept : api_(o.api_), r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // The statement ran (a command or rows).
  bool ok() const;
  int rows() const;
  std::string Get(int row, int col) const;
  bool IsNull(int row, int col) const;
  // The SQLSTATE of a failure ("23505": a unique constraint), "" when none.
  std::string State() const;
  // Which constraint a failure broke, "" when none.
  std::string Constraint() const;

 private:
  const Api* api_ = nullptr;
  pg_result* r_ = nullptr;
};

// A notification from LISTEN.
struct Notice {
  std::string channel, payload;
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // `conninfo` is a URI (postgresql://...) or key=value pairs. False with
  // `why`, one sentence with the password masked.
  bool Open(const std::string& conninfo, std::string* why);
  bool ok() const;
  void Close();
  // After Open failed: the server could not be reached (it may come back),
  // rather than refusing the connection.
  bool Away() const { return away_; }

  // One statement; $1... are `params` (never part of its text). A failure
  // leaves the reason for Error().
  Result Exec(const std::string& sql, const std::vector<std::string>& params = {});
  // Several statements with no parameters (the schema), as one.
  Result ExecScript(const std::string& sql);
  // The last failure in words, password masked, without libpq's prefixes.
  std::string Error() const;
  // The server's address for people: user, host, port and database, never
  // the password.
  std::string Where() const { return where_; }
  // Text with every password this connection knows (the URI's, PGPASSWORD,
  // the one libpq used) masked.
  std::string Mask(std::string text) const;

  // LISTEN's socket, and the notifications that came; false when the
  // connection broke.
  int Socket() const;
  bool Take(std::vector<Notice>* notices);

 private:
  const Api* api_ = nullptr;
  pg_conn* c_ = nullptr;
  std::string where_;
  std::vector<std::string> secrets_;
  bool away_ = false;
};

// BEGIN on construction, ROLLBACK on leaving unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return begun_; }
  bool Commit();

 private:
  Connection& c_;
  bool begun_ = false, done_ = false;
};

// The address for people of a URI or key=value string, password left out;
// "" when it cannot be read (never the text itself, which may hold one).
std::string WhereOf(const std::string& conninfo);

}  // namespace desk::pg
