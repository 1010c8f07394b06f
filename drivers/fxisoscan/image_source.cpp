/*
 * Supplies the image for a grab from a setting of the form kind:value, which selects generated
 * impressions, a fixed list of files or a watched folder. NextImage splits the setting and passes
 * the value to the matching helper, which fills the image and a text telling its origin. One
 * shared position remembers how far a sequence has got between calls and starts over when the
 * setting changes. Only the spool folder is waited for; the other kinds answer without waiting.
 */
#include "drivers/fxisoscan/image_source.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "drivers/fxisoscan/driver_os.h"
#include "synth/synth.h"

namespace fxisoscan {
namespace {

namespace fs = std::filesystem;

// A spool file that cannot be read yet is given this long to be completed.
// Long enough that a slow writer (or a loaded machine) is not mistaken for a
// broken file.
constexpr auto kSettleTime = std::chrono::milliseconds(5000);

// A spool needs no entry here, as its files are consumed when read.
struct Position {
  std::string source;       // the setting these positions belong to
  uint32_t nextImpression = 0;
  size_t nextFile = 0;
};

Position& ThePosition() {
  static Position position;
  return position;
}

bool ParseNumber(const std::string& text, uint32_t* value) {
  // Nine digits at most, so the largest value, 999999999, fits in 32 bits. The digit test also
  // refuses signs and spaces, which strtoul would accept.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

// Case is ignored, so ".PGM" counts. A name ending in ".rejected" does not match, which keeps
// files set aside from being picked up again.
bool IsImageName(const fs::path& path) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".pgm" || ext == ".bmp";
}

SourceResult Synthetic(const std::string& text, Position& pos, kova::synth::GrayImage* image,
                       std::string* origin) {
  uint32_t finger = 0, impression = 0;
  const size_t slash = text.find('/');
  // Without a slash the position is npos and substr takes the whole text. "3/7" gives impression 7
  // every time, while "3" gives 0, 1, 2 and so on over successive grabs.
  if (!ParseNumber(text.substr(0, slash), &finger)) return SourceResult::kMisconfigured;
  if (slash != std::string::npos) {
    if (!ParseNumber(text.substr(slash + 1), &impression)) return SourceResult::kMisconfigured;
  } else {
    impression = pos.nextImpression++;
  }
  kova::synth::Impression made = kova::synth::MakeImpression(finger, impression);
  image->width = made.width, image->height = made.height, image->pixels = std::move(made.pixels);
  *origin = "synthetic:" + std::to_string(finger) + "/" + std::to_string(impression);
  return SourceResult::kImage;
}

SourceResult Files(const std::string& list, Position& pos, kova::synth::GrayImage* image, std::string* origin) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    // Empty pieces are skipped: "A;;B;" yields A and B.
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  if (names.empty()) return SourceResult::kMisconfigured;
  // An unreadable file is passed over: the sequence goes on with the next.
  while (pos.nextFile < names.size()) {
    // The index moves on before the read, so a file is tried once only. After the last one each
    // call returns kNone until the setting changes.
    const std::string& name = names[pos.nextFile++];
    if (kova::synth::ReadImageFile(name, image)) {
      *origin = name;
      return SourceResult::kImage;
    }
  }
  return SourceResult::kNone;
}

// One look into the spool folder: the oldest image file, consumed.
bool TakeFromSpool(const fs::path& folder, kova::synth::GrayImage* image, std::string* origin) {
  // Goes round again only after a broken file was put out of the way, so the next oldest is tried
  // without waiting for another poll.
  for (;;) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened looks like an empty one, so the caller keeps polling and it
    // may appear later.
    if (ec) return false;
    bool found = false;
    fs::path oldest;
    fs::file_time_type oldestTime{};
    for (const auto& entry : it) {
      std::error_code e;
      if (!entry.is_regular_file(e) || !IsImageName(entry.path())) continue;
      const auto t = entry.last_write_time(e);
      if (e) continue;
      // Equal write times are settled by path, so the choice does not depend on the order in which
      // the directory is listed.
      if (!found || t < oldestTime || (t == oldestTime && entry.path() < oldest)) {
        oldest = entry.path(), oldestTime = t, found = true;
      }
    }
    if (!found) return false;
    const bool read = kova::synth::ReadImageFile(oldest.string(), image);
    std::error_code e;
    if (read) {
      fs::remove(oldest, e);
      *origin = oldest.string();
      return true;
    }
    // Perhaps still being written: give it a moment before judging it.
    if (fs::file_time_type::clock::now() - oldestTime < kSettleTime) return false;
    // Not an image we can read: set it aside so it does not block the spool.
    fs::path rejected = oldest;
    rejected += ".rejected";
    fs::rename(oldest, rejected, e);
    if (e) fs::remove(oldest, e);
    // If the file can be neither renamed nor deleted, looping would pick it again without end.
    if (e) return false;
  }
}

}  // namespace

SourceResult NextImage(const std::string& source, int32_t timeoutMs, int32_t pollMs,
                       kova::synth::GrayImage* image, std::string* origin) {
  Position& pos = ThePosition();
  if (pos.source != source) pos = Position{source};
  const size_t colon = source.find(':');
  if (colon == std::string::npos) return SourceResult::kMisconfigured;
  const std::string kind = source.substr(0, colon), value = source.substr(colon + 1);
  if (kind == "synthetic") return Synthetic(value, pos, image, origin);
  if (kind == "files") return Files(value, pos, image, origin);
  if (kind != "spool" || value.empty()) return SourceResult::kMisconfigured;

  // A steady clock, so that a change of the system time neither shortens nor stretches the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The folder is looked at before the time is checked, so a timeout of 0 still gets one look.
    if (TakeFromSpool(fs::path(value), image, origin)) return SourceResult::kImage;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return SourceResult::kNone;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Never sleeps past the deadline: with 20 ms left and a poll of 50 it asks for 20, and then
    // looks once more.
    SleepMilliseconds(static_cast<int32_t>(std::min<int64_t>(left, pollMs)));
  }
}

}  // namespace fxisoscan
