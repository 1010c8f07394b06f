// The diagnostic trace of OpenProject: one line "x86: <current directory>,
// <step>\n" per step, appended to the platform's trace file, which is opened
// anew for every line. A line that cannot be written is dropped. Lines carry
// no key, entropy or other secret.
#pragma once

#include <string>

namespace kova::api {

// The trace file under the installation setting trace_file.
std::string OpenTraceFilePath();

void TraceOpenStep(const char* step);

}  // namespace kova::api
