#include "relying_server/http_api.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include "relying_server/api_error.h"
#include "relying_server/page.h"

namespace kova::example {
namespace {

using nlohmann::json;

void SendJson(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
  response.set_header("Cache-Control", "no-store");
}

void SendError(httplib::Response& response, int status, const std::string& code, const std::string& message) {
  SendJson(response, status, json{{"error", code}, {"message", message}});
}

json ParseBody(const httplib::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded()) throw ApiError(400, "bad-json", "the body is not JSON");
  return body;
}

int WaitSeconds(const httplib::Request& request) {
  if (!request.has_param("wait")) return 0;
  std::string text = request.get_param_value("wait");
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw ApiError(400, "bad-field", "\"wait\" must be a number of seconds from 0 to 60");
  }
  return std::min(std::stoi(text), 60);
}

uint64_t ChallengeId(const httplib::Request& request) {
  std::string text = request.matches[1];
  if (text.size() > 18) throw ApiError(404, "unknown-challenge", "no challenge of that id");
  return std::stoull(text);
}

// Every handler answers JSON; a refusal becomes its 4xx (or 500) error, and
// nothing thrown escapes into the HTTP library.
httplib::Server::Handler Json(std::function<void(const httplib::Request&, httplib::Response&)> work) {
  return [work](const httplib::Request& request, httplib::Response& response) {
    try {
      work(request, response);
    } catch (const ApiError& error) {
      SendError(response, error.httpStatus, error.code, error.what());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "relying server: %s\n", error.what());
      SendError(response, 500, "internal", "the server failed on this request");
    }
  };
}

void ServeAsset(httplib::Server* server, const char* path, const char* type, const char* content) {
  server->Get(path, [type, content](const httplib::Request&, httplib::Response& response) {
    response.set_content(content, type);
    response.set_header("Cache-Control", "no-store");
    // The page uses its own files only.
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'");
  });
}

bool LoopbackAddress(const std::string& host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The host part of a Host header: "127.0.0.1:8470" -> "127.0.0.1", "[::1]:8470" -> "[::1]".
std::string HostName(const std::string& header) {
  if (!header.empty() && header[0] == '[') return header.substr(0, header.find(']') + 1);
  return header.substr(0, header.find(':'));
}

std::string MediaType(const std::string& header) {
  std::string type = header.substr(0, header.find(';'));
  type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type;
}

// Loopback is reachable from every page in the operator's browser as well:
// a form or a fetch from another site (a "simple" request, sent without
// asking), or a site whose DNS name its owner points at 127.0.0.1 after the
// page has loaded. So the API refuses what a browser marks as coming from
// another site, bodies that are not declared JSON (a page elsewhere cannot
// send those without a CORS preflight, which this server never grants) and,
// while the server serves loopback, Host names that are not loopback's.
httplib::Server::HandlerResponse RefuseForeign(bool servesLoopback, const httplib::Request& request,
                                               httplib::Response& response) {
  if (request.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
  if (servesLoopback && !LoopbackAddress(HostName(request.get_header_value("Host")))) {
    SendError(response, 403, "foreign-host", "the Host is not a loopback address");
  } else if (std::string site = request.get_header_value("Sec-Fetch-Site");
             !site.empty() && site != "same-origin" && site != "none") {
    SendError(response, 403, "cross-site", "requests from pages of other sites are refused");
  } else if (request.method == "POST" && MediaType(request.get_header_value("Content-Type")) != "application/json") {
    SendError(response, 415, "not-json", "the body must be sent as application/json");
  } else {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  response.set_header("Connection", "close");  // the body is left unread
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

void InstallRoutes(httplib::Server* server, RelyingParty* party, const std::string& listenHost) {
  // Each long poll and each idle keep-alive connection of a browser holds a
  // worker for its time: more workers than the library's default of one per
  // core, so a page and a few agents never queue behind each other.
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server->set_keep_alive_timeout(2);
  server->set_payload_max_length(kMostBodyBytes);
  server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    switch (response.status) {
      case 404: SendError(response, 404, "not-found", "no such path"); break;
      case 413: SendError(response, 413, "too-large", "the body is larger than 64 KiB"); break;
      default: SendError(response, response.status, "http", "the request cannot be served"); break;
    }
  });

  const bool servesLoopback = LoopbackAddress(listenHost);
  server->set_pre_routing_handler([servesLoopback](const httplib::Request& request, httplib::Response& response) {
    return RefuseForeign(servesLoopback, request, response);
  });

  ServeAsset(server, "/", "text/html; charset=utf-8", kPageHtml);
  ServeAsset(server, "/page.css", "text/css; charset=utf-8", kPageCss);
  ServeAsset(server, "/page.js", "text/javascript; charset=utf-8", kPageJs);

  server->Get("/api/state", Json([party](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, party->State());
  }));
  server->Post("/api/challenges", Json([party](const httplib::Request& request, httplib::Response& response) {
    SendJson(response, 201, party->Issue(ParseBody(request)));
  }));
  server->Get(R"(/api/challenges/(\d+))", Json([party](const httplib::Request& request, httplib::Response& response) {
    SendJson(response, 200, party->Wait(ChallengeId(request), WaitSeconds(request)));
  }));
  server->Post("/api/finger", Json([party](const httplib::Request& request, httplib::Response& response) {
    SendJson(response, 200, party->PresentFinger(ParseBody(request)));
  }));

  server->Get("/api/agent/next", Json([party](const httplib::Request& request, httplib::Response& response) {
    std::string agent = request.has_param("agent") ? request.get_param_value("agent") : "agent";
    if (agent.empty() || agent.size() > 64 || !ValidUserName(agent)) {
      throw ApiError(400, "bad-field", "\"agent\" must be a name of 1 to 63 characters");
    }
    auto challenge = party->Take(agent, WaitSeconds(request));
    if (!challenge) {
      response.status = 204;
      return;
    }
    SendJson(response, 200, *challenge);
  }));
  server->Post(R"(/api/agent/challenges/(\d+)/answer)",
               Json([party](const httplib::Request& request, httplib::Response& response) {
                 SendJson(response, 200, party->Answer(ChallengeId(request), ParseBody(request)));
               }));
}

}  // namespace kova::example
