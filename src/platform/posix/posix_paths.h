// XDG base folders and small file helpers shared by the POSIX platform files.
#pragma once

#include <string>

namespace kova::platform::posix {

// $<variable> when it is an absolute path, else $HOME/<fallback>. Empty when
// neither can be found.
std::string XdgFolder(const char* variable, const char* homeRelativeFallback);

// Creates every missing folder of path with mode 0700. True when path is a
// folder afterwards.
bool MakeFolders(const std::string& path);

}  // namespace kova::platform::posix
