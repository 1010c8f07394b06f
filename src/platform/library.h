// Loading the scanner driver: the host executable's folder, and a library
// loaded by full path only (never through the search path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kova::platform {

// The folder of the host executable, without a trailing separator. False when
// it cannot be determined or its path does not fit the system's buffer.
[[nodiscard]] bool HostExecutableFolder(std::string* folder);

using LibraryHandle = void*;

// Loads the library at this full path; nullptr on failure.
LibraryHandle LoadLibraryByPath(const std::string& path);
enum class CheckedLoad { kLoaded, kMissing, kRefused, kLoadFailed };

// Reads the whole file at this full path, hands its bytes to `judge`, and
// loads it only when judge accepts them, so that the file judged is the file
// loaded: on Windows it stays open with writers, renames and deletes denied
// from the read until the load is done; on POSIX the load is refused unless
// the path still names the very file that was read. kMissing when the file
// does not exist, kRefused when judge says no or it cannot be read whole.
CheckedLoad LoadCheckedLibrary(const std::string& path,
                               const std::function<bool(const uint8_t* bytes, size_t length)>& judge,
                               LibraryHandle* library);

// The address of an exported function; nullptr when absent.
void* FindFunction(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// The platform's file name of the scanner driver: fxISOscan.dll on Windows,
// libfxISOscan.so elsewhere.
const char* DriverFileName();

// folder + the platform's separator + name.
std::string PathInFolder(const std::string& folder, const char* name);

}  // namespace kova::platform
