// The HUD overlays: crosshair, zoom overlay, edge flashes, compass, fade-in, loading screen, debug panels and the
// overlay text helpers.
#include "ui/hud_overlays.h"

#include "ui/ui_manager.h"

void UIMgr::DrawCrosshair(int, int) {}
void UIMgr::DrawZoomOverlay() {}
bool UIMgr::DrawEdgeFlashes(float) { return false; }
void UIMgr::DrawCompass() {}
void UIMgr::DrawDebugPanels() {}
void UIMgr::DrawDebugText() {}
bool UIMgr::SetScopeTexture(const char*) { return false; }
void UIMgr::StartEdgeFlash(int, int) {}
bool UIMgr::DrawFadeIn(float) { return false; }
void UIMgr::DrawLoadingScreen(float, bool) {}

namespace OverlayText {
void Begin(OverlayTextState&, V3DFONT*) {}
void End(OverlayTextState&) {}
void Draw(OverlayTextState&, V3DFONT*, int, int, uint32_t, const char*, ...) {}
void DrawRightAligned(OverlayTextState&, V3DFONT*, int, int, uint32_t, const char*, ...) {}
}  // namespace OverlayText

HudColour HudPaletteColour(int) { return {}; }
float FollowCrosshairSpread(float current, float, float, float) { return current; }
int32_t CrosshairGapFor(float, int) { return 3; }
void StepEdgeFlash(HudEdgeFlash&, float, float* widthFactor, float* alphaFactor) { *widthFactor = *alphaFactor = 0; }
float CompassStripX(int, int, int, int) { return 0; }
const char* StanceDebugName(int) { return "STANCE_UNKNOWN"; }
const char* CameraModeName(int) { return ""; }
bool IsPlayerActing() { return false; }
