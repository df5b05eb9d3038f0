// Placeholder body of the five-mark elevation crosshair until the HUD upkeep (ui/hud_upkeep.cpp) draws it; that
// change deletes this file.
#include "ui/ui_manager.h"

void UIMgr::DrawDefaultCrosshair(int, int, int, HudColour) {}
