#pragma once
// Level meters: the vertical segment meter and the level arithmetic shared with the level bar.

#include "theme/response.h"

namespace theme {

inline constexpr int VU_SEGMENTS = 20;
inline constexpr float VU_WIDTH = 10;

// Level in dB of a linear peak (1.0 = full scale), floored at −100 dB (a peak of 0.00001).
float level_db(float level);

// Share of the meters' scale, −40 dB to 0 dB, that a level of `db` fills: 0..1.
float scale_fraction(float db);

// Number of lit segments (0..20) of the meter for `level`: one per 2 dB from −40 dB, rounded to
// the nearest, halves away from zero. Segment i lights from −39 + 2i dB.
int vu_lit(float level);

// Colour of segment i (0 = bottom) when `lit` segments are lit: DARKER when unlit, else ACCENT up to
// segment 12, HOT for 13..16, white for 17..19.
ImU32 vu_segment_colour(int i, int lit);

// The meter: 10 × `height` (hover only), twenty segments from the bottom. Main thread, in a frame.
Response vu(float level, float height);

}  // namespace theme
