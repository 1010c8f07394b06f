// What the virtual scanner showed, for tests and tools: with the setting
// status_dir, the file fxISOscan-status.txt there ("key = value" lines,
// rewritten after every grab and language change) and fxISOscan-prompts.txt
// (one line per grab: the prompt, with '\' and line breaks escaped).
//
//   language = 1              last value given to FXISOSCAN_SetLanguage (-1: none yet)
//   grabs = 3                 grabs since the driver was loaded
//   prompt = Place finger     prompt of the last grab (escaped as above)
//   mode = 8                  mode, minimum quality, result and quality of the last grab
//   minimum_quality = 40
//   result = 0
//   quality = 73
//   origin = synthetic:1/2    where the last image came from
#pragma once

#include <cstdint>
#include <string>

namespace fxisoscan {

void RecordLanguage(const std::string& statusDir, int32_t language);
void RecordGrab(const std::string& statusDir, const char* prompt, int32_t mode, int32_t minimumQuality,
                int32_t result, int32_t quality, const std::string& origin);

}  // namespace fxisoscan
