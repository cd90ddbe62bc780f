// Words for PC/SC result codes, and the Reset command's ATR parser.
#include "scard/result_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Codes are listed as uint32_t because a value such as 0x80100001 does not fit a signed 32-bit
// integer, and each is cast to int32_t for the call. The rows outside the #ifndef must read the
// same on every platform.
TEST(ResultText, Table) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "OK"},
      {0x80100001, "An internal consistency check failed."},
      {0x8010000C,
       "The operation requires a smart card but no smart card is currently in the device."},
      {0x80100017, "The specified reader is not currently available for use."},
      {0x80100019, "The PCI Receive buffer was too small."},
      {0x8010001E, "The Smart card resource manager has shut down."},
      {0x80100065,
       "The reader cannot communicate with the card due to ATR configuration conflicts."},
      {0x80100069, "The card has been removed so that further communication is not possible."},
      {0x80100018, "Unknown error code."},
#ifndef _WIN32
      // Codes the table lacks: pcsc-lite's own words, where it has any (on
      // Windows the system's message table's, which differ by version).
      {0x8010001F, "Feature not supported."},
      {0x8010002E, "Cannot find a smart card reader."},
      {0x80100064, "Unknown error code."},
      {0x8010006A, "Access denied."},
      {1, "Unknown error code."},
      {0xFFFFFFFF, "Unknown error code."},
#endif
  };
  for (const auto& [code, text] : cases)
    EXPECT_STREQ(ResultText(static_cast<int32_t>(code)), text) << std::hex << code;
}

// The lengths add up as 38 bytes before the quote, 1 for the quote and 42 after it, 81 in all. The
// same quote in UTF-8 would take 3 bytes and make it 83.
TEST(ResultText, InvalidValueHoldsTheWindows1252Quote) {
  const char* t = ResultText(static_cast<int32_t>(0x80100011));
  ASSERT_EQ(strlen(t), 81u);
  // Without the cast a signed char would hold 0x92 as -110 and never equal 146.
  EXPECT_EQ(static_cast<unsigned char>(t[38]), 0x92);
  EXPECT_EQ(std::string(t, 38), "One or more of the supplied parameters");
  EXPECT_EQ(std::string(t + 39), " values could not be properly interpreted.");
}

}  // namespace

#include "scard/status_words.h"

namespace {

// Some words carry a number in their low bits: 0x6C10 gives 0x10, so 16 bytes, and 0x63C2 gives
// its last digit, 2 tries. In 0x6100 the zero stands for 256. A count of 1 must use the singular,
// and a word with no known meaning gives an empty string.
TEST(StatusWords, MeaningsOfIsoAndStorageCardWords) {
  struct Case {
    int sw;
    const char* meaning;
  } cases[] = {
      {0x9000, "Success"},
      {0x6E00, "Class not supported"},
      {0x6D00, "Instruction not supported"},
      {0x6300, "Operation failed"},
      {0x6A81, "Function not supported"},
      {0x6A82, "File or address not found"},
      {0x6C10, "Wrong Le: 16 bytes available"},
      {0x6C01, "Wrong Le: 1 byte available"},
      {0x6106, "6 more bytes available (GET RESPONSE)"},
      {0x6100, "256 more bytes available (GET RESPONSE)"},
      {0x63C2, "Verification failed, 2 tries left"},
      {0x63C1, "Verification failed, 1 try left"},
      {0x6982, "Security status not satisfied"},
      {0x1234, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusWordMeaning(c.sw), c.meaning) << std::hex << c.sw;
}

}  // namespace
