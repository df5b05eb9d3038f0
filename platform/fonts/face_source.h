// What a face name opens on the selected glyph rasteriser, as a key: two names with the same key at the same pixel
// height and style draw the same glyphs, so a font made from one serves the other.
#pragma once

#include <string>

namespace fonts {

// The key of what OpenFace(face, pixelHeight, bold, italic) would open (the FreeType backend: the files read and the
// slant; the fake backend: its boxes at the height), or empty when the selected backend cannot tell.
std::string FaceSource(const char* face, int pixelHeight, bool bold, bool italic);

}  // namespace fonts
