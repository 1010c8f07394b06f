/*
 * Turns the command line into a ServerOptions whose initialisers already hold the defaults, so an
 * option that is absent leaves its field alone. Arguments are read left to right as name and value
 * pairs, and a repeated option overwrites the earlier value. The first bad argument ends the parse
 * with a message, with the fields set before it left changed.
 */
#include "relying_server/server_options.h"

#include <cstdlib>
#include <cstring>

namespace kova::example {
namespace {

// The defaults quoted here repeat the initialisers of ServerOptions and RelyingPartyOptions, so
// change both together.
constexpr const char* kUsage =
    "usage: kova-relying-server [--listen [HOST:]PORT] [--project NAME] [--project-key-file FILE]\n"
    "                           [--state FILE] [--fingers DIR --spool DIR] [--port-file FILE]\n"
    "                           [--challenge-seconds N]\n"
    "  --listen             address to serve on (default 127.0.0.1:8470; port 0 takes a free one)\n"
    "  --project            the server's own project in the library (default RelyingServer)\n"
    "  --project-key-file   file with the project key (32 hex digits); else KOVA_HOST_PROJECT_KEY\n"
    "  --state              the server's list of accounts and users (default relying-server-state.json)\n"
    "  --fingers, --spool   synthetic fingers FINGER_IMPRESSION.pgm and the spool folder of an agent\n"
    "                       on this machine: the page can then present a finger\n"
    "  --port-file          writes the port served on into FILE once listening\n"
    "  --challenge-seconds  how long after issue an answer is accepted (default 89)\n";

// Digits only, so signs and spaces are refused; the cap of five keeps atoi within 99999. A number
// above 65535 is refused after it has been written to port.
bool ParsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *port = std::atoi(text.c_str());
  return *port <= 65535;
}

}  // namespace

bool ParseServerOptions(int argc, char** argv, ServerOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    // Tested before the value check, since help takes no value; it too returns false, with the
    // usage text as the message.
    if (name == "--help" || name == "-h") {
      *error = kUsage;
      return false;
    }
    if (i + 1 >= argc) {
      *error = "missing value after " + name + "\n" + kUsage;
      return false;
    }
    std::string value = argv[++i];
    if (name == "--listen") {
      // Splitting at the last colon lets the host contain colons: "::1:8470" gives "::1" and 8470.
      // A bare port keeps the current host, while ":8470" empties it and is refused.
      size_t colon = value.rfind(':');
      if (colon != std::string::npos) {
        options->host = value.substr(0, colon);
        value = value.substr(colon + 1);
      }
      if (options->host.empty() || !ParsePort(value, &options->port)) {
        *error = "--listen takes [HOST:]PORT";
        return false;
      }
    } else if (name == "--project") {
      options->party.project = value;
    } else if (name == "--project-key-file") {
      options->projectKeyFile = value;
    } else if (name == "--state") {
      options->party.statePath = value;
    } else if (name == "--fingers") {
      options->party.fingersDir = value;
    } else if (name == "--spool") {
      options->party.spoolDir = value;
    } else if (name == "--port-file") {
      options->portFile = value;
    } else if (name == "--challenge-seconds") {
      int seconds = 0;
      // ParsePort serves here as a plain number parser; its 65535 limit lies above 3600.
      if (!ParsePort(value, &seconds) || seconds < 1 || seconds > 3600) {
        *error = "--challenge-seconds takes 1 to 3600";
        return false;
      }
      options->party.answerSeconds = seconds;
    } else {
      *error = "unknown option " + name + "\n" + kUsage;
      return false;
    }
  }
  return true;
}

}  // namespace kova::example
