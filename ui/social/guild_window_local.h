// What the guild windows share: texts with the guild term, text controls sized to their text, the application's
// label, heading and status colours, and the window services.
#pragma once

#include <cstdint>
#include <string>

class GuildMgr;
struct Glyph;
struct GuildWindowServices;

namespace guild_ui {

// The guild manager while it exists, else null.
GuildMgr* Mgr();
// The guild manager itself, for the windows that are only made while it exists.
GuildMgr* MgrInstance();
const GuildWindowServices& Services();
// The text with every "guild" replaced by the guild term.
std::string Termed(const char* text);
// A text control under parent with the termed text in the colour (0xAABBGGRR), sized to its text.
Glyph* Text(Glyph* parent, int32_t id, const char* text, uint32_t colour);
// Sets the termed text and sizes the control to it (at least 1 x 1).
void SetText(Glyph* control, const char* text);
// The width of the text and the height of one line in the default font of controls under parent.
int32_t TextWidth(Glyph* parent, const char* text);
int32_t LineHeight(Glyph* parent);
void SetColour(Glyph* control, uint32_t colour);
uint32_t LabelColour();
uint32_t HeadingColour();
uint32_t StatusColour();

}  // namespace guild_ui
