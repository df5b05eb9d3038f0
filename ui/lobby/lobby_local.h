// What the three lobby screens share: the screen size of the 800 x 600 layout, the root View, its picture, palette
// colours, and the screen factories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Glyph;
struct VFDIR;
class AppScreen;

namespace lobby {

// The device's screen size; 800 x 600 while there is no device.
void ScreenSize(int32_t* width, int32_t* height);
// A View of the screen's size (given back), not yet under the desktop; null when it cannot be made.
Glyph* MakeRoot(int32_t* screenWidth, int32_t* screenHeight);

// One control of a screen built in code. The class is named by reference: the ids exist once the toolkit has
// registered its classes.
struct ScreenControl {
    int32_t id;
    const int32_t* classId;
    int32_t width, height;  // 0 x 0: the size of its pictures
    int32_t x, y;           // on the 800 x 600 layout
    const char* text;
    const char* pictures;  // picture base name, or null
    bool hidden;
};
// A root View with the controls, positions scaled to the screen, sizes not; null when the root cannot be made.
Glyph* BuildScreen(const ScreenControl* controls, size_t count);
// Positions on the 800 x 600 layout scaled to the screen.
int32_t ScaleX(int32_t x, int32_t screenWidth);
int32_t ScaleY(int32_t y, int32_t screenHeight);
// The root's picture: the bitmap of that name from the root's skin library (none when missing).
void SetRootPicture(Glyph* root, const char* bitmapName);
// An entry of the application's palettes; opaque white without a palette or the entry.
void PaletteRgba(int32_t entry, int32_t rgba[4]);
// The inner Edit of an SLEdit or MLEdit control (the control itself when it is an Edit), or null.
Glyph* InnerEdit(Glyph* control);
// The first line of an edit control, cut to size.
void FirstLine(Glyph* control, char* out, int32_t size);

// "Skins\<skin>\<file>" of the current skin; false (nothing to read) without a skin name or for one that is not a
// plain folder name.
bool SkinFilePath(const char* file, char* out, size_t size);
// The data archive the skin files are looked up in after loose files (null: loose files only).
VFDIR* DataDir();
// The release notes of a loose file on disk (a file found only in the archive gives nothing): a name with ".rtf" or
// ".RTF" goes through the RTF reader, other files are taken unchanged, both cut at the file's length. False, with
// nothing to show, for a missing, archived or too large file, or RTF without a reader.
bool ReadLobbyNotes(VFDIR* dir, const char* path, std::string* text);
// The notes file's limit.
inline constexpr long kNotesFileLimit = 1L << 20;

AppScreen* MakeLoginScreen();
AppScreen* MakeSystemListScreen();
AppScreen* MakeChatLobbyScreen();
AppScreen* MakeCharSelectScreen();

}  // namespace lobby
