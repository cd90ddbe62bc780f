// What card an ATR names: the PC/SC storage card name a contactless reader
// puts in it, and the description in pcsc-tools' ATR list where that list is
// installed (read when asked, never copied here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scard {

inline constexpr char kAtrList[] = "/usr/share/pcsc/smartcard_list.txt";

// "MIFARE Ultralight / NTAG (Type 2)" for card name 00 03, and so on; "" when
// the ATR is no PC/SC storage card's.
std::string StorageCardName(const uint8_t* atr, size_t n);
// The ATR list's lines for this ATR (hex, spaces ignored), joined with "; ";
// "" when the list is missing or does not know it.
std::string AtrListDescription(const std::string& atrHex, const char* list = kAtrList);
// The sentences Reset adds after the ATR: " Card: NAME." and " Known as: ...".
std::string CardSentences(const std::string& atrHex, const char* list = kAtrList);

}  // namespace scard
