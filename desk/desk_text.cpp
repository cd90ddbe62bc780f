#include "desk/desk_text.h"

#include <cstdio>

#include "badge/badge_writer.h"
#include "desk/audit_log.h"

namespace desk {

// `verified` counts only for a written row, and `reason` only for failed, cannot and writing; the
// other states ignore both. The header names the log's reader as a user of these words, so look
// there before rewording one.
std::string StateText(RowState state, bool verified, const std::string& reason) {
  switch (state) {
    case RowState::kWaiting:
      return "waiting";
    case RowState::kWritten:
      return badge::WrittenWords(verified);
    case RowState::kFailed:
      return "failed: " + reason;
    case RowState::kSkipped:
      return "skipped";
    case RowState::kCannot:
      return "cannot be written: " + reason;
    case RowState::kBlank:
      return "blank, skipped";
    case RowState::kCheckedIn:
      return "checked in without a tag";
    case RowState::kWriting:
      // With the reason "desk 2" this gives "being written at desk 2"; an empty reason drops the
      // "at" too.
      return "being written" + (reason.empty() ? std::string() : " at " + reason);
  }
  return "";
}

std::string StateText(const DeskRow& row) { return StateText(row.state, row.verified, row.reason); }

std::string RowStateText(const DeskRow& row) {
  const std::string text = StateText(row);
  // A row in another state may still carry a UID; it is not shown, as the tag does not hold that
  // row's badge for certain.
  if (row.state != RowState::kWritten || row.uid.empty()) return text;
  return text + " (" + row.uid + ")";
}

std::string Named(const DeskRow& row) {
  std::string text;
  // The separator goes in only once there is text, so empty lines leave no gap: "", "Ann", "",
  // "Lee" gives two names with one middle dot between them. The dot is written as its two UTF-8
  // bytes.
  for (const std::string& l : row.lines)
    if (!l.empty()) text += (text.empty() ? "" : "  \xC2\xB7  ") + l;
  return text;
}

namespace {

// Zero or less means no line is known and gives empty text.
std::string Line(int line) { return line > 0 ? "line " + std::to_string(line) : ""; }

std::string BadgeText(const Status& s) {
  const bool written = s.state == RowState::kWritten;
  const std::string outcome = StateText(s.state, s.verified, s.reason);
  if (!s.logged)
    return "Line " + std::to_string(s.line) + " (" + ShowText(s.name) + ") " + outcome +
           (written ? " on tag " + s.uid : "") +
           ", but the desk could not keep it: " + ShowText(s.other) +
           ". No tag is written until it can; fix that, then press Enter.";
  std::string text =
      "Line " + std::to_string(s.line) + " (" + ShowText(s.name) + ") " +
      (written ? outcome + " on tag " + s.uid + "."
               : outcome + " Lay another tag for it, Enter writes this one again, or Skip.");
  if (s.next == Status::Next::kLine)
    text += " Next: line " + std::to_string(s.nextLine) + ", lay a new tag.";
  else if (s.next == Status::Next::kNone && written)
    text += " Every row is done.";
  return text;
}

}  // namespace

// Fields change meaning with the code: `name` is the reader asked for in kReaderNotTaken, the
// searched text in kFound and a row's name in kBadge. Check the case here before filling a Status.
std::string StatusText(const Status& s) {
  switch (s.code) {
    case DeskStatus::kNone:
      return "";
    case DeskStatus::kLogUnreadable:
      return "The log cannot be read: " + s.reason;
    case DeskStatus::kNoReader:
      return "No reader: " + s.reason + " Plug one in and open the desk again.";
    case DeskStatus::kReaderNotTaken:
      return "No reader taken: " + scard::ReaderChoiceText(s.pick, ShowText(s.name), s.readers) +
             " Pick the reader in the list.";
    // Each part appears only when its count is not zero and ends in a space, so the parts can
    // follow one another in any combination. One row taken up and nothing else gives "1 row was
    // taken up from before. "; all zero gives empty text.
    case DeskStatus::kOpened: {
      std::string text;
      if (s.before)
        text = std::to_string(s.before) + (s.before == 1 ? " row was" : " rows were") +
               " taken up from before. ";
      if (s.skipped)
        text += std::to_string(s.skipped) +
                (s.skipped == 1 ? " entry of the log could not be read and was left out: "
                                : " entries of the log could not be read and were left out: ") +
                ShowText(s.notes) + ". ";
      if (s.cannot)
        text += std::to_string(s.cannot) + (s.cannot == 1 ? " row cannot" : " rows cannot") +
                " be written as it stands; edit it with F2. ";
      return text;
    }
    case DeskStatus::kLayTag:
      return "Lay a tag on " + s.reader + " for line " + std::to_string(s.line) + ": " + s.name +
             (s.now ? " (the tag lying there is written)" : "") +
             (s.notes.empty() ? "" : ". " + s.notes);
    case DeskStatus::kWaitNote:
      return scard::WaitNoteText(s.note, s.reader);
    case DeskStatus::kNoUid: {
      char sw[8];
      // The mask keeps the value to four hex digits, so 0x6A81 shows as "6A81" and even -1 as
      // "FFFF". Four digits and the terminator fit in the buffer.
      snprintf(sw, sizeof sw, "%04X", s.sw & 0xFFFF);
      return "The tag on " + s.reader + " gives no UID (it answered " + sw +
             "): it is not written. Lay another tag.";
    }
    case DeskStatus::kWriting:
      return "Writing " + Line(s.line) + " onto tag " + s.uid + "...";
    // A `heldLine` of 0 means the row that holds the tag is not known, and the bracket is left
    // out. `line` is the row still to be written.
    case DeskStatus::kKnownTag:
      return "Tag " + s.uid + " holds a badge of this list already" +
             (s.heldLine > 0 ? " (line " + std::to_string(s.heldLine) + ")" : "") +
             ": it is left as it is. Lay the next tag, or press Enter to write " + Line(s.line) +
             " onto it.";
    case DeskStatus::kBadge:
      return BadgeText(s);
    case DeskStatus::kNotChanged:
      return "Not changed: " + s.reason + ".";
    case DeskStatus::kCannotYet:
      return "Line " + std::to_string(s.line) + " cannot be written yet: " + s.reason;
    case DeskStatus::kNotWaiting:
      return "Not waiting for a tag. Enter writes the next badge onto the tag on the reader.";
    case DeskStatus::kRetryWhich:
      return "Retry takes a row that is not written: select it first.";
    case DeskStatus::kExported:
      return "The rows to do again are in " + s.place + ".";
    case DeskStatus::kNotExported:
      return "Not exported: " + s.reason + ".";
    case DeskStatus::kReadOnly:
      return "The list is open at " + ShowText(s.name) + " (" + ShowText(s.place) +
             "): this desk only shows it and writes no tag. Close the other desk and open "
             "the list again here.";
    // A `line` of 0 stands for no row left here; otherwise it is the row that takes over the tag
    // already on the reader.
    case DeskStatus::kElsewhere:
      return "Another desk has it: " + ShowText(s.reason) + ". " +
             (s.line ? "Line " + std::to_string(s.line) + " (" + ShowText(s.name) +
                           ") goes onto the tag lying there."
                     : "No row is left to write here.");
    case DeskStatus::kStoreDown:
      return "No tag is written: the desk cannot keep what it writes (" + ShowText(s.reason) +
             "). Fix that, then press Enter.";
    // `line` is set only when a badge's result is still to be kept; with 0 that clause is dropped.
    case DeskStatus::kStoreLost:
      return "The desk store cannot be reached (" + ShowText(s.reason) + "). No tag is written " +
             "until it is back" +
             (s.line ? "; line " + std::to_string(s.line) + "'s badge is kept here until then"
                     : "") +
             ". The desk goes on by itself.";
    // kStopped is tested first because the desk then waits for Enter, and naming a next row would
    // suggest that it goes on by itself.
    case DeskStatus::kStoreBack:
      if (s.next == Status::Next::kStopped)
        return "The desk store is back; every badge is kept. Press Enter to go on.";
      return "The desk store is back; every badge is kept. " +
             (s.line ? "Line " + std::to_string(s.line) + " (" + ShowText(s.name) +
                           ") goes onto the next tag."
                     : std::string("No row is left to write."));
    case DeskStatus::kWrittenAlready:
      return "Line " + std::to_string(s.line) + " is written already (tag " + s.uid +
             "). To write it again, Void it first (Alt+V).";
    case DeskStatus::kVoided:
      return "Line " + std::to_string(s.line) + " is void: tag " + s.uid +
             " no longer counts as its badge, and the line waits to be written again.";
    case DeskStatus::kVoidWhich:
      return "Void takes a written row: select it first.";
    case DeskStatus::kKeptTag:
      return "Tag " + s.uid + " is left as it is. Lay a new tag.";
    case DeskStatus::kFound:
      if (s.count == 0) return "No row holds \"" + ShowText(s.name) + "\".";
      return std::to_string(s.count) + (s.count == 1 ? " row holds" : " rows hold") + " \"" +
             ShowText(s.name) + "\"; the first is line " + std::to_string(s.line) +
             ". Enter makes the selected one the next badge.";
    case DeskStatus::kCheckedIn:
      return "Line " + std::to_string(s.line) + " is checked in without a tag.";
    case DeskStatus::kCheckInWhich:
      return "Check in takes a row that is not written: select it first.";
    // Two rows are in play: `name` and `heldLine` are the badge on the tag now, `other` and `line`
    // the one to go over it. When `heldLine` is 0 the old owner is unnamed and the closing
    // sentence goes, since no known line returns to waiting.
    case DeskStatus::kWriteOverQuestion:
      return "Tag " + s.uid + " holds " +
             (s.heldLine > 0 ? "the badge of " + ShowText(s.name) + " (line " +
                                   std::to_string(s.heldLine) + ")"
                             : std::string("a badge of this list")) +
             ". Write " + ShowText(s.other) + " (line " + std::to_string(s.line) + ") over it?" +
             (s.heldLine > 0
                  ? " Line " + std::to_string(s.heldLine) + " then waits to be written again."
                  : "");
  }
  return "";
}

// Rows that cannot be written or were checked in without a tag do not count towards the total: 10
// rows with 1 cannot, 2 checked in and 3 written give "3 of 7 written".
std::string DoneText(const DeskCounts& c) {
  return std::to_string(c.written) + " of " + std::to_string(c.rows - c.cannot - c.checkedIn) +
         " written";
}

// The first four counts show even at zero; the others are added only when there is something to
// tell.
std::string CountsText(const DeskCounts& c) {
  std::string text = std::to_string(c.written) + " written, " + std::to_string(c.failed) +
                     " failed, " + std::to_string(c.skipped) + " skipped, " +
                     std::to_string(c.waiting) + " waiting";
  if (c.checkedIn) text += ", " + std::to_string(c.checkedIn) + " checked in";
  if (c.writing) text += ", " + std::to_string(c.writing) + " being written at other desks";
  if (c.cannot) text += ", " + std::to_string(c.cannot) + " cannot be written";
  return text;
}

// The order of the tests decides the answer: a current row comes first, then rows that could still
// be chosen, and only then the reasons why nothing is left.
std::string NextText(const DeskProgress& p) {
  const DeskCounts& c = p.counts;
  if (p.current >= 0) return p.next;
  if (c.waiting || c.failed) return "(none chosen)";
  // "All done." only when every row is on a tag.
  if (c.rows == 0) return "The list has no badge to write.";
  // An empty list has returned above; here it would pass as 0 == 0 and read "All done."
  if (c.written == c.rows) return "All done.";
  // Comes before the cannot and skipped cases, since work is still going on elsewhere. With 2
  // writing and 1 skipped it ends "2 rows are being written at other desks, 1 skipped."
  if (c.writing)
    return "Nothing left to write here: " + std::to_string(c.writing) +
           (c.writing == 1 ? " row is" : " rows are") + " being written at other desks" +
           (c.skipped ? ", " + std::to_string(c.skipped) + " skipped." : ".");
  // Other columns are suggested only while nothing is written; once a row is, the advice is just
  // to edit.
  if (c.cannot)
    return (c.cannot == 1
                ? std::string("1 row cannot be written as it stands: edit it")
                : std::to_string(c.cannot) + " rows cannot be written as they stand: edit them") +
           " with F2" + (c.written ? "." : ", or pick other columns.");
  return "Nothing left to write: " + std::to_string(c.skipped) +
         " skipped (Retry takes a skipped row).";
}

// The two parts are independent: an empty list name leaves out the name, a null `counts` leaves
// out the progress.
std::string TitleText(const std::string& list, const DeskCounts* counts) {
  std::string title = "Badge desk";
  if (!list.empty()) title += " - " + ShowText(list);
  if (counts) title += " - " + DoneText(*counts);
  return title;
}

std::string StoreText(const std::string& where, bool shared) {
  return (shared ? "Store: " : "Log: ") + where;
}

std::string PlaceText(const std::string& list, const std::string& store) {
  return "List: " + ShowText(list) + "   " + ShowText(store);
}

std::string QuestionText(DeskQuestion question) {
  switch (question) {
    case DeskQuestion::kExportPath:
      return "Export the rows to do again";
    case DeskQuestion::kWriteOver:
      return "Write over a badge";
  }
  return "";
}

// `base` and `text` matter only to the faint and default cases; red and green are fixed and depend
// on `darkBase` alone.
uint32_t RowInk(RowState state, bool darkBase, uint32_t base, uint32_t text) {
  switch (state) {
    case RowState::kCannot:
    case RowState::kFailed:
      return darkBase ? 0xFF8A80 : 0xAA0000;
    case RowState::kWritten:
      return darkBase ? 0x78DC78 : 0x006E00;
    case RowState::kBlank:
    case RowState::kCheckedIn: {
      // The text over the base in 160 parts of 256, channel by channel.
      uint32_t out = 0;
      // Shifts 0, 8 and 16 take blue, green and red. Black text on a white base gives 255 * 96 /
      // 256 = 95 in each channel, so 0x5F5F5F. The weights add up to 256, so a channel cannot pass
      // 255 and spill into the next.
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t t = (text >> shift) & 0xFF, b = (base >> shift) & 0xFF;
        out |= ((t * 160 + b * (256 - 160)) / 256) << shift;
      }
      return out;
    }
    // Waiting, skipped and writing rows come here and keep the table's own text colour.
    default:
      return text;
  }
}

}  // namespace desk
