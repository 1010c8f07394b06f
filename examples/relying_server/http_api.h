// The HTTP face of the relying server: the page at /, the operator's API
// under /api/ and the agents' API under /api/agent/ (docs/http-api.md).
#pragma once

#include <httplib.h>

#include <string>

#include "relying_server/relying_party.h"

namespace kova::example {

// Largest request body accepted; larger ones get 413.
constexpr size_t kMostBodyBytes = 64 * 1024;
// Requests served at the same time (long polls included).
constexpr size_t kWorkers = 32;

// listenHost: the address served; while it is loopback, requests must name
// a loopback Host (see RefuseForeign).
void InstallRoutes(httplib::Server* server, RelyingParty* party, const std::string& listenHost);

}  // namespace kova::example
