// A 5 x 9 pixel font for the text of pictures the tool draws (the legend and
// the degree labels of the coverage map), so that no font library is needed:
// seven rows above the baseline and two for the tails of g, j, p, q and y.
#pragma once

namespace hovra::cli {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 9;
inline constexpr int kGlyphBaseline = 7;  // rows above the baseline

// The rows of the glyph of `c`, from the top: bit 4 is the leftmost pixel.
const unsigned char* GlyphRows(char c);

}  // namespace hovra::cli
