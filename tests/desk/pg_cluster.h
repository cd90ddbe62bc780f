// A private PostgreSQL cluster for a test: initdb into a folder of its own,
// a server on a Unix socket there and no TCP port, stopped and removed at
// the end. Never the system's cluster. initdb refuses root, so as root the
// cluster belongs to `nobody`.
#pragma once

#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "desk/pg.h"

namespace desk_test {

class PgCluster {
 public:
  // The role with a password, for the tests of a wrong one.
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "Tr0ub4dor-pw";

  ~PgCluster() { Stop(); }

  // False with `why` (the server's log included) when it cannot start.
  bool Start(std::string* why) {
    const std::string bin = BinDir();
    if (bin.empty()) {
      *why = "no initdb (install postgresql)";
      return false;
    }
    char tmpl[] = "/tmp/corvane-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
      *why = "no temporary folder";
      return false;
    }
    dir_ = tmpl;
    sock_ = dir_ + "/sock";
    mkdir(sock_.c_str(), 0700);
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      const group* gr = getgrnam("nogroup");
      if (!pw) {
        *why = "no user nobody to run the server as";
        return false;
      }
      as_ = "setpriv --reuid=nobody --regid=" + std::string(gr ? "nogroup" : "nobody") +
            " --clear-groups ";
      if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0 ||
          chown(sock_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        *why = "cannot give the folder to nobody";
        return false;
      }
    }
    const std::string data = dir_ + "/data";
    if (!Run(as_ + bin + "/initdb -D " + data +
             " -U corvane -A trust -E UTF8 --locale=C --no-sync > " + dir_ + "/initdb.log 2>&1")) {
      *why = "initdb failed: " + Slurp(dir_ + "/initdb.log");
      return false;
    }
    // A role with a password for the tests of a wrong one; the rest trusted.
    {
      std::ofstream hba(data + "/pg_hba.conf", std::ios::trunc);  // its owner stays
      hba << "local all " << kUser << " scram-sha-256\nlocal all all trust\n";
    }
    pgctl_ = as_ + bin + "/pg_ctl -D " + data;
    if (!Run(pgctl_ + " -w -t 60 -l " + dir_ + "/server.log -o \"-k " + sock_ +
             " -c listen_addresses='' -c fsync=off\" start > /dev/null 2>&1")) {
      *why = "the server did not start: " + Slurp(dir_ + "/server.log");
      return false;
    }
    started_ = true;
    desk::pg::Connection admin;
    if (!admin.Open(Uri("corvane", "postgres"), why)) return false;
    if (!admin.Exec("CREATE DATABASE corvane").ok() ||
        !admin.Exec(std::string("CREATE ROLE ") + kUser + " LOGIN PASSWORD '" + kPassword + "'")
             .ok()) {
      *why = admin.Error();
      return false;
    }
    return true;
  }

  void Stop() {
    if (started_) Run(pgctl_ + " -m immediate -w stop > /dev/null 2>&1");
    started_ = false;
    if (!dir_.empty()) Run("rm -rf " + dir_);
    dir_.clear();
  }

  // The server stopped as an administrator stops it (its connections cut),
  // and started again on the same data.
  bool Pause() { return Run(pgctl_ + " -m fast -w stop > /dev/null 2>&1"); }
  bool Resume() {
    return Run(pgctl_ + " -w -t 60 -l " + dir_ + "/server.log -o \"-k " + sock_ +
               " -c listen_addresses='' -c fsync=off\" start > /dev/null 2>&1");
  }

  // A URI for `user` on database `db`, over the socket.
  std::string Uri(const std::string& user = "corvane", const std::string& db = "corvane") const {
    return "postgresql://" + user + "@/" + db + "?host=" + sock_;
  }
  const std::string& Socket() const { return sock_; }
  const std::string& Dir() const { return dir_; }

  // The administrator's connection, for looking under the store.
  desk::pg::Connection Admin() const {
    desk::pg::Connection c;
    std::string why;
    c.Open(Uri(), &why);
    return c;
  }

 private:
  static bool Run(const std::string& command) { return system(command.c_str()) == 0; }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The newest PostgreSQL's programs.
  static std::string BinDir() {
    glob_t g{};
    std::string found;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
      found = g.gl_pathv[g.gl_pathc - 1];
      found.resize(found.size() - 7);
    }
    globfree(&g);
    return found;
  }

  std::string dir_, sock_, as_, pgctl_;
  bool started_ = false;
};

}  // namespace desk_test
