// The NFC Type 2 tags people lay on readers, as one table: memory, what the
// capability container says of it, where the dynamic lock bytes are, and the
// card name a PC/SC reader puts in the ATR. Plain data: the badge writer and
// reader and the virtual tag all take their layouts from here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace badge {

// The data area's first page, on every type.
constexpr int kDataAreaStart = 4;

struct TagType {
  const char* name;  // as the virtual tag's `tag` command takes it: "ntag215"
  int pages;         // all of the tag's memory
  uint8_t ccSize;    // capability container byte 2: the data area in 8-byte units
  int userEnd;       // first page after user memory
  int dynLockPage;   // where the dynamic lock bytes are; -1: none
  int pagesPerBit;   // pages one dynamic lock bit covers, from page 16
  uint8_t cardName;  // the ATR's PC/SC card name, low byte (00 03, 00 3A, 00 3D)
};

// Every type. Of types that share a container size, the one whose layout the
// size implies comes first.
std::span<const TagType> TagTypes();

// The type of that name, nullptr when none.
const TagType* TagTypeByName(std::string_view name);

// The type whose layout a container of this size implies, nullptr when no
// type has it. NTAG213 and Ultralight C share 12h: NTAG213's layout is taken.
const TagType* TagTypeByContainerSize(int ccSize);

// The data area's pages from kDataAreaStart, as a container of this size tells.
constexpr int DataAreaPages(int ccSize) { return ccSize * 8 / 4; }
// The first page after that data area.
constexpr int DataAreaEnd(int ccSize) { return kDataAreaStart + DataAreaPages(ccSize); }

}  // namespace badge
