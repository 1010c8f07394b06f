// Loading the scanner driver: the host executable's folder, and a library
// loaded by full path only (never through the search path).
#pragma once

#include <string>

namespace kova::platform {

// The folder of the host executable, without a trailing separator. False when
// it cannot be determined or its path does not fit the system's buffer.
[[nodiscard]] bool HostExecutableFolder(std::string* folder);

using LibraryHandle = void*;

// Loads the library at this full path; nullptr on failure.
LibraryHandle LoadLibraryByPath(const std::string& path);
// The address of an exported function; nullptr when absent.
void* FindFunction(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// The platform's file name of the scanner driver: fxISOscan.dll on Windows,
// libfxISOscan.so elsewhere.
const char* DriverFileName();

// folder + the platform's separator + name.
std::string PathInFolder(const std::string& folder, const char* name);

}  // namespace kova::platform
