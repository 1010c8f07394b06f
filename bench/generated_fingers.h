// Generated fingers for the benchmarks: minutiae sets that are all different
// fingers (so scores against them are the engine's impostor scores), made the
// template database's probe as a capture would.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/iso_record.h"
#include "fingerprint/capture/capture.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"

namespace kova::bench {

inline engine::Features RandomFinger(uint32_t seed) {
  std::mt19937 random(seed);
  engine::Features f;
  f.width = 320;
  f.height = 400;
  f.quality = 80;
  f.ridgePeriod = static_cast<uint8_t>(60 + random() % 60);
  const int n = 30 + static_cast<int>(random() % 15);
  for (int i = 0; i < n; ++i) {
    engine::Minutia m;
    m.x = static_cast<int16_t>(30 + random() % 260);
    m.y = static_cast<int16_t>(30 + random() % 340);
    m.angle = static_cast<uint8_t>(random());
    m.type = random() % 2 ? engine::MinutiaType::kEnding : engine::MinutiaType::kBifurcation;
    m.quality = static_cast<uint8_t>(40 + random() % 60);
    f.minutiae.push_back(m);
  }
  return f;
}

// False when the probe cannot be built.
inline bool ProbeFromFinger(uint32_t seed) {
  fingerprint::TemplateDatabase& db = fingerprint::Tdb();
  const std::vector<uint8_t> record = engine::EncodeRecord(RandomFinger(seed), true);
  uint8_t qualityByte = 0, stat = 0;
  if (record.empty() ||
      fingerprint::HandleSetBytes(record.data(), static_cast<uint32_t>(record.size()), &db.probe.full) != 0 ||
      fingerprint::EngineImportTemplate(&db.probe.full, 0) != 0 ||
      fingerprint::BuildProbe(&db.probe.full, &db.probe.reduced, &qualityByte, &stat) != 0 ||
      fingerprint::BuildCompactBlock(&db.probe.compact) != 0) {
    return false;
  }
  db.probe.valid = true;
  return true;
}

}  // namespace kova::bench
