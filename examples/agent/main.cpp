// kova-agent: the client host. It opens its project, asks the relying
// server for challenges (long poll), runs each through the library's client
// exports (the finger is captured there) and posts the answer back. An
// unreachable server is retried with a growing pause.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "agent/http_client.h"
#include "agent/operations.h"
#include "common/project_key.h"
#include "common/statuses.h"

using namespace kova::example;
using nlohmann::json;

namespace {

// Set by the stop handlers and read by the main loop, Pause and PostAnswer. It is atomic because
// the setter runs in a signal handler or on another thread.
std::atomic<bool> stopRequested{false};

constexpr const char* kUsage =
    "usage: kova-agent [--server URL] [--project NAME] [--project-key-file FILE] [--name NAME]\n"
    "                  [--display-suffix TEXT]\n"
    "  --server            the relying server (default http://127.0.0.1:8470)\n"
    "  --project           this machine's project in the library (default Agent)\n"
    "  --project-key-file  file with the project key (32 hex digits); else KOVA_HOST_PROJECT_KEY\n"
    "  --name              the agent's name towards the server (default agent)\n"
    "  --display-suffix    shown in parentheses after the account name while enrolling\n";

// The defaults are repeated in the text of kUsage; change both together.
struct AgentOptions {
  std::string server = "http://127.0.0.1:8470";
  std::string project = "Agent";
  std::string projectKeyFile;
  std::string name = "agent";
  std::string displaySuffix;
};

// Options come strictly in name and value pairs, so a last name without a value fails, as does an
// unknown name, and main prints the usage. When an option is repeated, the last value wins.
bool ParseOptions(int argc, char** argv, AgentOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (name == "--server") options->server = value;
    else if (name == "--project") options->project = value;
    else if (name == "--project-key-file") options->projectKeyFile = value;
    else if (name == "--name") options->name = value;
    else if (name == "--display-suffix") options->displaySuffix = value;
    else return false;
  }
  return true;
}

#if defined(_WIN32)
// Windows calls this on a thread of its own. TRUE marks the event as handled, so Ctrl+C does not
// go on to the default handler, which would end the process before main can unload the library.
BOOL WINAPI OnConsoleEvent(DWORD) {
  stopRequested = true;
  return TRUE;
}
void InstallStopHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
#else
// Does nothing beyond the atomic store, since little else is allowed inside a signal handler.
void OnStopSignal(int) { stopRequested = true; }
void InstallStopHandler() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}
#endif

