// Command line of kova-relying-server.
#pragma once

#include <string>

#include "relying_server/relying_party.h"

namespace kova::example {

struct ServerOptions {
  std::string host = "127.0.0.1";  // loopback unless told otherwise
  int port = 8470;                 // 0: any free port
  std::string portFile;            // where the bound port is written
  std::string projectKeyFile;
  RelyingPartyOptions party;
};

// False with a message (or the usage text) in error.
bool ParseServerOptions(int argc, char** argv, ServerOptions* options, std::string* error);

}  // namespace kova::example
