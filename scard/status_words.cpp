/*
 * Turns a two-byte status word into an English phrase. Words whose low byte carries a number, such
 * as a byte count or the tries left, are worded on the spot from their high byte; the others are
 * looked up by exact value in a fixed table. A word found in neither way gives an empty string.
 */
#include "scard/status_words.h"

#include <cstdio>

namespace {

// Entries are matched on the whole word, so their order is free. One starting with 61 or 6C would
// never be reached, because the switch below returns first.
const struct {
  int sw;
  const char* meaning;
} kWords[] = {
    {0x9000, "Success"},
    {0x6200, "Warning: no information given, memory unchanged"},
    {0x6281, "Warning: part of the returned data may be corrupted"},
    {0x6282, "Warning: end of file reached before Le bytes were read"},
    {0x6283, "Warning: selected file deactivated"},
    {0x6284, "Warning: file control information not formatted"},
    {0x6300, "Operation failed"},
    {0x6400, "Execution error, memory unchanged"},
    {0x6500, "Execution error, memory changed"},
    {0x6581, "Memory failure"},
    {0x6700, "Wrong length"},
    {0x6800, "Functions in CLA not supported"},
    {0x6881, "Logical channel not supported"},
    {0x6882, "Secure messaging not supported"},
    {0x6900, "Command not allowed"},
    {0x6981, "Command incompatible with the file structure"},
    {0x6982, "Security status not satisfied"},
    {0x6983, "Authentication method blocked"},
    {0x6984, "Referenced data not usable"},
    {0x6985, "Conditions of use not satisfied"},
    {0x6986, "Command not allowed (no current file)"},
    {0x6987, "Expected secure messaging data objects missing"},
    {0x6988, "Secure messaging data objects incorrect"},
    {0x6A00, "Wrong parameters P1-P2"},
    {0x6A80, "Incorrect parameters in the data field"},
    {0x6A81, "Function not supported"},
    {0x6A82, "File or address not found"},
    {0x6A83, "Record not found"},
    {0x6A84, "Not enough memory space"},
    {0x6A86, "Incorrect parameters P1-P2"},
    {0x6A87, "Lc inconsistent with P1-P2"},
    {0x6A88, "Referenced data not found"},
    {0x6B00, "Wrong parameters P1-P2"},
    {0x6D00, "Instruction not supported"},
    {0x6E00, "Class not supported"},
    {0x6F00, "No precise diagnosis"},
};

}  // namespace

std::string StatusWordMeaning(int sw) {
  char buf[96];
  const int sw1 = sw >> 8, sw2 = sw & 0xFF;
  switch (sw1) {
    case 0x61:
      // A low byte of 0 stands for 256: 6100 gives "256 more bytes available", 6101 "1 more byte
      // available".
      snprintf(buf, sizeof buf, "%d more byte%s available (GET RESPONSE)", sw2 ? sw2 : 256,
               sw2 == 1 ? "" : "s");
      return buf;
    case 0x6C:
      snprintf(buf, sizeof buf, "Wrong Le: %d byte%s available", sw2 ? sw2 : 256,
               sw2 == 1 ? "" : "s");
      return buf;
    case 0x63:
      // 63C0 to 63CF keep the remaining tries in the low four bits, so 63C1 reads "1 try left".
      // Other 63 words go on to the table, as 6300 does.
      if ((sw2 & 0xF0) == 0xC0) {
        snprintf(buf, sizeof buf, "Verification failed, %d tr%s left", sw2 & 0x0F,
                 (sw2 & 0x0F) == 1 ? "y" : "ies");
        return buf;
      }
      break;
    default:
      break;
  }
  for (const auto& w : kWords)
    if (w.sw == sw) return w.meaning;
  return "";
}
