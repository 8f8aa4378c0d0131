// A 5 x 7 pixel font for the text of pictures the tool draws (the legend of
// the coverage map), so that no font library is needed.
#pragma once

namespace hovra::cli {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;

// The rows of the glyph of `c`, from the top: bit 4 is the leftmost pixel.
const unsigned char* GlyphRows(char c);

}  // namespace hovra::cli
