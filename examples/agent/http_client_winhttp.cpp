/*
 * Sends each request through WinHTTP with a session, connection and request handle opened for that
 * one call and closed when Send returns. MakeHttpClient splits the address into scheme, host and
 * port beforehand, because WinHTTP takes them separately. Send then goes strictly in order: send,
 * receive, query the status, read the body in chunks. A step that fails with a WinHTTP error puts
 * its name and the error code in *error.
 */
#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "agent/http_client.h"

namespace kova::example {
namespace {

// Copies each char into one wchar_t without decoding, so the text has to be ASCII.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Owns one WinHTTP handle and closes it on every way out of Send. Copying is deleted because two
// owners would close the handle twice. Locals die in reverse order, so the request closes before
// its connection and the connection before its session.
struct Handle {
  HINTERNET value = nullptr;
  explicit Handle(HINTERNET h) : value(h) {}
  ~Handle() {
    if (value != nullptr) WinHttpCloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Call it straight after the failing step, since a later API call may overwrite the thread's error
// code. In Send's return statements it runs before the Handle destructors do.
std::string LastError(const char* step) { return std::string(step) + " failed (error " + std::to_string(GetLastError()) + ")"; }

class WinHttpClient : public HttpClient {
 public:
  WinHttpClient(std::wstring host, INTERNET_PORT port, bool secure)
      : host_(std::move(host)), port_(port), secure_(secure) {}

  bool Send(const std::string& method, const std::string& path, const std::string& body, int timeoutSeconds,
            HttpResult* result, std::string* error) override {
    result->body.clear();
    Handle session(WinHttpOpen(L"kova-agent", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.value == nullptr) return (*error = LastError("WinHttpOpen"), false);
    int timeout = timeoutSeconds * 1000;
    // In milliseconds: name resolution and connecting get 5 s each, while sending and receiving
    // each get the caller's limit. These are limits per phase, not one for the whole transfer.
    WinHttpSetTimeouts(session.value, 5000, 5000, timeout, timeout);
    Handle connection(WinHttpConnect(session.value, host_.c_str(), port_, 0));
    if (connection.value == nullptr) return (*error = LastError("WinHttpConnect"), false);
    Handle request(WinHttpOpenRequest(connection.value, Widen(method).c_str(), Widen(path).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      secure_ ? WINHTTP_FLAG_SECURE : 0));
    if (request.value == nullptr) return (*error = LastError("WinHttpOpenRequest"), false);
    const wchar_t* headers = L"Content-Type: application/json\r\n";
    // A header length of -1 lets WinHTTP measure the null-terminated string. Passing the body size
    // as both optional and total length means the whole body goes out with this call.
    if (!WinHttpSendRequest(request.value, headers, static_cast<DWORD>(-1L),
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                            static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0)) {
      return (*error = LastError("WinHttpSendRequest"), false);
    }
    if (!WinHttpReceiveResponse(request.value, nullptr)) return (*error = LastError("WinHttpReceiveResponse"), false);
    DWORD status = 0, size = sizeof status;
    // With the number flag the status is written as a DWORD instead of text.
    if (!WinHttpQueryHeaders(request.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return (*error = LastError("WinHttpQueryHeaders"), false);
    }
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request.value, &available)) return (*error = LastError("WinHttpQueryDataAvailable"), false);
      // Zero bytes available marks the end of the body.
      if (available == 0) break;
      // Checked before the chunk is allocated, so an oversized answer costs no further memory.
      if (result->body.size() + available > kMostAnswerBytes) return (*error = "the answer is too large", false);
      std::vector<char> chunk(available);
      DWORD read = 0;
      if (!WinHttpReadData(request.value, chunk.data(), available, &read)) return (*error = LastError("WinHttpReadData"), false);
      // read may be smaller than available, so only that many bytes are appended.
      result->body.append(chunk.data(), read);
    }
    result->status = static_cast<int>(status);
    return true;
  }

 private:
  std::wstring host_;
  INTERNET_PORT port_;
  bool secure_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(const std::string& serverUrl, const std::atomic<bool>*,
                                           std::string* error) {
  bool secure = serverUrl.rfind("https://", 0) == 0;
  if (!secure && serverUrl.rfind("http://", 0) != 0) {
    *error = "the server address must start with http:// or https://";
    return nullptr;
  }
  std::string rest = serverUrl.substr(secure ? 8 : 7);
  // Drops any path: "host:8443/x" becomes "host:8443". Without a slash, find gives npos and the
  // whole text stays.
  rest = rest.substr(0, rest.find('/'));
  INTERNET_PORT port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    std::string digits = rest.substr(colon + 1);
    // The length and digit checks come first so that stoi sees at most 99999 and cannot throw;
    // 65535 passes, 70000 is refused.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) > 65535) {
      *error = "the server address has a bad port";
      return nullptr;
    }
    port = static_cast<INTERNET_PORT>(std::stoi(digits));
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) {
    *error = "the server address has no host";
    return nullptr;
  }
  return std::make_unique<WinHttpClient>(Widen(rest), port, secure);
}

}  // namespace kova::example
