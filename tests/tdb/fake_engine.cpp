/*
 * Implements the engine functions on one shared State, with a finger reduced to a number. A
 * capture takes the next scripted grab, extraction turns its finger into minutiae, and creating a
 * template writes them as bytes under a handle. Importing a template replaces the current
 * features, while loading a reference fills the other side of a match. Calls made before the step
 * they depend on are refused with an error code, so the order start, capture, extract, create or
 * match matters.
 */
#include "fake_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fingerprint/engine_adapter/engine_adapter.h"

namespace kova::fingerprint {
namespace fake {
namespace {

struct Minutia {
  int32_t x, y, angle, quality;
};

struct Features {
  uint32_t finger = 0;
  uint32_t padding = 0;
  std::vector<Minutia> minutiae;
};

// The has... flags say whether the member beside them may be used. The handle map holds the
// template bytes; a TemplateHandle carries just the number and the size.
struct State {
  bool started = false;
  bool hasImage = false;
  Grab image;
  bool hasFeatures = false;
  Features features;
  bool hasReference = false;
  Features reference;
  std::map<uint32_t, std::vector<uint8_t>> handles;
  uint32_t nextHandle = 1;
  Script script;
};

State& S() {
  // Built on first use, so it does not depend on the order in which static objects of different
  // source files are initialised.
  static State state;
  return state;
}

// Minutia 0 carries the finger in its offset from minutia 1, and both have
// the top quality so that every reduction keeps them.
std::vector<Minutia> MinutiaeOf(uint32_t finger, int32_t n) {
  std::vector<Minutia> out;
  for (int32_t i = 0; i < n; ++i) {
    Minutia m{};
    // Finger 341 gives x = 100 + 41 and y = 80 + 1, while minutia 1 stays at (97, 133) for every
    // finger.
    m.x = i == 0 ? 100 + static_cast<int32_t>(finger % 300) : 60 + (i * 37) % 300;
    m.y = i == 0 ? 80 + static_cast<int32_t>(finger / 300) : 80 + (i * 53) % 350;
    m.angle = (i * 47) % 360;
    m.quality = i < 2 ? 100 : 20 + (i * 13) % 70;
    out.push_back(m);
  }
  return out;
}

// Reverses MinutiaeOf. Moving all points by the same centroid leaves the differences unchanged:
// for finger 341 they are 44 and -52, so (44 - 3) + 300 * (-52 + 53) = 341.
uint32_t FingerOfBlock(const CompactMinutiae& block) {
  if (block.count < 2) return 0;
  const int32_t dx = block.points[0].x - block.points[1].x;  // finger % 300 + 3
  const int32_t dy = block.points[0].y - block.points[1].y;  // finger / 300 - 53
  return static_cast<uint32_t>((dx - 3) + 300 * (dy + 53));
}

// Writes a 10-byte header (mark, finger, extended flag, minutia count, padding length, low bytes
// first), 6 bytes per minutia and then the padding. The reduced form leaves the padding out, so 20
// minutiae take 130 bytes.
std::vector<uint8_t> Serialise(const Features& f, bool extended) {
  const uint32_t padding = extended ? f.padding : 0;
  std::vector<uint8_t> out = {'K', 'F'};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(f.finger >> (8 * i)));
  out.push_back(extended ? 1 : 0);
  out.push_back(static_cast<uint8_t>(f.minutiae.size()));
  out.push_back(static_cast<uint8_t>(padding));
  out.push_back(static_cast<uint8_t>(padding >> 8));
  for (const Minutia& m : f.minutiae) {
    out.push_back(static_cast<uint8_t>(m.x));
    out.push_back(static_cast<uint8_t>(m.x >> 8));
    out.push_back(static_cast<uint8_t>(m.y));
    out.push_back(static_cast<uint8_t>(m.y >> 8));
    // Scaling to one byte loses precision: 47 degrees becomes 33 and is read back as 46.
    out.push_back(static_cast<uint8_t>(m.angle * 255 / 360));
    out.push_back(static_cast<uint8_t>(m.quality));
  }
  out.insert(out.end(), padding, 0xA5);
  return out;
}

// On failure f may already hold the finger and the padding, so callers parse into a local object
// and use it only on success.
bool Parse(const std::vector<uint8_t>& in, Features* f) {
  if (in.size() < 10 || in[0] != 'K' || in[1] != 'F') return false;
  f->finger = in[2] | (in[3] << 8) | (in[4] << 16) | (static_cast<uint32_t>(in[5]) << 24);
  const uint32_t n = in[7];
  f->padding = in[8] | (in[9] << 8);
  // The size must match exactly; a template that is cut short or has extra bytes is refused.
  if (in.size() != 10 + 6 * n + f->padding) return false;
  f->minutiae.clear();
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = in.data() + 10 + 6 * i;
    // The cast to 16 bits restores the sign of a negative coordinate.
    f->minutiae.push_back({static_cast<int16_t>(p[0] | (p[1] << 8)), static_cast<int16_t>(p[2] | (p[3] << 8)),
                           p[4] * 360 / 255, p[5]});
  }
  return true;
}

int32_t Score(uint32_t a, uint32_t b) {
  if (a == b) return S().script.genuineScore;
  const auto& table = S().script.impostorScores;
  // The smaller finger comes first, as in SetImpostorScore, so either order finds the same score.
  auto found = table.find({std::min(a, b), std::max(a, b)});
  return found == table.end() ? 10 : found->second;
}

}  // namespace

