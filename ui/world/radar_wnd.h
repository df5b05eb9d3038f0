// The tactical map: the round mini-map of the world screen ("Tactical Map", the UI manager's RADAR) with the ground
// around the player, the markers of objects, mounts, characters, team members, objectives and waypoints, the
// player's arrow, the area name, two sound meters and its buttons. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "gui/windows/game_window.h"
#include "ui/world/overhead_map_view.h"

class MapLevel;
struct MapPlayer;
struct V3DBITMAP;
struct WindowPlacement;

// One step of a projection: the pixel offset from the disc centre (screen = (cx + ox, cy - oy)) and whether the
// point lies inside the range.
struct RadarProjection {
    float ox = 0, oy = 0;
    bool inside = false;
    bool written = false;  // false: beyond the range without clamp, nothing to draw
};

class RadarWnd : public GameWindow, public EventListener {
public:
    enum : int32_t { kZoomIn = 1, kZoomOut = 2, kMap = 3, kModeOff = 4, kMode = 5, kAreaName = 6, kFaction = 7,
                     kMarket = 8 };
    static constexpr int32_t kFrameKind = 20;
    static constexpr uint32_t kFrameFlags = 0x2200;
    static constexpr int32_t kUnitsPerZoom = 2500;
    static constexpr int32_t kBlinkEnd = 70;

    RadarWnd();
    ~RadarWnd() override;

    // The window on the parent at the placement (a negative x: the right edge, 8 pixels in; a negative y: 0).
    bool Build(Glyph* parent, const WindowPlacement* placement);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void SetScale(int32_t level) override;
    bool OnEvent(ListenerEvent*& event) override;

    void SetNorthUp(bool on);
    void SetZoom(int32_t level);
    void Zoom(bool in);
    void SetAreaName(const char* text);
    void SetNameColor(int32_t index);
    void SetFactionIcon(const char* pictureName);
    // Hides the faction icon, or shows it blinking; kind 0 colours the area name with palette entry 65, kind 1 with
    // 67, other kinds leave its colour.
    void ShowFactionIcon(int32_t kind, bool show);
    // The kind that colours the area name with this palette entry (the faction code's radar modes 65 and 67); a
    // kind that leaves the colour for any other entry.
    static int32_t FactionIconKind(int32_t nameColour);
    // The overhead picture for the world's render pass.
    void RenderOverhead();

    int32_t Range() const { return zoom * kUnitsPerZoom; }
    Glyph* Control(int32_t id) const;
    // The disc's centre on screen and its radius in pixels.
    void DiscCentre(float* cx, float* cy) const;
    float DiscRadius() const { return float(discSize) / 2.0f; }
    // The view heading of this paint (tenths of a degree, [0, 3600)).
    int32_t ViewHeading() const;
    // A world point on screen (clamped to just inside the rim when clamp), through the current view; false when it
    // is beyond the range (with clamp the point is still written).
    bool ToScreen(const double target[3], const double player[3], int32_t h, bool clamp, float* x, float* y) const;

    // The projection of a target around the player; see the source for the rule.
    static RadarProjection Project(const double target[3], const double player[3], int32_t h, bool clamp, float range,
                                   float radius, bool always, bool northUp, int32_t zoom);
    // The height limit and fade of a marker dz above or below the player: false when beyond the limit.
    static bool HeightAlpha(double dz, bool inInterior, int32_t* alpha);
    static int32_t HitTest(Glyph* glyph, int32_t x, int32_t y);
    // A travel zone's outline colour by its travel flags (walking allowed: orange, else red); false when the zone
    // forbids nothing (walking, mounts and driving all allowed) and is not outlined.
    static bool TravelZoneColour(uint32_t travelFlags, float rgba[4]);
    // An outline's end on screen (projected without clamp) with its texture coordinates on the mask's picture;
    // false without a mask to clip with.
    bool OutlinePoint(const double at[2], const double player[3], int32_t h, float* x, float* y, float* u,
                      float* v) const;

    V3DBITMAP* directionPicture = nullptr;
    V3DBITMAP* maskPicture = nullptr;
    V3DBITMAP* meterLeftPicture = nullptr;
    V3DBITMAP* meterRightPicture = nullptr;
    const void* currentInterior = nullptr;
    int32_t zoom = 1;
    uint8_t meterFillA = 0, meterFillB = 0;
    int32_t blinkCounter = kBlinkEnd;
    bool blinkOn = false;
    bool northUp = false;
    int32_t discX = 0, discY = 0, discSize = 0;
    int32_t meter1X = 0, meter1Y = 0, meter2X = 0, meter2Y = 0;
    bool meterHorizontal = false;
    char areaName[128] = {};
    float scaleFactor = 1.0f;
    Glyph* nameTooltip = nullptr;
    Glyph* textTooltip = nullptr;
    struct HoverEntry {
        std::string name;
        int32_t x, y;
    };
    std::vector<HoverEntry> hoverList;
    OverheadMapView overheadView;
    // The text the last hover showed (empty: none).
    std::string hoverText;

private:
    void PlaceControl(int32_t id, const char* picture, bool sizeToPicture, const char* key);
    void Paint();
    void DrawBackground(int32_t h);
    void DrawLevelMap(MapLevel* level, int32_t turn);
    void DrawAreaOutlines(const MapPlayer& player, int32_t h);
    void DrawMarkers(int32_t h);
    void DrawPlayer(int32_t h);
    void DrawMeters();
    void AfterPaint();
    void Hover(int32_t px, int32_t py);
};

// Shows the map tooltip with the text under the client glyph, or takes it away for an empty text.
void ShowMapTooltip(Glyph* client, Glyph* tip, const std::string& text);

// The process-wide team marker counts (they outlive the window).
int32_t& RadarTeamMarkers();
int32_t& RadarTeamMarkersBefore();
