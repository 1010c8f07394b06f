// Presenting a synthetic finger: a copy of FINGER_IMPRESSION.pgm from the
// fingers folder goes into the spool folder of the agent's virtual scanner,
// under a temporary name first and then renamed, so the scanner never reads
// half a file. Both folders are the server's own settings; the request only
// chooses two numbers.
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "relying_server/api_error.h"
#include "relying_server/relying_party.h"

namespace kova::example {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The number becomes part of a file name in PresentFinger. The range limits it to at most four
// digits without a sign, so it cannot bring in a separator or another path.
int NumberField(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 9999) {
    throw ApiError(400, "bad-field", std::string("\"") + name + "\" must be a number from 0 to 9999");
  }
  return static_cast<int>(it->get<int64_t>());
}

}  // namespace

json RelyingParty::FingerChoices() const {
  json choices = {{"available", false}, {"fingers", json::array()}, {"impressions", json::array()}};
  if (options_.fingersDir.empty() || options_.spoolDir.empty()) return choices;
  std::set<int> fingers, impressions;
  std::error_code error;
  // With the error_code form a folder that cannot be opened yields no entries instead of throwing,
  // and "available" stays false.
  for (const auto& file : fs::directory_iterator(options_.fingersDir, error)) {
    int finger = -1, impression = -1;
    char tail = 0;
    std::string name = file.path().filename().string();
    // sscanf counts conversions and would not report a mismatch in literal text after the last
    // one. The final letter is therefore read as a third conversion: "12_3.pgm" gives 12, 3 and
    // 'm'.
    if (std::sscanf(name.c_str(), "%d_%d.pg%c", &finger, &impression, &tail) == 3 && tail == 'm' &&
        finger >= 0 && impression >= 0) {
      // The sets sort and drop duplicates. Files 1_1, 1_2 and 2_1 give fingers 1, 2 and
      // impressions 1, 2, although 2_2 does not exist; PresentFinger checks the actual pair.
      fingers.insert(finger);
      impressions.insert(impression);
    }
  }
  choices["available"] = !fingers.empty();
  choices["fingers"] = fingers;
  choices["impressions"] = impressions;
  return choices;
}

json RelyingParty::PresentFinger(const json& body) {
  if (!body.is_object()) throw ApiError(400, "bad-json", "the body must be a JSON object");
  int finger = NumberField(body, "finger"), impression = NumberField(body, "impression");
  if (options_.fingersDir.empty() || options_.spoolDir.empty()) {
    throw ApiError(404, "no-scanner-here", "no agent's scanner on this machine to present a finger to");
  }
  fs::path source = fs::path(options_.fingersDir) / (std::to_string(finger) + "_" + std::to_string(impression) + ".pgm");
  std::error_code error;
  if (!fs::is_regular_file(source, error)) throw ApiError(404, "unknown-finger", "no such synthetic finger");
  // Guards spoolSequence_, whose increment keeps two fingers presented in the same second apart,
  // as in present-1000-4 and present-1000-5.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string stem = "present-" + std::to_string(NowSeconds()) + "-" + std::to_string(++spoolSequence_);
  // The partial file already lies in the spool folder, so the rename needs no copying even if the
  // fingers folder is on another file system.
  fs::path temporary = fs::path(options_.spoolDir) / (stem + ".part");
  fs::path target = fs::path(options_.spoolDir) / (stem + ".pgm");
  if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error)) {
    throw ApiError(500, "spool", "the finger cannot be put into the spool folder");
  }
  fs::rename(temporary, target, error);
  if (error) {
    // Passing error keeps a failed removal from throwing a different exception; the ApiError below
    // is thrown either way.
    fs::remove(temporary, error);
    throw ApiError(500, "spool", "the finger cannot be put into the spool folder");
  }
  return {{"finger", finger}, {"impression", impression}};
}

}  // namespace kova::example
