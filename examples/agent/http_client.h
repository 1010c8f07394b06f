// The agent's HTTP transport: libcurl natively, WinHTTP on Windows (a
// system library, so the agent needs no DLL beyond Windows' own).
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace kova::example {

// Longest answer body taken from a server; a longer one fails the transfer.
constexpr size_t kMostAnswerBytes = 1024 * 1024;

struct HttpResult {
  int status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // method "GET" or "POST" (with a JSON body) on path below the server's
  // address. False when no answer came (error says why); any HTTP status
  // counts as an answer.
  virtual bool Send(const std::string& method, const std::string& path, const std::string& body,
                    int timeoutSeconds, HttpResult* result, std::string* error) = 0;
};

// serverUrl: http://HOST[:PORT] or https://HOST[:PORT]. A transfer ends early
// once *stop is set.
std::unique_ptr<HttpClient> MakeHttpClient(const std::string& serverUrl, const std::atomic<bool>* stop,
                                           std::string* error);

}  // namespace kova::example
