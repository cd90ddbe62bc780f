#include "desk/desk_options.h"

#include <cstdlib>

namespace desk {

std::string StoreFromEnvironment() {
  const char* store = getenv("CORVANE_STORE");
  return store ? store : "";
}

bool ParseDeskArgs(int argc, char** argv, DeskOptions* o, std::string* why) {
  o->store = StoreFromEnvironment();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], value;
    const size_t eq = a.find('=');
    const bool hasValue = a.rfind("--", 0) == 0 && eq != std::string::npos;
    if (hasValue) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    auto take = [&](std::string* to) {
      if (hasValue) {
        *to = value;
        return true;
      }
      if (i + 1 >= argc) {
        *why = a + " needs a value";
        return false;
      }
      *to = argv[++i];
      return true;
    };
    std::string columns;
    if (a == "--batch") {
      if (!take(&o->list)) return false;
    } else if (a == "--header" && !hasValue) {
      o->read.header = true;
    } else if (a == "--wipe" && !hasValue) {
      o->wipe = true;
    } else if (a == "--log") {
      if (!take(&o->log)) return false;
    } else if (a == "--id") {
      if (!take(&o->id)) return false;
    } else if (a == "--store") {
      if (!take(&o->store)) return false;
    } else if (a == "--reader" || a == "-r") {
      if (!take(&o->reader)) return false;
    } else if (a == "--columns") {
      if (!take(&columns)) return false;
      o->read.columns.clear();
      for (size_t start = 0;;) {
        const size_t comma = columns.find(',', start);
        o->read.columns.push_back(columns.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (o->read.columns.size() != 3) {
        *why = "--columns names three columns, as in --columns First,Last,Role";
        return false;
      }
    } else {
      *why = "unknown option " + a;
      return false;
    }
  }
  if (o->list.empty()) *why = "--batch needs the list's file";
  return !o->list.empty();
}

}  // namespace desk