Script& Current() { return S().script; }
void Reset() {
  S().script = Script{};
  // Without this, features or a reference from before the reset could still be matched.
  S().hasImage = S().hasFeatures = S().hasReference = false;
}
uint32_t HandlesInUse() { return static_cast<uint32_t>(S().handles.size()); }
void Queue(const Grab& grab, int times) {
  for (int i = 0; i < times; ++i) S().script.grabs.push_back(grab);
}
void SetImpostorScore(uint32_t a, uint32_t b, int32_t score) {
  S().script.impostorScores[{std::min(a, b), std::max(a, b)}] = score;
}
uint32_t FingerOfTemplate(const uint8_t* bytes, uint32_t length) {
  Features f;
  return Parse(std::vector<uint8_t>(bytes, bytes + length), &f) ? f.finger : 0;
}

}  // namespace fake

using fake::S;

int32_t EngineStart() {
  S().started = true;
  return 0;
}
bool EngineStarted() { return S().started; }

int32_t EngineCapture(int32_t mode, const char*, int32_t minimumQuality, int32_t, int32_t* quality) {
  if (!S().started) return 20;
  fake::Script& script = S().script;
  // Counted before the queue is looked at, so attempts that find no grab are included.
  ++script.grabCount;
  script.lastMinimumQuality = minimumQuality;
  script.lastMode = mode;
  if (script.grabs.empty()) return 16;
  const fake::Grab grab = script.grabs.front();
  script.grabs.pop_front();
  // A failed grab is used up but leaves the previous image in place.
  if (grab.result != 0) return grab.result;
  S().image = grab;
  S().hasImage = true;
  *quality = grab.quality;
  return 0;
}

int32_t EngineExtract() {
  if (!S().hasImage) return 12;
  S().features.finger = S().image.finger;
  S().features.minutiae = fake::MinutiaeOf(S().image.finger, S().image.minutiae);
  // Uses find because operator[] would add an entry to the script.
  auto padding = S().script.fullPadding.find(S().image.finger);
  S().features.padding = padding == S().script.fullPadding.end() ? 0 : padding->second;
  S().hasFeatures = true;
  return 0;
}

int32_t EngineMinutiaCount(int32_t* count) {
  if (!S().hasFeatures) return 8;
  *count = static_cast<int32_t>(S().features.minutiae.size());
  return 0;
}

int32_t EngineImageQuality(float* quality) {
  *quality = S().hasImage ? S().image.imageQuality : 0.0f;
  return 0;
}

uint8_t EngineImageStat() {
  if (!S().hasImage) return 0;
  // A stat of 0 in the grab means derived, which gives 20 to 69; finger 195 gives 65.
  return S().image.imageStat != 0 ? S().image.imageStat : static_cast<uint8_t>(20 + S().image.finger % 50);
}

int32_t EngineGetMinutia(int32_t index, int32_t* x, int32_t* y, int32_t* angle, int32_t* quality) {
  if (!S().hasFeatures || index < 0 || index >= static_cast<int32_t>(S().features.minutiae.size())) return 18;
  const auto& m = S().features.minutiae[index];
  *x = m.x;
  *y = m.y;
  *angle = m.angle;
  *quality = m.quality;
  return 0;
}

// Shortens the current features in place, so a full template has to be created before the
// reduction. Minutiae 0 and 1 survive, as n is at least 10, and the finger stays readable from a
// compact block.
int32_t EngineReduceMinutiae(int32_t n) {
  if (!S().hasFeatures || n < 10) return 18;
  auto& m = S().features.minutiae;
  if (static_cast<int32_t>(m.size()) > n) m.resize(n);  // the fake keeps its best ones first
  return 0;
}

