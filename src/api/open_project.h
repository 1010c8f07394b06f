// Opening a project: the work behind KOVAAuthenticator_OpenProject and the
// automatic open of "Default" that every client export makes first.
#pragma once

#include <cstdint>
#include <string>

#include "common/codes.h"

namespace kova::api {

enum class OpenMode {
  kExplicit,  // the host's own OpenProject: a refused store is moved aside and a new one created
  kAuto,      // a client export's automatic open: never creates over store files that exist
};

// kOk when the project is open, kInternal on any failure.
Status OpenProject(const char* projectName, const uint8_t* projectKey, OpenMode mode);

// Client exports call this before anything else: when no OpenProject has
// succeeded yet, it opens "Default" with the default project key. Returns
// the status of that attempt (kOk when a project was already open); the
// exports go on whatever it returns.
Status AutoOpenProject();

// The services OpenProject depends on; tests replace them.
struct OpenProjectServices {
  bool (*hostExecutableFolder)(std::string* folder);
  bool (*driverFilesAreGenuine)(const std::string& folder);
  int32_t (*engineStart)();
  int32_t (*trueRandom)(uint8_t* sixteenBytes);  // 0 on success
};
// nullptr restores the real services.
void SetOpenProjectServicesForTesting(const OpenProjectServices* services);

}  // namespace kova::api
