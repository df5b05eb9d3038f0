// The FreeType backend of the glyph rasteriser: fonts from the installed DejaVu family (Arial from
// its metric twin, Liberation Sans, when installed), hard-edged (mono) glyphs,
// italic synthesised by slanting the outline.
#pragma once

#include <string>

#include "platform/fonts/fonts.h"

namespace fonts {

// The folder the font files are read from.
extern const char* const kFontFolder;
// The folder of the metric twins (fonts-liberation2); a face whose twin is missing there is read from kFontFolder.
extern const char* const kMetricFontFolder;
// A face from the face table's file, or null (logged) when FreeType or the file cannot be opened.
Face* OpenFreeTypeFace(const char* face, int pixelHeight, bool bold, bool italic);
// The files OpenFreeTypeFace reads for the face name and the italic slant it adds, as one key.
std::string FreeTypeFaceSource(const char* face, bool bold, bool italic);

}  // namespace fonts