int32_t EngineCreateTemplate(TemplateHandle* handle, int32_t, int32_t extendedData) {
  if (!S().hasFeatures || handle == nullptr || !S().handles.count(handle->number)) return 18;
  // Only reduced templates count down. With 2 the first one is created and the second fails; the
  // counter then rests at 0 and later ones succeed.
  if (extendedData == 0 && S().script.failReducedTemplateAt > 0 && --S().script.failReducedTemplateAt == 0) {
    return 18;
  }
  auto& bytes = S().handles[handle->number];
  bytes = fake::Serialise(S().features, extendedData != 0);
  handle->size = static_cast<uint32_t>(bytes.size());
  return 0;
}

int32_t EngineImportTemplate(const TemplateHandle* handle, int32_t) {
  if (handle == nullptr || !S().handles.count(handle->number)) return 18;
  fake::Features f;
  if (!fake::Parse(S().handles[handle->number], &f)) return 7;
  // Replaces whatever was extracted from the last capture; the finger just captured must be
  // extracted again before it can be matched.
  S().features = f;
  S().hasFeatures = true;
  return 0;
}

int32_t EngineLoadReference(const TemplateHandle* handle, int32_t) {
  if (handle == nullptr || !S().handles.count(handle->number)) return 18;
  fake::Features f;
  if (!fake::Parse(S().handles[handle->number], &f)) return 7;
  S().reference = f;
  S().hasReference = true;
  return 0;
}

int32_t EngineMatch(float, float* score) {
  if (!S().hasFeatures || !S().hasReference) return 18;
  // Counts only matches that had both sides present.
  ++S().script.matchCount;
  *score = static_cast<float>(fake::Score(S().features.finger, S().reference.finger)) / 100.0f;
  return 0;
}

int32_t EngineUpdateReference(float minimum, int32_t, float* score) {
  if (!S().hasFeatures || !S().hasReference) return 18;
  // Counted before the scripted refusal, so tests also see attempts that failed.
  ++S().script.updateCount;
  if (S().script.updateResult != 0) return S().script.updateResult;
  *score = static_cast<float>(fake::Score(S().features.finger, S().reference.finger)) / 100.0f;
  if (*score < minimum) return 13;
  fake::Features adapted = S().reference;
  adapted.padding += S().script.adaptationGrowth;
  // The adapted template becomes the current features, and the next EngineCreateTemplate writes
  // it. The reference stays as it was, and the growth shows only in the extended form.
  S().features = adapted;
  return 0;
}

int32_t EngineCompactMatch(const CompactMinutiae* a, const CompactMinutiae* b, int32_t, int32_t* score) {
  if (a == nullptr || b == nullptr || a->count == 0 || b->count == 0) return 18;
  // The finger is worked out from the points alone, so a wrongly built compact block gives a wrong
  // score.
  ++S().script.compactMatchCount;
  *score = fake::Score(fake::FingerOfBlock(*a), fake::FingerOfBlock(*b));
  return 0;
}

int32_t HandleInit(TemplateHandle* handle) {
  if (handle == nullptr) return 18;
  if (S().handles.size() >= kMaxHandles) return 1;
  *handle = TemplateHandle{};
  // Numbers are not reused after a release, so an old copy of a released handle is refused instead
  // of reaching another template.
  handle->number = S().nextHandle++;
  // Creates an empty entry; its presence is what makes the other functions accept the number.
  S().handles[handle->number];
  return 0;
}

int32_t HandleRelease(TemplateHandle* handle) {
  // erase returns 0 for an unknown number, so a second release gives 18.
  if (handle == nullptr || S().handles.erase(handle->number) == 0) return 18;
  *handle = TemplateHandle{};
  return 0;
}

int32_t HandleSetBytes(const uint8_t* bytes, uint32_t length, TemplateHandle* handle) {
  // A null pointer is accepted when the length is 0, which empties the template.
  if (handle == nullptr || !S().handles.count(handle->number) || (length > 0 && bytes == nullptr)) return 18;
  S().handles[handle->number].assign(bytes, bytes + length);
  handle->size = length;
  return 0;
}

int32_t HandleGetBytes(const TemplateHandle* handle, uint8_t* destination) {
  if (handle == nullptr || !S().handles.count(handle->number)) return 18;
  const auto& bytes = S().handles[handle->number];
  // The destination needs room for handle->size bytes, as no length is passed. An empty vector may
  // have a null data pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
  return 0;
}

}  // namespace kova::fingerprint
