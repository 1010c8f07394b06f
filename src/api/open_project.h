// Opening a project: the work behind KOVAAuthenticator_OpenProject and the
// automatic open of "Default" that every client export makes first.
#pragma once

#include <cstdint>
#include <string>

namespace kova::api {

enum class OpenMode {
  kExplicit,  // the host's own OpenProject: a refused store is moved aside and a new one created
  kAuto,      // a client export's automatic open: never creates over store files that exist
};

// 0 when the project is open, 500 on any failure.
int32_t OpenProject(const char* projectName, const uint8_t* projectKey, OpenMode mode);

// Client exports call this before anything else: when no OpenProject has
// succeeded yet, it opens "Default" with the default project key. Returns
// the status of that attempt (0 when a project was already open); the
// exports go on whatever it returns.
int32_t AutoOpenProject();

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
