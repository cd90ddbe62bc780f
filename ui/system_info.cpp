/*
 * Supplies fixed display metrics, colours and a logo size through one global object, which
 * SetSystem() can swap for another.
 */
#include "res/templates.h"
#include "ui/window.h"

namespace ui {

int SystemInfo::Metric(int which) const {
  switch (which) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXEDGE:
      return 2;
    default:
      return 0;
  }
}

uint32_t SystemInfo::Colour(int index) const {
  switch (index) {
    case COLOR_WINDOW:
      return 0xFFFFFF;
    case COLOR_WINDOWTEXT:
      return 0x000000;
    case COLOR_BTNSHADOW:
      return 0xA0A0A0;
    case COLOR_BTNHIGHLIGHT:
      return 0xFFFFFF;
    default:
      return 0;
  }
}

// For an id other than the logo's, the outputs stay untouched.
bool SystemInfo::BitmapSize(int id, int* width, int* height) const {
  if (id != res::IDB_LOGO) return false;
  *width = 150;
  *height = 57;
  return true;
}

namespace {
const SystemInfo g_builtIn;
const SystemInfo* g_system = &g_builtIn;
}  // namespace

const SystemInfo& System() { return *g_system; }

// Null brings back the built-in object. Only the pointer is kept, so `info` must outlive its use.
const SystemInfo* SetSystem(const SystemInfo* info) {
  const SystemInfo* old = g_system;
  g_system = info ? info : &g_builtIn;
  return old;
}

}  // namespace ui
