/*
 * Passes application messages to one replaceable sink function.
 */
#include "base/message_box.h"

#include <cstdio>

namespace ui {
namespace {

int StderrSink(const char* text, const char*, unsigned) {
  fprintf(stderr, "%s\n", text);
  return IDOK;
}

MessageBoxSink g_sink = StderrSink;

}  // namespace

MessageBoxSink SetAppMessageBoxSink(MessageBoxSink sink) {
  MessageBoxSink old = g_sink;
  // Null becomes the default, so g_sink is never null and AppMessageBox calls it unchecked.
  g_sink = sink ? sink : StderrSink;
  return old;
}

int AppMessageBox(const char* text, unsigned type) { return g_sink(text, "Corvane", type); }

}  // namespace ui