// Sleeps in slices of 100 ms so that a stop request is noticed within about one slice; 30 s makes
// 300 slices.
void Pause(int seconds) {
  for (int i = 0; i < seconds * 10 && !stopRequested; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Percent-encodes every byte other than letters, digits, '-', '_' and '.', so "a b" becomes
// "a%20b". The loop variable is unsigned because isalnum is undefined for negative values and %02X
// must see 0 to 255.
std::string QueryText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for '%', two hex digits and the terminator.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// A text field of what the server sent, for the log: empty when absent or
// not text, anything outside blank..tilde shown as '?'. The challenge itself
// is checked by the library; this is only what the agent prints before.
std::string Printable(std::string text) {
  // Cut by bytes, before the replacement below, which turns a multi-byte UTF-8 character into one
  // '?' per byte.
  text.resize(std::min<size_t>(text.size(), 300));
  for (char& c : text) {
    // Bytes from 0x80 up are caught either way: where char is signed they are negative and fall
    // under 0x20, otherwise they exceed 0x7E.
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return text;
}

// The checks run left to right so that object[name] is reached only for an object that has the
// field. A discarded parse result is no object and gives an empty text.
std::string LogText(const json& object, const char* name) {
  if (!object.is_object() || !object.contains(name) || !object[name].is_string()) return std::string();
  return Printable(object[name].get<std::string>());
}

// Posts the answer, retrying while the server cannot be reached; the
// server's verdict is printed.
void PostAnswer(HttpClient& http, uint64_t id, const json& answer) {
  std::string path = "/api/agent/challenges/" + std::to_string(id) + "/answer";
  // The pauses run 1, 2, 4, 8, 16 and then 30 s. There is no limit on attempts; a stop request
  // ends the loop and leaves the answer undelivered.
  for (int pause = 1; !stopRequested; pause = std::min(pause * 2, 30)) {
    HttpResult result;
    std::string error;
    // Send is true for any HTTP status, so even a 500 ends the retries and is printed as the
    // verdict.
    if (http.Send("POST", path, answer.dump(), 30, &result, &error)) {
      // With exceptions off, a body that is not JSON gives a discarded value; both LogText calls
      // then return empty and the raw body is printed.
      json reply = json::parse(result.body, nullptr, false);
      std::string verdict = LogText(reply, "outcome");
      if (verdict.empty()) verdict = LogText(reply, "message");
      if (verdict.empty()) verdict = Printable(result.body);
      std::printf("  server (%d): %s\n", result.status, verdict.c_str());
      return;
    }
    std::printf("  server unreachable (%s), retrying the answer in %d s\n", error.c_str(), pause);
    std::fflush(stdout);
    Pause(pause);
  }
}

}  // namespace

// Exits with 2 for bad options, project key or server address, 1 when the library cannot be loaded
// or opened, and 0 after a requested stop.
int main(int argc, char** argv) {
  AgentOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  // Unbuffered: the output is a log that must be complete when the process
  // is ended from outside.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::array<uint8_t, 16> key{};
  std::string error;
  if (!ReadProjectKey(options.projectKeyFile, &key, &error)) {
    std::fprintf(stderr, "kova-agent: %s\n", error.c_str());
    return 2;
  }
  KovaLibrary library;
  if (!library.Load(&error)) {
    std::fprintf(stderr, "kova-agent: %s\n", error.c_str());
    return 1;
  }
  int32_t opened = library.OpenProject(options.project.c_str(), key.data());
  // Comes before the status check so that the failure path clears the key as well.
  key.fill(0);
  if (opened != KOVA_STATUS_OK) {
    std::fprintf(stderr, "kova-agent: the library cannot open the project %s (status %d)\n",
                 options.project.c_str(), opened);
    return 1;
  }
  // From here on a stop request only sets the flag, which lets the loop below finish and reach
  // Unload.
  InstallStopHandler();
  auto http = MakeHttpClient(options.server, &stopRequested, &error);
  if (!http) {
    std::fprintf(stderr, "kova-agent: %s\n", error.c_str());
    return 2;
  }
  std::printf("kova-agent %s: project %s, asking %s for challenges\n", options.name.c_str(),
              options.project.c_str(), options.server.c_str());
  std::fflush(stdout);

  OperationContext context{&library, options.displaySuffix};
  // The wait asked of the server is 20, below the 30 s timeout given to Send, so a quiet poll can
  // be answered before the client gives up.
  const std::string poll = "/api/agent/next?wait=20&agent=" + QueryText(options.name);
  int pause = 1;
  while (!stopRequested) {
    HttpResult result;
    if (!http->Send("GET", poll, std::string(), 30, &result, &error)) {
      // A stop can itself make Send fail, so this is checked before the server is called
      // unreachable.
      if (stopRequested) break;
      std::printf("server unreachable (%s), retrying in %d s\n", error.c_str(), pause);
      std::fflush(stdout);
      Pause(pause);
      pause = std::min(pause * 2, 30);
      continue;
    }
    // Any answer, whatever its status, resets the growing pause.
    pause = 1;
    // 204 carries no challenge, so the next poll starts without a pause.
    if (result.status == 204) continue;
    json challenge = json::parse(result.body, nullptr, false);
    // The order matters: a discarded or non-object value must be ruled out before its fields are
    // read. A negative, fractional or text id is refused, so the conversion to uint64_t below is
    // exact.
    if (result.status != 200 || !challenge.is_object() || !challenge.contains("id") ||
        !challenge["id"].is_number_unsigned()) {
      std::printf("the server answered %d without a challenge; retrying in 5 s\n", result.status);
      Pause(5);
      continue;
    }
    uint64_t id = challenge["id"].get<uint64_t>();
    std::string op = LogText(challenge, "op");
    // A missing request becomes an empty object, and the names are then simply printed as empty.
    const json request = challenge.value("request", json::object());
    std::string user = LogText(request, "userName");
    std::string account = LogText(request, "accountName");
    std::printf("challenge %llu: %s %s%s%s\n", static_cast<unsigned long long>(id), op.c_str(), user.c_str(),
                user.empty() ? "" : " of ", account.c_str());
    json answer;
    auto started = std::chrono::steady_clock::now();
    // On false there is no answer to post, and the loop goes on to the next poll.
    if (!RunChallenge(context, challenge, &answer, &error)) {
      std::printf("  cannot run it: %s\n", error.c_str());
      continue;
    }
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                       .count();
    // Each branch of RunChallenge that succeeds puts a status in the answer, so the field is
    // present here.
    int32_t status = answer["status"].get<int32_t>();
    std::printf("  library: %d (%s) in %lld ms\n", status, StatusMeaning(status), ms);
    PostAnswer(*http, id, answer);
  }
  library.Unload();  // saves what is unsaved before the process ends
  std::printf("kova-agent %s: stopped\n", options.name.c_str());
  return 0;
}
