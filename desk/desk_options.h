// What a badge desk opens on, and `corvane --batch`'s options for it.
#pragma once

#include <string>

#include "desk/badge_list.h"

namespace desk {

struct DeskOptions {
  std::string list;    // the CSV file
  ListOptions read;    // header, columns, delimiter
  std::string log;     // the audit log; "" for the list's name with "-log.csv"
  std::string reader;  // index or a unique part of the name; "" for the first
  bool wipe = false;   // clear the tag's pages after the badge
  // A column that names each row for good (a ticket number, a mail): rows
  // are known by it, not by their line, when the list changes.
  std::string id;
  // Where several desks share the list: a PostgreSQL URI (or key=value
  // pairs); "" for the files beside the list.
  std::string store;
};

// CORVANE_STORE, the store a desk takes when none is given; "" when unset.
std::string StoreFromEnvironment();

// The options of `corvane --batch FILE [--header] [--columns A,B,C] [--id
// COLUMN] [--log FILE] [--reader R] [--wipe] [--store URI]`, as the option
// table has them; false with `why` on a bad line. The store is
// CORVANE_STORE's unless --store names one.
bool ParseDeskArgs(int argc, char** argv, DeskOptions* options, std::string* why);

// Whether a word names one of the desk's options by its long name: the
// desk opens then, and not the main window.
bool WantsDesk(int argc, char** argv);

// `corvane --help`: the desk's usage and, with `options`, its options
// from the table.
std::string DeskUsage(bool options = true);

}  // namespace desk
