// A scripted stand-in for the fingerprint engine, linked into the template
// database tests in place of the engine adapter: each grab takes the next
// scripted image, fingers are numbers, and scores come from a table. It lets
// the tests drive capture, enrolment, verification, adaptation, search and
// the threshold scans through exact situations.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

namespace kova::fingerprint::fake {

struct Grab {
  int32_t result = 0;      // 0 image, 3 grab again, 16 no image, 100 + d
  int32_t quality = 80;    // reported by the driver
  uint32_t finger = 1;     // who touched the scanner
  int32_t minutiae = 30;   // extracted
  float imageQuality = 80.0f;
  uint8_t imageStat = 0;   // 0: derived from the finger
};

struct Script {
  std::deque<Grab> grabs;
  // Scores between two different fingers (either order), 0..100; others 10.
  std::map<std::pair<uint32_t, uint32_t>, int32_t> impostorScores;
  int32_t genuineScore = 90;
  // Extra bytes in every full template of a finger.
  std::map<uint32_t, uint32_t> fullPadding;
  // Bytes an adaptation adds to the full template.
  uint32_t adaptationGrowth = 0;
  // The n-th reduced template (extended data 0) from now cannot be created
  // (0: none fails).
  int32_t failReducedTemplateAt = 0;
  int32_t updateResult = 0;  // non-zero: EngineUpdateReference fails with it
  // Observed.
  int32_t grabCount = 0;
  int32_t lastMinimumQuality = -1;
  int32_t lastMode = -1;
  int32_t matchCount = 0;
  int32_t compactMatchCount = 0;
  int32_t updateCount = 0;
};

Script& Current();
// A fresh script; the engine stays started and its handles stay allocated.
void Reset();
uint32_t HandlesInUse();
void Queue(const Grab& grab, int times = 1);
void SetImpostorScore(uint32_t a, uint32_t b, int32_t score);
// The finger a stored template names (0 for unreadable bytes).
uint32_t FingerOfTemplate(const uint8_t* bytes, uint32_t length);

}  // namespace kova::fingerprint::fake
