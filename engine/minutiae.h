// Minutiae from the skeleton: detection by crossing number, direction from
// the ridge walked away from the minutia, quality, and the filters that
// remove the false ones.
#pragma once

#include <vector>

#include "engine/blocks.h"
#include "engine/features.h"
#include "engine/image.h"

namespace kova::engine {

struct Candidate {
  Minutia minutia;
  int atX = 0, atY = 0;  // the skeleton pixel it was found at (an ending's minutia lies further out)
  bool spur = false;  // an ending whose ridge reaches a fork within a spur length
  int forkX = -1, forkY = -1;  // that fork
  // A fork: its branches that reach another fork within the walk, where
  // each stopped and after how many steps.
  int links = 0;
  int linkX[3] = {}, linkY[3] = {}, linkLength[3] = {};
};

// Endings and forks of the skeleton inside the mask, with their directions:
// the ridge flow of the blocks, in the sense the skeleton gives.
std::vector<Candidate> DetectMinutiae(const Grid<uint8_t>& skeleton, const Grid<uint8_t>& mask,
                                      const BlockMap& blocks);

// The same after `skeleton` changed within the blocks set in `changed` and
// one block around them: `previous` (what DetectMinutiae found before, in
// its order) outside, found anew near the change; the same result as
// DetectMinutiae on the whole.
std::vector<Candidate> DetectMinutiaeAgain(const Grid<uint8_t>& skeleton, const Grid<uint8_t>& mask,
                                           const BlockMap& blocks, const Grid<uint8_t>& changed,
                                           const std::vector<Candidate>& previous);

// Drops spurs, broken-ridge pairs, close pairs, clouds and minutiae near the
// edge of the foreground; with the blocks, also those a little further in
// where the contrast fades below a fraction of the finger's median, and
// those with too few measured ridge periods around them. The quality of
// each minutia kept is its confidence from the skeleton, 1..100: lower for
// the forks of a bridge or a lake, and lower the more removed candidates
// lie around it.
std::vector<Minutia> FilterMinutiae(std::vector<Candidate> candidates, const Grid<uint8_t>& mask,
                                    const BlockMap* blocks = nullptr);

// Scales each minutia's quality (its confidence from the skeleton, 0..100)
// by the local flow coherence, contrast, distance to the edge (of the
// foreground or of the blocks with a measured ridge period) and the share
// of the 3 x 3 blocks around with a measured ridge period.
void RateMinutiae(std::vector<Minutia>& minutiae, const BlockMap& blocks, const Grid<uint8_t>& mask);

}  // namespace kova::engine
