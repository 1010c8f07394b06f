// Template adaptation: after a good match, the reference learns from the
// probe. Paired reference minutiae move toward the probe's (weighted by
// their weight), gain weight (up to kMaxWeight) and keep the better
// quality. Then, within the budget (0..30 changes): unpaired reference
// minutiae that lie inside the probe's foreground lose one weight, lowest
// quality first, and go at weight 0; unpaired probe minutiae inside the
// reference's area join with weight 1, best quality first. Never from a
// score below 0.44, whatever the caller asks.
#pragma once

#include "engine/features.h"

namespace kova::engine {

enum class AdaptStatus { kAdapted, kBelowLimit };

// score receives the match score (fraction) of probe against reference.
AdaptStatus AdaptReference(const Features& reference, const Features& probe, double minimumScore, int budget,
                           Features& updated, double& score);

}  // namespace kova::engine
