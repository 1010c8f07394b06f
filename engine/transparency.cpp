/*
 * Keeps one sink pointer per thread, so a replaced sink has to be put back on the thread that set
 * it.
 */
#include "engine/transparency.h"

namespace kova::engine {
namespace {
thread_local TransparencySink* current = nullptr;
}  // namespace

TransparencySink* SetTransparencySink(TransparencySink* sink) {
  TransparencySink* previous = current;
  current = sink;
  return previous;
}

TransparencySink* CurrentTransparencySink() { return current; }

}  // namespace kova::engine
