#include "relying_server/http_api.h"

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

}  // namespace

void InstallRoutes(httplib::Server* server, RelyingParty* party) {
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
