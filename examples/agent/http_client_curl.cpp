/*
 * Sends each request over a fresh libcurl easy handle and gathers the answer body in memory.
 * MakeHttpClient checks the scheme and strips trailing slashes, and Send appends the path to that
 * base. While curl_easy_perform runs, libcurl calls Collect for arriving data and CheckStop for
 * progress, and either one can end the transfer by its return value.
 */
#include <curl/curl.h>

#include "agent/http_client.h"

namespace kova::example {
namespace {

// Called once per received piece, so the limit is checked against the running total: a body of
// exactly 1048576 bytes passes, one byte more does not. libcurl treats a return other than size *
// count as a write error.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  std::string* body = static_cast<std::string*>(target);
  if (body->size() + size * count > kMostAnswerBytes) return 0;  // ends the transfer
  body->append(data, size * count);
  return size * count;
}

// A non-zero return makes curl_easy_perform fail, so Send reports a stop as false, just like an
// unreachable server.
int CheckStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

class CurlClient : public HttpClient {
 public:
  CurlClient(std::string base, const std::atomic<bool>* stop) : base_(std::move(base)), stop_(stop) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  ~CurlClient() override { curl_global_cleanup(); }

  bool Send(const std::string& method, const std::string& path, const std::string& body, int timeoutSeconds,
            HttpResult* result, std::string* error) override {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
      *error = "libcurl cannot start a transfer";
      return false;
    }
    std::string url = base_ + path;
    result->body.clear();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result->body);
    // libcurl calls the progress callback only while this is 0; without it the stop flag would go
    // unread.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop_));
    if (method == "POST") {
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      // libcurl does not copy POSTFIELDS, so body must stay alive until the transfer ends. The
      // explicit size replaces a strlen.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // HTTP errors are not transfer errors here: a 404 arrives as CURLE_OK and goes to the caller
    // as a status.
    if (code != CURLE_OK) {
      *error = curl_easy_strerror(code);
      return false;
    }
    result->status = static_cast<int>(status);
    return true;
  }

 private:
  std::string base_;
  // Not owned; the flag must outlive the client.
  const std::atomic<bool>* stop_;
};

}  // namespace

std::unique_ptr<HttpClient> MakeHttpClient(const std::string& serverUrl, const std::atomic<bool>* stop,
                                           std::string* error) {
  if (serverUrl.rfind("http://", 0) != 0 && serverUrl.rfind("https://", 0) != 0) {
    *error = "the server address must start with http:// or https://";
    return nullptr;
  }
  std::string base = serverUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return std::make_unique<CurlClient>(base, stop);
}

}  // namespace kova::example
