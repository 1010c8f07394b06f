// Installation settings: read once from the file kova.conf in the folder of
// the library itself ("key = value" lines, '#' comments, keys in any case),
// each overridable by the environment variable KOVA_<KEY IN UPPER CASE>.
// Every setting is documented in the README ("Installation settings").
#pragma once

#include <string>
#include <string_view>

namespace kova {

// The value of setting `key`, or `fallback` when it is set nowhere. A
// non-empty environment variable wins over the file.
std::string GetSetting(std::string_view key, std::string_view fallback = {});

// Where kova.conf is looked for: `folder` names the folder of the library
// itself (false: unknown, no file is read). The layer that knows the library
// hands it in when the library is loaded; settings never ask the platform.
// Forgets the values read so far.
void SetSettingsFolderSource(bool (*folder)(std::string* path));

// Forgets the file values read so far, so the next GetSetting reads the file
// again (tests write a settings file between cases).
void ReloadSettingsForTesting();

// Frees what the settings hold (the values read, a test's file); the unload
// handler calls it last. A later GetSetting reads the file again.
void ReleaseSettings();

// Reads settings from this file in place of kova.conf beside the library
// (empty: back to kova.conf). Forgets the values read so far.
void SetSettingsFileForTesting(const std::string& path);

}  // namespace kova
