/*
 * Keeps the tag layouts in one constant table searched from the top, so the first match wins and
 * returned pointers stay valid for the whole run.
 */
#include "badge/tag_types.h"

namespace badge {

namespace {

// NTAG213 before Ultralight C: a container of 12h reads as NTAG213.
constexpr TagType kTagTypes[] = {
    {"ntag213", 45, 0x12, 40, 40, 2, 0x03},     {"ntag215", 135, 0x3E, 130, 130, 16, 0x03},
    {"ntag216", 231, 0x6D, 226, 226, 16, 0x03}, {"ultralight", 16, 0x06, 16, -1, 0, 0x03},
    {"ultralightc", 48, 0x12, 40, -1, 0, 0x3A}, {"ultralightev1", 20, 0x06, 16, -1, 0, 0x3D},
};

}  // namespace

std::span<const TagType> TagTypes() { return kTagTypes; }

const TagType* TagTypeByName(std::string_view name) {
  for (const TagType& t : kTagTypes)
    if (name == t.name) return &t;
  return nullptr;
}

// 0x06 is shared as well: it finds ultralight, never ultralightev1.
const TagType* TagTypeByContainerSize(int ccSize) {
  for (const TagType& t : kTagTypes)
    if (t.ccSize == ccSize) return &t;
  return nullptr;
}

}  // namespace badge
