// Installation settings: read once from the file kova.conf beside the
// library ("key = value" lines, '#' comments), each overridable by the
// environment variable KOVA_<KEY IN UPPER CASE>. Every setting is documented
// in the README.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// The value of setting `key`, or `fallback` when it is set nowhere.
std::string GetSetting(std::string_view key, std::string_view fallback = {});

// Forgets the values read so far (tests change the environment between cases).
void ReloadSettingsForTesting();

}  // namespace kova
