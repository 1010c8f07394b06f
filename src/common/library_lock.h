// The library's one process-wide lock. Every export holds it for its whole
// run (api/export_guard.h), so exports called from several threads run one
// after the other; the unload handler takes it only when it is free
// (project/unload_save.cpp). Recursive: an export may call another one
// (OpenProject draws its template key through GetTrueRandom).
#pragma once

#include <mutex>

namespace kova {

std::recursive_mutex& LibraryLock();

}  // namespace kova
