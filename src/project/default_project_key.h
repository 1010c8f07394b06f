// The installation setting default_project_key: the 16-byte key with which
// client exports open the project "Default" by themselves.
#pragma once

#include <cstdint>
#include <string>

namespace kova::project {

// Parses 32 hexadecimal digits. False for anything else.
[[nodiscard]] bool ParseProjectKey(const std::string& text, uint8_t key[16]);

// The setting's value (default: the build constant KOVA_DEFAULT_PROJECT_KEY).
// False when the setting is not 32 hexadecimal digits: no key is guessed.
[[nodiscard]] bool DefaultProjectKey(uint8_t key[16]);

}  // namespace kova::project
