// The badge desk's words, in one place for every front and the log: a row's
// state, the status line, the counts and the titles. Nothing reads them
// back but the log's own reader, with these same words.
#pragma once

#include <cstdint>
#include <string>

#include "desk/desk_model.h"
#include "desk/desk_view.h"

namespace desk {

// "waiting", "written and verified", "failed: the tag left...", "cannot be
// written: ...", "blank, skipped": a row's state, as the table, the status
// and the log say it.
std::string StateText(RowState state, bool verified, const std::string& reason);
std::string StateText(const DeskRow& row);
// The table's: a written row names its tag too.
std::string RowStateText(const DeskRow& row);
// A row's lines as one name ("Ann  ·  Lee  ·  Crew").
std::string Named(const DeskRow& row);

std::string StatusText(const Status& status);

// "3 of 4 written"
std::string DoneText(const DeskCounts& counts);
// "3 written, 0 failed, 1 skipped, 0 waiting[, 1 cannot be written]"
std::string CountsText(const DeskCounts& counts);
// The next badge's name, or why there is none.
std::string NextText(const DeskProgress& progress);
// "Badge desk", and once a list is open "Badge desk - list.csv - 3 of 4 written".
std::string TitleText(const std::string& list = "", const DeskCounts* counts = nullptr);
// "Log: list-log.csv", or for a store several desks share "Store: " and where.
std::string StoreText(const std::string& where, bool shared);
// "List: list.csv   Log: list-log.csv", from StoreText's words.
std::string PlaceText(const std::string& list, const std::string& store);
// A question's title.
std::string QuestionText(DeskQuestion question);

// The ink of a row's state in the table, for every front, from the table's
// base and text colours (0xRRGGBB) and whether the base counts as dark: red
// and green of their own, lighter on a dark base so a state stays legible
// with any theme; blank and checked-in rows faint; the rest the text's own.
uint32_t RowInk(RowState state, bool darkBase, uint32_t base, uint32_t text);

}  // namespace desk
