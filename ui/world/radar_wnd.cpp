// The tactical map: build and skin layout, projection and height fade, background, markers, hover tooltips, the
// buttons' commands, the faction icon's blinking, the sound meters and the hit test.
#include "ui/world/radar_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/link_table.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "game/entities/actor_utils.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "render/shaders/v3d_debug_draw.h"
#include "ui/ui_manager.h"
#include "ui/waypoints_wnd.h"
#include "ui/window_skins.h"
#include "ui/world/map_links.h"
#include "ui/world/map_local.h"
#include "ui/world/map_markers.h"
#include "ui/world/strategic_map_wnd.h"

namespace {

// Shared table of callbacks through which the map reads the world and sends its commands. Each
// call site tests its link for null first, so a table filled only in part switches off the
// matching feature. A paint reads the player through it, draws the ground, then walks objects,
// characters, team records and waypoints and leaves hover entries behind; pointer moves read those
// entries, and clicks call the command links.
MapWorldLinkTable g_links;

// Nothing but position can tie a name here to its link, so a link added to the table needs its
// name inserted at the same place.
const char* const kLinkNames[] = {
    "MapWorldLinks.player",           "MapWorldLinks.viewHeading",
    "MapWorldLinks.forEachObject",    "MapWorldLinks.forEachCharacter",
    "MapWorldLinks.forEachOwnedNpc",  "MapWorldLinks.forEachTeamRecord",
    "MapWorldLinks.forEachObjective", "MapWorldLinks.requestObjectiveDetails",
    "MapWorldLinks.forEachTrackedMission", "MapWorldLinks.instanceWaypoint",
    "MapWorldLinks.sendTeamMemberQuery", "MapWorldLinks.toggleStrategicMap",
    "MapWorldLinks.toggleScoreOrGrapher", "MapWorldLinks.openMarketplace",
    "MapWorldLinks.chatLine",         "MapWorldLinks.worldCells",
    "MapWorldLinks.groundHeight",     "MapWorldLinks.teleport",
    "MapWorldLinks.teleportAllowed",  "MapWorldLinks.newWaypoint",
    "MapWorldLinks.loadTexture",      "MapWorldLinks.freeTexture",
    "MapWorldLinks.playSound",        "MapWorldLinks.interiorName",
    "MapWorldLinks.levelMap",         "MapWorldLinks.forEachTravelZone",
};

constexpr char kSection[] = "Tactical Map";
constexpr char kBackground[] = "radar_bkgd";
// Scale levels 1, 2 and 3 give factors of 0.8845, 1.0 and 1.1155, so level 2 shows the skin at its
// own size.
constexpr float kScaleStep = 0.1155f;
constexpr int32_t kNamePalette = 118;
// The area name's palette entry while the faction icon shows, by the icon's kind (other kinds keep the colour).
constexpr int32_t kFactionNameColours[] = {65, 67};
// One past the last kind with a colour, here 2. ShowFactionIcon uses it as its bound and
// FactionIconKind returns it for "no match", so both follow when a colour is added to the array.
constexpr int32_t kFactionKeepsNameColour = int32_t(std::size(kFactionNameColours));
// Names are joined only while the result stays below 1021 characters.
constexpr size_t kTooltipLimit = 1024 - 3;
constexpr uint32_t kPassClicks = 0x4000;

// Team markers counted in the current paint and in the one before it. DrawMarkers compares the two
// to notice that the team has grown.
int32_t g_teamMarkers = 0;
int32_t g_teamMarkersBefore = 0;

using map_local::Round;

// The % operator keeps the sign of the left operand, so -100 stays -100 and needs the added turn
// to become 3500.
int32_t Wrap3600(int32_t angle) {
    angle %= 3600;
    return angle < 0 ? angle + 3600 : angle;
}

// Null for a null name or when no default skin is loaded. The layout code treats a null bitmap as
// one of zero size.
V3DBITMAP* Skin(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin && name ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// Without a UI manager the answer is -1, which the layout then uses like any other coordinate.
int32_t SkinInt(const char* key) {
    UIMgr* ui = TheUIMgr();
    return ui ? ui->GetSkinInt(kSection, key) : -1;
}

// Accepts null, so the result of Control() can be passed straight in. The palette's own alpha is
// ignored and the text is drawn opaque.
void SetColour(Glyph* string, int32_t palette) {
    if (!string)
        return;
    uint8_t rgba[4] = {};
    GetSkinPaletteColor(palette, CurrentSkinPalettes(), rgba);
    String::SetColor(string, rgba[0], rgba[1], rgba[2], 255);
}

// The alpha of the bitmap's texel at a fraction (0..1) of its rectangle; -1 when it cannot be read.
int32_t BitmapAlphaAt(const V3DBITMAP* b, float fx, float fy) {
    // Only a packed format of four bytes per texel is read; anything else ends in -1, which no
    // alpha value can equal.
    if (!b || !b->texture || !b->texture->format || b->width <= 0 || b->height <= 0)
        return -1;
    V3DTEXTURE* t = b->texture;
    if (t->format->kind != V3D_FMTKIND_PACKED || t->format->bytesPerPixel != 4)
        return -1;
    // The bitmap is a rectangle within a larger texture, hence the added origin. The clamp matters
    // at a fraction of 1.0: with a width of 160 it gives 160, one past the last column, and is
    // pulled back to 159.
    const int32_t x = b->x + std::clamp(int32_t(fx * float(b->width)), 0, b->width - 1);
    const int32_t y = b->y + std::clamp(int32_t(fy * float(b->height)), 0, b->height - 1);
    if (x < 0 || y < 0 || x >= t->width || y >= t->height)
        return -1;
    // The texel is copied out between lock and unlock, because the pointer is only good while the
    // texture is locked.
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTextureRead(t, 0, 0, &bits, &pitch) || !bits)
        return -1;
    const auto* row = static_cast<const uint8_t*>(bits) + size_t(y) * size_t(pitch);
    const int32_t alpha = row[size_t(x) * 4 + 3];  // A8R8G8B8: alpha is the high byte
    V3D_UnlockTexture(t, 0, 0);
    return alpha;
}

}  // namespace

// Hands out the table itself, not a copy, so whoever connects the world assigns the links through
// this reference.
MapWorldLinkTable& MapWorldLinks() {
    return g_links;
}

// Assigning a fresh table nulls all links at once, after which the map draws and sends nothing
// that depends on them.
void ResetMapWorldLinks() {
    g_links = MapWorldLinkTable{};
}

int MapWorldLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kLinkNames, names, capacity, 0);
}

int32_t& RadarTeamMarkers() {
    return g_teamMarkers;
}

int32_t& RadarTeamMarkersBefore() {
    return g_teamMarkersBefore;
}

// ---- Projection -----------------------------------------------------------------------------------------------------

RadarProjection RadarWnd::Project(const double target[3], const double player[3], int32_t h, bool clamp, float range,
                                  float radius, bool always, bool up, int32_t zoomLevel) {
    // The result is an offset from the disc's centre with y pointing up; callers subtract oy to
    // get a screen position. Angles are in tenths of a degree, so a full turn is 3600. Only x and
    // y of the two positions count, height is left to HeightAlpha.
    RadarProjection p;
    // Pixels per world unit: a radius of 80 for a range of 4000 gives 0.02, so a target 1000 units
    // away lands 20 pixels from the centre.
    const float s = range > 0 ? radius / range : 0.0f;
    const float dx = float(target[0] - player[0]), dy = float(target[1] - player[1]);
    float d = std::sqrt(dx * dx + dy * dy);
    p.inside = true;
    p.written = true;
    // Must come before the division by d below, which would otherwise divide by zero.
    if (d <= 0.0f)
        return p;  // on the player: the centre
    const float ux = dx / d, uy = dy / d;
    // Too far away: without clamp the caller gets no position at all, with it a place near the
    // rim. The always flag skips this test, so the true distance is kept even when the point falls
    // outside the disc.
    if (d > range && !always) {
        p.inside = false;
        if (!clamp) {
            p.written = false;
            return p;
        }
        // The pull inwards grows with the zoom level, 250 units at level 1 and 750 at level 3,
        // because a pixel covers more world as the range grows. The marker then sits just within
        // the rim instead of being cut in half by it.
        d = range - float(zoomLevel * 250);
    }
    // With north up the world axes are the screen axes and the heading plays no part.
    if (up) {
        p.ox = d * ux * s;
        p.oy = d * uy * s;
        return p;
    }
    // Turning the map means subtracting the heading from the target's bearing. A target straight
    // along +y has bearing 900: with h = 0 it stays at the top, as with north up, and with h = 900
    // the angle becomes 0 and it lands to the right.
    double a = std::atan2(double(uy), double(ux)) * 1800.0 / M_PI - double(h);
    a = std::fmod(a, 3600.0);
    if (a < 0)
        a += 3600.0;
    // Tenths of a degree to degrees, then to radians.
    const double r = a * 0.1 * 0.017453292;
    p.ox = float(std::cos(r) * double(d * s));
    p.oy = float(std::sin(r) * double(d * s));
    return p;
}

// Full strength near the player's height, then a linear fade that reaches zero at the limit, since
// start plus span equals limit. Outdoors a difference of 2600 gives 1 - 1400/2800 = 0.5 and an
// alpha of 127; indoors 900 gives the same. Above or below makes no difference. On false, alpha is
// left unwritten and the marker must be skipped.
bool RadarWnd::HeightAlpha(double dz, bool inInterior, int32_t* alpha) {
    dz = std::fabs(dz);
    const double limit = inInterior ? 1200.0 : 4000.0;
    const double start = inInterior ? 600.0 : 1200.0;
    const double span = inInterior ? 600.0 : 2800.0;
    if (dz > limit)
        return false;
    *alpha = dz <= start ? 255 : int32_t((1.0 - (dz - start) / span) * 255.0);
    return true;
}

// ---- Construction and layout ----------------------------------------------------------------------------------------

RadarWnd::RadarWnd() {
    // Paired with RemoveResetEntry in the destructor; the entry must not outlive the window that
    // holds the view.
    overheadView.AddResetEntry();
}

RadarWnd::~RadarWnd() {
    overheadView.Release();
    overheadView.RemoveResetEntry();
    // The icons are the skin's pictures: they go with the world's interface, which the radar belongs to.
    ResetRadarIcons();
}

// Null until the frame has been built, and also for an id that has no control.
Glyph* RadarWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

// Builds in a fixed order: frame, pictures, controls, then zoom and scale. Controls are created at
// zero position and size and get their real place from SetScale, so that call has to come after
// them.
bool RadarWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    V3DBITMAP* background = Skin(kBackground);
    // The window takes its size from the background picture, whatever the placement says. A
    // negative position asks for the default place, the top right corner with a gap of 8 pixels: a
    // width of 200 on a screen of 1024 gives x = 816.
    p.width = background ? background->width : 0;
    p.height = background ? background->height : 0;
    if (p.x < 0)
        p.x = V3D_ScreenWidth() - p.width - 8;
    if (p.y < 0)
        p.y = 0;
    if (!BuildFrame(this, parent, kFrameKind, kFrameFlags, &p, "Tactical Map") || !client)
        return false;
    Picture::SetTiled(client, 0);
    Picture::SetPicture(client, background);
    Picture::SetColor(client, 255, 255, 255, 255);
    directionPicture = Skin("radar_direction");
    maskPicture = Skin("radar_mask");
    meterLeftPicture = Skin("radar_sound_left");
    meterRightPicture = Skin("radar_sound_right");
    ClearRadarPlayerIcons();
    LoadRadarIcons(GlyphClass::GetDefaultSkin());

    // Rows with a null picture base are handled by their own branches below. The two mode buttons
    // share one spot, so one of them starts hidden; the faction icon stays hidden until
    // ShowFactionIcon.
    struct Row {
        int32_t id;
        const char* pictureBase;
        const char* tooltip;
        bool hidden;
    };
    static const Row kRows[] = {{kAreaName, nullptr, nullptr, false},       {kMap, "radar_map", "Strategic Map", false},
                                {kModeOff, "radar_modeoff", "Radar Mode", false},
                                {kMode, "radar_mode", "Radar Mode", true},  {kZoomIn, "radar_zoomin", "Zoom In", false},
                                {kZoomOut, "radar_zoomout", "Zoom Out", false},
                                {kMarket, "radar_market", "Marketplace", false},
                                {kFaction, nullptr, nullptr, true}};
    for (const Row& row : kRows) {
        Glyph* c = nullptr;
        if (row.id == kAreaName) {
            c = CreateControl(client, StringClassId, 0, 0, 0, 0, row.id, "", nullptr, nullptr);
            if (c) {
                // The name's box spans the whole window width, so it is flagged not to take clicks
                // meant for what lies beneath.
                Glyph::SetFlag(c, kPassClicks, 1);
                SetColour(c, kNamePalette);
            }
        } else if (row.id == kFaction) {
            c = CreateControl(client, ButtonClassId, 0, 0, 0, 0, row.id, nullptr, "none", nullptr);
            // The same picture serves all three button states, so the icon does not change under
            // the pointer or when pressed.
            V3DBITMAP* neutral = Skin("faction_neutral");
            if (c)
                Button::SetPictures(c, neutral, neutral, neutral);
        } else {
            c = CreateControl(client, ButtonClassId, 0, 0, 0, 0, row.id, nullptr, row.pictureBase, row.tooltip);
        }
        if (c && row.hidden)
            Glyph::Show(c, 0);
    }
    // One tooltip for names and missions, the other for an objective's title and description;
    // Hover picks between them.
    nameTooltip = CreateTooltip(" \n ", nullptr, 0);
    textTooltip = CreateTooltip(" \n ", nullptr, 1);
    Glyph::SetHitTest(client, &RadarWnd::HitTest);
    // Needs the zoom buttons to exist, because it enables or disables them to match the level.
    SetZoom(zoom);
    overheadView.CreateTargets();
    // A placement without a scale, that is below 1, gets level 2, the skin's natural size.
    SetScale(p.scale < 1 ? 2 : p.scale);
    UIMgr* ui = TheUIMgr();
    meterHorizontal = ui && ui->GetSkinTacticalMapMeterHorizontal();
    return true;
}

// Reads the position from the skin under key_X and key_Y and scales it. A control either takes the
// picture's scaled size or keeps its own and is centred in the picture's box: at x = 10 with a box
// of 30 and a control 20 wide, it moves to 15.
void RadarWnd::PlaceControl(int32_t id, const char* picture, bool sizeToPicture, const char* key) {
    Glyph* c = Control(id);
    if (!c)
        return;
    char name[48];
    std::snprintf(name, sizeof name, "%s_X", key);
    const int32_t x = Round(float(SkinInt(name)) * scaleFactor);
    std::snprintf(name, sizeof name, "%s_Y", key);
    const int32_t y = Round(float(SkinInt(name)) * scaleFactor);
    const V3DBITMAP* b = Skin(picture);
    const int32_t pw = b ? Round(float(b->width) * scaleFactor) : 0;
    const int32_t ph = b ? Round(float(b->height) * scaleFactor) : 0;
    if (sizeToPicture) {
        Glyph::Move(c, x, y);
        if (b)
            Glyph::Resize(c, pw, ph);
        return;
    }
    // Centred in the picture's box.
    Glyph::Move(c, x + (pw - Glyph::GetWidth(c)) / 2, y + (ph - Glyph::GetHeight(c)) / 2);
}

// Only a scalable window changes its level, but the layout below runs either way, since Build
// relies on it for the first placement.
void RadarWnd::SetScale(int32_t level) {
    if (frameFlags & GWF_SCALABLE) {
        scale = std::clamp(level, 1, 3);
        scaleFactor = float(scale - 2) * kScaleStep + 1.0f;
    }
    if (V3DBITMAP* background = Skin(kBackground)) {
        const int32_t w = Round(float(background->width) * scaleFactor);
        const int32_t h = Round(float(background->height) * scaleFactor);
        if (glyph)
            Glyph::Resize(glyph, w, h);
        if (client)
            Glyph::Resize(client, w, h);
    }
    PlaceControl(kMap, "radar_map_up", true, "MAP");
    PlaceControl(kModeOff, "radar_modeoff_up", false, "MODE");
    PlaceControl(kMode, "radar_mode_up", false, "MODE");
    // The skin is searched for these keys exactly as spelled, triple O included; changing the
    // spelling here loses the position.
    PlaceControl(kZoomIn, "radar_zoomin_up", false, "ZOOOMIN");
    PlaceControl(kZoomOut, "radar_zoomout_up", false, "ZOOOMOUT");
    PlaceControl(kFaction, "faction_neutral", true, "ICON");
    PlaceControl(kMarket, "radar_market_up", true, "MARKET");
    if (Glyph* name = Control(kAreaName)) {
        const V3DBITMAP* background = Skin(kBackground);
        Glyph::Resize(name, Round(float(background ? background->width : 0) * scaleFactor),
                      Round(14.0f * scaleFactor));
        int32_t nameY = SkinInt("NAME_Y");
        // Zero counts as "not given" and falls back to 5, so a skin cannot place the name at the
        // very top with 0.
        if (nameY == 0)
            nameY = 5;
        Glyph::Move(name, Round(float(SkinInt("NAME_X")) * scaleFactor), Round(float(nameY) * scaleFactor));
    }
    // After the resize, because a window that fitted the screen at a smaller level may now stick
    // out.
    ClampToScreen(this, -1, -1, false);
    // Disc and meter positions are kept in scaled pixels relative to the client, so painting only
    // adds the client's origin. They are valid for the current scale factor and must be recomputed
    // whenever it changes.
    discSize = Round(float(SkinInt("RADAR_SIZE")) * scaleFactor);
    discX = Round(float(SkinInt("RADAR_X")) * scaleFactor);
    discY = Round(float(SkinInt("RADAR_Y")) * scaleFactor);
    meter1X = Round(float(SkinInt("SOUND1_X")) * scaleFactor);
    meter1Y = Round(float(SkinInt("SOUND1_Y")) * scaleFactor);
    meter2X = Round(float(SkinInt("SOUND2_X")) * scaleFactor);
    meter2Y = Round(float(SkinInt("SOUND2_Y")) * scaleFactor);
}

// ---- Operations -----------------------------------------------------------------------------------------------------

void RadarWnd::SetNorthUp(bool on) {
    // The two mode buttons lie on the same spot and swap visibility, so the one on show tells the
    // mode. The overhead view is marked dirty because the mode changes how the map is turned.
    northUp = on;
    Glyph::Show(Control(kMode), on ? 1 : 0);
    Glyph::Show(Control(kModeOff), on ? 0 : 1);
    overheadView.dirty = 1;
}

// Out-of-range levels go to the nearest end: 0 becomes 1 and 7 becomes 3. Both buttons are enabled
// first so that only the one at its end stops is left disabled. Unlike Zoom, it does not mark the
// overhead view dirty.
void RadarWnd::SetZoom(int32_t level) {
    Glyph::Enable(Control(kZoomIn), 1);
    Glyph::Enable(Control(kZoomOut), 1);
    if (level <= 1) {
        zoom = 1;
        Glyph::Enable(Control(kZoomIn), 0);
    } else if (level >= 3) {
        zoom = 3;
        Glyph::Enable(Control(kZoomOut), 0);
    } else {
        zoom = 2;
    }
}

// Zooming in lowers the number, 1 being the closest view. One step can't reach the far end of the
// three levels from the near one, so the opposite button may be enabled without a check. At an end
// the level stays put.
void RadarWnd::Zoom(bool in) {
    if (in) {
        Glyph::Enable(Control(kZoomOut), 1);
        if (zoom > 1)
            --zoom;
        if (zoom == 1)
            Glyph::Enable(Control(kZoomIn), 0);
    } else {
        Glyph::Enable(Control(kZoomIn), 1);
        if (zoom < 3)
            ++zoom;
        if (zoom == 3)
            Glyph::Enable(Control(kZoomOut), 0);
    }
    overheadView.dirty = 1;
}

// Null clears the name, and text longer than the buffer is cut. The colour goes back to the normal
// one, so a faction colour must be set after the name, not before.
void RadarWnd::SetAreaName(const char* text) {
    std::snprintf(areaName, sizeof areaName, "%s", text ? text : "");
    Glyph* name = Control(kAreaName);
    if (name)
        String::SetText(name, areaName);
    SetColour(name, kNamePalette);
}

void RadarWnd::SetNameColor(int32_t index) {
    SetColour(Control(kAreaName), index);
}

// Resetting the counter makes AfterPaint run the blink sequence from its start for the new
// picture.
void RadarWnd::SetFactionIcon(const char* pictureName) {
    V3DBITMAP* p = Skin(pictureName);
    if (Glyph* icon = Control(kFaction))
        Button::SetPictures(icon, p, p, p);
    blinkCounter = 0;
}

void RadarWnd::ShowFactionIcon(int32_t kind, bool show) {
    Glyph* icon = Control(kFaction);
    if (!show) {
        Glyph::Show(icon, 0);
        return;
    }
    // Kind 0 gives palette entry 65 and kind 1 gives 67. Other kinds, negative ones included, show
    // the icon and leave the name's colour as it is.
    if (kind >= 0 && kind < kFactionKeepsNameColour)
        SetNameColor(kFactionNameColours[kind]);
    Glyph::Show(icon, 1);
    blinkOn = true;
}

// The reverse of the lookup in ShowFactionIcon: 67 gives kind 1, and a colour not in the list,
// such as the normal 118, gives 2, which ShowFactionIcon takes as "keep the colour".
int32_t RadarWnd::FactionIconKind(int32_t nameColour) {
    const auto* end = std::end(kFactionNameColours);
    const auto* at = std::find(std::begin(kFactionNameColours), end, nameColour);
    return at == end ? kFactionKeepsNameColour : int32_t(at - std::begin(kFactionNameColours));
}

void RadarWnd::RenderOverhead() {
    // Uses the same Range() as the marker projection, so the ground picture and the markers share
    // one scale.
    overheadView.Render(double(Range()), double(Range()));
}

// ---- Geometry -------------------------------------------------------------------------------------------------------

void RadarWnd::DiscCentre(float* cx, float* cy) const {
    // Measured from the direction picture, not from discSize, so the markers, the ring and the
    // clip rectangle agree. With the client at 800, discX at 10 and a picture 160 wide at scale 1,
    // the centre is 890.
    const float w = directionPicture ? float(directionPicture->width) * scaleFactor : 0.0f;
    const float h = directionPicture ? float(directionPicture->height) * scaleFactor : 0.0f;
    const float left = client ? float(client->absX + discX) : 0.0f;
    const float top = client ? float(client->absY + discY) : 0.0f;
    *cx = left + w / 2.0f;
    *cy = top + h / 2.0f;
}

// The camera's heading wins when its link is set. Otherwise the player's heading is turned by half
// a circle: 2700 becomes 4500 and wraps to 900. With no player the answer is 1800.
int32_t RadarWnd::ViewHeading() const {
    if (g_links.viewHeading)
        return Wrap3600(g_links.viewHeading());
    MapPlayer player;
    const int32_t heading = g_links.player && g_links.player(&player) ? player.heading : 0;
    return Wrap3600(heading + 1800);
}

bool RadarWnd::ToScreen(const double target[3], const double player[3], int32_t h, bool clamp, float* x,
                        float* y) const {
    float cx, cy;
    DiscCentre(&cx, &cy);
    // Screen y grows downwards, hence cy minus oy. With clamp set, a false result still leaves a
    // usable position at the rim in x and y, and several callers ignore the result for that
    // reason. Without clamp, false means there is nothing to draw.
    const RadarProjection p =
        Project(target, player, h, clamp, float(Range()), DiscRadius(), false, northUp, zoom);
    *x = cx + p.ox;
    *y = cy - p.oy;
    return p.written && p.inside;
}

// ---- Paint ----------------------------------------------------------------------------------------------------------

namespace {

// The callbacks take a plain function and a void pointer, so lambdas cannot capture; this carries
// their state instead. It lives on the stack of DrawMarkers and is used only during the walks.
struct PaintContext {
    RadarWnd* radar;
    MapPlayer player;
    int32_t h;
    float cx, cy;
    MapLevel* level = nullptr;  // inside, with a current floor: the level map that floors are tested on
};

// Clips to the rectangle around the disc, not to the circle. Without a direction picture the
// current clip stays, and callers save and restore it around the call.
void SetClipToDisc(const RadarWnd* r) {
    if (!r->client || !r->directionPicture)
        return;
    V3D_SetClipRect(r->client->absX + r->discX, r->client->absY + r->discY,
                    Round(float(r->directionPicture->width) * r->scaleFactor),
                    Round(float(r->directionPicture->height) * r->scaleFactor));
}

}  // namespace

void RadarWnd::Paint() {
    // DrawMarkers fills the list again, so Hover works on the positions of the latest paint and
    // stale names do not pile up.
    hoverList.clear();
    // Inside, the level map follows the player before anything is drawn.
    MapPlayer player;
    if (g_links.player && g_links.player(&player) && player.inInterior)
        if (MapLevel* level = g_links.levelMap ? g_links.levelMap() : nullptr)
            level->SetViewerPosition(player.position);
    // Read once and passed to both steps, so the ground and the markers can't be turned by
    // different headings within one paint.
    const int32_t h = ViewHeading();
    DrawBackground(h);
    DrawMarkers(h);
}

void RadarWnd::DrawLevelMap(MapLevel* level, int32_t turn) {
    float cx, cy;
    DiscCentre(&cx, &cy);
    const float radius = DiscRadius(), range = float(Range());
    // The image asked for with -1, -1 is drawn first and lies beneath the floor's images. It turns
    // with the view alone, while the others use the level's own heading.
    level->DrawImage(-1, -1, cx, cy, radius, float(-turn), range);
    // The level's own heading for the view: the images turn with the level as it stands in the world. (North up
    // keeps the level turned only as it lies, not with the player.)
    const float angle = -level->ToMapHeading(float(turn));
    // A level without floors uses -1 and still draws its images; one that has floors but no
    // current one stops here with just the first image.
    const int32_t floor = level->FloorCount() > 0 ? level->CurrentFloor() : -1;
    if (level->FloorCount() > 0 && floor < 0)
        return;
    // Each image fills the disc: the one the player stands in goes last, so its part is what the player sees.
    const int32_t count = level->ImageCount(floor), mine = level->CurrentImage(floor);
    for (int32_t i = 0; i < count; ++i)
        if (i != mine)
            level->DrawImage(floor, i, cx, cy, radius, angle, range);
    if (mine >= 0 && mine < count)
        level->DrawImage(floor, mine, cx, cy, radius, angle, range);
}

void RadarWnd::DrawBackground(int32_t h) {
    // The direction picture defines the disc's size, so without it there is nowhere to draw.
    if (!directionPicture)
        return;
    MapPlayer player;
    const bool havePlayer = g_links.player && g_links.player(&player);
    float cx, cy;
    DiscCentre(&cx, &cy);
    int32_t clipX, clipY, clipW, clipH;
    // The clip set by the caller is remembered and put back at the end; otherwise what is painted
    // next would be cut to the disc.
    const int hadClip = V3D_GetClipRect(&clipX, &clipY, &clipW, &clipH);
    SetClipToDisc(this);
    const int32_t turn = northUp ? 0 : h;
    // Inside, the level map is drawn, and only with a current floor; outside, the overhead view.
    // Inside without a floor the disc gets no ground picture.
    MapLevel* level = havePlayer && player.inInterior && g_links.levelMap ? g_links.levelMap() : nullptr;
    if (level && level->HasCurrentFloor())
        DrawLevelMap(level, turn);
    else if (havePlayer && !player.inInterior)
        overheadView.DrawDisc(cx, cy, DiscRadius(), float(turn), float(Range()));
    // Outlines go over the ground but under the direction picture, which is drawn last and covers
    // their ends at the edge.
    if (havePlayer && !player.inInterior)
        DrawAreaOutlines(player, h);
    // Never below 64, so the ring stays faintly visible when the window's content fades out.
    const int32_t alpha = std::max<int32_t>(contentAlpha, 64);
    const int32_t w = Round(float(directionPicture->width) * scaleFactor);
    const int32_t hh = Round(float(directionPicture->height) * scaleFactor);
    // In north-up mode the picture stands still. Otherwise it is turned against the heading around
    // its middle: h = 900 gives an angle of 2700.
    if (northUp)
        V3D_DrawSprite(directionPicture->texture, directionPicture->x, directionPicture->y, directionPicture->width,
                       directionPicture->height, Round(cx) - w / 2, Round(cy) - hh / 2, w, hh, alpha);
    else
        V3D_DrawSpriteRotated(directionPicture->texture, directionPicture->x, directionPicture->y,
                              directionPicture->width, directionPicture->height, Round(cx), Round(cy), w, hh, w / 2,
                              hh / 2, Wrap3600(-h), alpha);
    if (hadClip)
        V3D_SetClipRect(clipX, clipY, clipW, clipH);
    else
        V3D_ClearClipRect();
}

bool RadarWnd::OutlinePoint(const double at[2], const double player[3], int32_t h, float* x, float* y, float* u,
                            float* v) const {
    // Projects with the always flag, because an end beyond the range must keep its true distance;
    // pulling it to the rim would bend the outline. The height is 0 since the projection ignores
    // it.
    float cx, cy;
    DiscCentre(&cx, &cy);
    const double target[3] = {at[0], at[1], 0};
    const RadarProjection p =
        Project(target, player, h, false, float(Range()), DiscRadius(), true, northUp, zoom);
    *x = cx + p.ox;
    *y = cy - p.oy;
    // The end's place within the disc rectangle, on the mask's picture.
    const float w = directionPicture ? float(directionPicture->width) * scaleFactor : 0.0f;
    const float hh = directionPicture ? float(directionPicture->height) * scaleFactor : 0.0f;
    if (!maskPicture || !maskPicture->texture || w <= 0 || hh <= 0 || maskPicture->texture->width <= 0 ||
        maskPicture->texture->height <= 0)
        return false;
    // The left edge of the disc gives 0 and the centre 0.5; these fractions are then moved into
    // the mask's part of its texture. An end outside the disc gives a fraction outside 0 to 1. A
    // false result above means the mask or disc has no size and u and v are not set.
    const float fx = (*x - (cx - w / 2)) / w, fy = (*y - (cy - hh / 2)) / hh;
    *u = (float(maskPicture->x) + fx * float(maskPicture->width)) / float(maskPicture->texture->width);
    *v = (float(maskPicture->y) + fy * float(maskPicture->height)) / float(maskPicture->texture->height);
    return true;
}

void RadarWnd::DrawAreaOutlines(const MapPlayer& player, int32_t h) {
    if (!g_links.forEachTravelZone || !maskPicture)
        return;
    // Carries the window, player and heading into the callback, which cannot capture them.
    struct Outline {
        RadarWnd* radar;
        const MapPlayer* player;
        int32_t h;
    } o{this, &player, h};
    g_links.forEachTravelZone(
        [](const MapTravelZone& zone, void* c) {
            auto* o = static_cast<Outline*>(c);
            float colour[4];
            if (!TravelZoneColour(zone.travelFlags, colour) || !zone.points || zone.pointCount < 2)
                return;
            V3D_SetTexture(o->radar->maskPicture->texture, 0);
            for (int32_t i = 0; i < zone.pointCount; ++i) {
                const double* a = zone.points + 2 * i;
                // The modulo closes the shape: with four points, the line from point 3 leads back
                // to point 0.
                const double* b = zone.points + 2 * ((i + 1) % zone.pointCount);
                float x0, y0, u0, v0, x1, y1, u1, v1;
                if (!o->radar->OutlinePoint(a, o->player->position, o->h, &x0, &y0, &u0, &v0) ||
                    !o->radar->OutlinePoint(b, o->player->position, o->h, &x1, &y1, &u1, &v1))
                    return;
                V3D_DrawTexturedLineScreen(nullptr, x0, y0, 0, 1, colour, u0, v0, x1, y1, 0, 1, colour, u1, v1);
            }
        },
        &o);
    // Sends the collected lines while the disc's clip rectangle is still set; DrawBackground
    // changes it right after.
    V3D_FlushBatchIfAny();
}

bool RadarWnd::TravelZoneColour(uint32_t travelFlags, float rgba[4]) {
    // The flags say what is allowed. All three together (0x31) need no outline and leave rgba
    // unwritten; 0x01 alone gives orange, 0x30 gives red because walking is missing.
    constexpr uint32_t kWalk = 0x01, kDrive = 0x10, kMount = 0x20;
    if ((travelFlags & kWalk) && (travelFlags & kDrive) && (travelFlags & kMount))
        return false;  // nothing forbidden: no outline
    // Walking allowed (mounts or vehicles not): orange; walking forbidden: red.
    rgba[0] = 0.6f;
    rgba[1] = (travelFlags & kWalk) ? 0.3f : 0.0f;
    rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    return true;
}

void RadarWnd::DrawMarkers(int32_t h) {
    // Draws in layers, later groups over earlier ones, and ends with the player on top. Without a
    // player there is nothing to measure from and nothing is drawn.
    PaintContext ctx{this, {}, h, 0, 0};
    if (!g_links.player || !g_links.player(&ctx.player))
        return;
    // The floor test for characters applies only when this is set, so outside, or inside without a
    // current floor, they are judged by height alone.
    if (MapLevel* level = g_links.levelMap && currentInterior ? g_links.levelMap() : nullptr;
        level && level->HasCurrentFloor())
        ctx.level = level;
    DiscCentre(&ctx.cx, &ctx.cy);
    int32_t clipX, clipY, clipW, clipH;
    const int hadClip = V3D_GetClipRect(&clipX, &clipY, &clipW, &clipH);
    SetClipToDisc(this);
    const double* me = ctx.player.position;

    // 1. World objects of the player's interior, within the height limit.
    if (g_links.forEachObject)
        g_links.forEachObject(
            [](const MapObjectEntry& e, void* c) {
                auto* p = static_cast<PaintContext*>(c);
                if (e.marker.facility == 0 && !(e.marker.flags & kMarkerObjectFlags))
                    return;
                // Compares interior pointers. Outdoors currentInterior is null, so only objects
                // that are outdoors as well pass.
                if (e.interior != p->radar->currentInterior)
                    return;
                int32_t alpha;
                if (!HeightAlpha(e.position[2] - p->player.position[2], p->player.inInterior, &alpha))
                    return;
                float x, y;
                // No clamping here: an object beyond the range is dropped instead of being held at
                // the rim.
                if (!p->radar->ToScreen(e.position, p->player.position, p->h, false, &x, &y))
                    return;
                DrawMarker(ChooseWorldObjectMarker(e.marker, true, alpha), Round(x), Round(y));
            },
            &ctx);
    // 2. Owned mounts and vehicles: inside the range, or at the rim while active.
    if (g_links.forEachOwnedNpc)
        g_links.forEachOwnedNpc(
            [](const MapOwnedNpcEntry& e, void* c) {
                auto* p = static_cast<PaintContext*>(c);
                float x, y;
                const bool inside = p->radar->ToScreen(e.position, p->player.position, p->h, true, &x, &y);
                if (inside || (e.marker.flags & 1))
                    DrawMarker(ChooseOwnedNpcMarker(e.marker, true), Round(x), Round(y));
            },
            &ctx);
    // 3. Characters, with the hover entries of the named ones.
    g_teamMarkers = 0;
    if (g_links.forEachCharacter)
        g_links.forEachCharacter(
            [](const MapCharacterEntry& e, void* c) {
                auto* p = static_cast<PaintContext*>(c);
                RadarWnd* r = p->radar;
                if (e.interior != r->currentInterior)
                    return;
                int32_t alpha;
                if (!HeightAlpha(e.position[2] - p->player.position[2], p->player.inInterior, &alpha))
                    return;
                float x, y;
                const bool inside = r->ToScreen(e.position, p->player.position, p->h, true, &x, &y);
                const MarkerCharacter& m = e.marker;
                bool drawn = false;
                if (inside) {
                    // Someone on another floor is left out entirely, with no marker, no hover
                    // entry and shownOnRadar untouched.
                    if (p->level && e.interior && !p->level->IsOnFloor(e.position, p->level->CurrentFloor()))
                        return;
                    if ((m.uid.high > 0xAFFFFFFFu && (m.flags & 0x100)) || m.role == 12 || m.role == 13)
                        return;
                    bool shown = true;
                    // Gets the address of the team counter, so the choice of marker can add to the
                    // same count as the branches for distant members.
                    DrawMarker(ChooseCharacterMarker(m, p->player.scene, p->h, true, r->northUp, alpha, &shown,
                                                     &g_teamMarkers),
                               Round(x), Round(y));
                    // The pointer is optional, and it is written only for characters inside the
                    // range.
                    if (e.shownOnRadar)
                        *e.shownOnRadar = shown ? 1 : 0;
                    drawn = true;
                } else if (m.team > 1 && MapFilterShows(kFilterTeam, true)) {
                    // A team member out of range is held at the rim with the team icon. It is
                    // counted even when the skin has no such icon, so the count does not depend on
                    // the picture.
                    if (const V3DBITMAP* team = GetRadarIcon(RadarIcon::kMapTeamPlayer))
                        DrawImageCentered(team, Round(x), Round(y), 255);
                    ++g_teamMarkers;
                    drawn = true;
                }
                if (!drawn)
                    return;
                const char* text = nullptr;
                // The title's first and last characters are dropped, so "<Guard>" becomes "Guard".
                // The length test keeps the subtraction from wrapping below zero. Returning here
                // means such a character gets its title and not its name as well.
                if (m.role >= 10 && m.roleTitle && std::strlen(m.roleTitle) >= 2) {
                    std::string title(m.roleTitle + 1, std::strlen(m.roleTitle) - 2);
                    r->hoverList.push_back({title, Round(x), Round(y)});
                    return;
                }
                // Below role 10 only these mission states, or the flag, earn a hover name; other
                // characters have a marker without text.
                if (m.role < 10 && (m.missionGiverState == 2 || m.missionGiverState == 4 || (m.flags & 0x4)))
                    text = e.name;
                // At most 127 characters are taken, and strnlen does not read beyond that in a
                // longer name.
                if (text)
                    r->hoverList.push_back({std::string(text, strnlen(text, 127)), Round(x), Round(y)});
            },
            &ctx);
    // 5. Team members known only by their records.
    if (MapFilterShows(kFilterTeam, true) && g_links.forEachTeamRecord) {
        // Counts only members from the records, apart from g_teamMarkers, which also holds those
        // met in the character walk.
        int32_t counted = 0;
        struct TeamContext {
            PaintContext* paint;
            int32_t* counted;
        } tc{&ctx, &counted};
        const bool hasGroup = g_links.forEachTeamRecord(
            [](const MapTeamEntry& e, void* c) {
                auto* t = static_cast<TeamContext*>(c);
                if (e.skipped)
                    return;
                // Zero in both coordinates means no known position: the member is counted but gets
                // no marker. The player's own height is filled in because the record has only x
                // and y.
                if (e.x != 0 || e.y != 0) {
                    const double at[3] = {double(e.x), double(e.y), t->paint->player.position[2]};
                    float x, y;
                    // The result is ignored on purpose, as a member out of range belongs at the
                    // rim.
                    t->paint->radar->ToScreen(at, t->paint->player.position, t->paint->h, true, &x, &y);
                    if (const V3DBITMAP* team = GetRadarIcon(RadarIcon::kMapTeamPlayer))
                        DrawImageCentered(team, Round(x), Round(y), 255);
                }
                ++g_teamMarkers;
                ++*t->counted;
            },
            &tc);
        // The team query goes out only when the count has risen since the last paint, so 2 then 3
        // sends one and a steady 3 sends none. StrategicMapStartMemberQuery runs in each paint
        // that counted a member.
        if (counted > 0) {
            if (g_teamMarkers > g_teamMarkersBefore && hasGroup && StrategicMapHasMemberTimer() &&
                g_links.sendTeamMemberQuery)
                g_links.sendTeamMemberQuery();
            StrategicMapStartMemberQuery();
        }
    }
    // Stored after the comparison above; moving it earlier would make the two counts equal and
    // stop the query for good.
    g_teamMarkersBefore = g_teamMarkers;
    // 6. Objectives inside the range.
    if (g_links.forEachObjective)
        g_links.forEachObjective(
            [](const MapObjectiveEntry& e, void* c) {
                auto* p = static_cast<PaintContext*>(c);
                float x, y;
                // Clamping only yields a position here; an objective out of range returns false
                // and is not drawn.
                if (p->radar->ToScreen(e.position, p->player.position, p->h, true, &x, &y))
                    DrawObjectiveMarker(e.icon, Round(x), Round(y), 1.0f, true);
            },
            &ctx);
    // 7. Tracked missions' waypoints (at the rim when far) and the instance waypoint.
    if (MapFilterShows(kFilterMissionWaypoint, true)) {
        if (g_links.forEachTrackedMission)
            g_links.forEachTrackedMission(
                [](const MapMissionEntry& e, void* c) {
                    auto* p = static_cast<PaintContext*>(c);
                    // An x of 0 marks a mission without a waypoint.
                    if (e.waypoint[0] == 0)
                        return;
                    float x, y;
                    p->radar->ToScreen(e.waypoint, p->player.position, p->h, true, &x, &y);
                    DrawWaypointMarker(e.waypoint, kMissionWaypoints, p->player.position, Round(x), Round(y));
                },
                &ctx);
        double im[3];
        // Both x and y must be non-zero, so a waypoint lying exactly on either axis counts as
        // unset. The custom waypoint below follows the same rule.
        if (g_links.instanceWaypoint && g_links.instanceWaypoint(im) && im[0] != 0 && im[1] != 0) {
            float x, y;
            ToScreen(im, me, h, true, &x, &y);
            DrawWaypointMarker(im, kInstanceWaypoint, me, Round(x), Round(y));
        }
    }
    // 8. The custom waypoint.
    const ActiveWaypointPosition& custom = ActiveWaypoint();
    if (MapFilterShows(kFilterCustomWaypoint, true) && custom.x != 0 && custom.y != 0) {
        const double at[3] = {custom.x, custom.y, custom.z};
        float x, y;
        ToScreen(at, me, h, true, &x, &y);
        DrawWaypointMarker(at, kCustomWaypoint, me, Round(x), Round(y));
    }
    // Drawn last so no marker covers the player, and before the clip is restored.
    DrawPlayer(h);
    if (hadClip)
        V3D_SetClipRect(clipX, clipY, clipW, clipH);
    else
        V3D_ClearClipRect();
}

void RadarWnd::DrawPlayer(int32_t h) {
    float fx, fy;
    DiscCentre(&fx, &fy);
    const int32_t cx = Round(fx), cy = Round(fy);
    // With north up the map stands still and the arrow turns; otherwise the map turns and the
    // arrow keeps pointing up.
    if (const V3DBITMAP* arrow = GetRadarIcon(RadarIcon::kPlayer)) {
        if (northUp)
            DrawImageRotated(arrow, cx, cy, h, 255);
        else
            DrawImageCentered(arrow, cx, cy, 255);
        return;
    }
    if (northUp) {
        V3D_FillRect(cx - 2, cy - 2, 5, 5, 0, 255, 0, 255);
        V3D_FillRect(cx - 1, cy - 1, 3, 3, 255, 255, 255, 255);
        return;
    }
    V3D_FillRect(cx, cy - 1, 1, 1, 192, 255, 192, 255);
    V3D_FillRect(cx - 1, cy, 3, 1, 228, 255, 228, 255);
    V3D_FillRect(cx - 2, cy + 1, 5, 1, 255, 255, 255, 255);
    V3D_FillRect(cx - 3, cy + 2, 7, 1, 255, 255, 255, 255);
}

void RadarWnd::AfterPaint() {
    // Counts paints, not time, so the blinking speeds up or slows down with the frame rate.
    ++blinkCounter;
    Glyph* icon = Control(kFaction);
    if (blinkCounter < kBlinkEnd) {
        if (icon && blinkOn) {
            const int32_t c = blinkCounter;
            // Three dark spells of nine paints each, 13 to 21, 33 to 41 and 53 to 61, with the
            // icon shown in between.
            const bool hidden = (c >= 13 && c <= 21) || (c >= 33 && c <= 41) || (c >= 53 && c <= 61);
            Glyph::Show(icon, hidden ? 0 : 1);
        }
    } else {
        // Held at the end value so the counter cannot run on and overflow; SetFactionIcon sets it
        // back to 0.
        blinkCounter = kBlinkEnd;
    }
    DrawMeters();
}

void RadarWnd::DrawMeters() {
    // The tick is 3 pixels long, so a smaller second level means there is nothing to show.
    if (!meterLeftPicture || meterFillB < 3 || !client)
        return;
    const int32_t alpha = std::clamp<int32_t>(contentAlpha, 64, 192);
    const V3DBITMAP* pictures[2] = {meterLeftPicture, meterRightPicture};
    const int32_t xs[2] = {meter1X, meter2X}, ys[2] = {meter1Y, meter2Y};
    for (int i = 0; i < 2; ++i) {
        const V3DBITMAP* b = pictures[i];
        if (!b)
            continue;
        const int32_t length = meterHorizontal ? b->width : b->height;
        // The fill may be set up to 255 and is cut to the picture's length.
        const int32_t fill = std::min<int32_t>(meterFillA, length);
        // The tick sits meterFillB pixels from the far end: a length of 60 and a level of 20 put
        // it at 40. It is kept where all 3 pixels fit, and the inner max keeps the clamp's upper
        // bound from dropping below 0 on a very short picture.
        const int32_t tick = std::clamp<int32_t>(length - meterFillB, 0, std::max(0, length - 3));
        const int32_t left = client->absX + xs[i], top = client->absY + ys[i];
        // Takes positions in the picture's own pixels and scales only the place and size on
        // screen, so the source part stays exact at any window scale.
        auto piece = [&](int32_t from, int32_t count) {
            if (count <= 0)
                return;
            if (meterHorizontal)
                V3D_DrawSprite(b->texture, b->x + from, b->y, count, b->height, left + Round(float(from) * scaleFactor),
                               top, Round(float(count) * scaleFactor), Round(float(b->height) * scaleFactor), alpha);
            else
                V3D_DrawSprite(b->texture, b->x, b->y + from, b->width, count, left,
                               top + Round(float(from) * scaleFactor), Round(float(b->width) * scaleFactor),
                               Round(float(count) * scaleFactor), alpha);
        };
        // The bar grows from the far end, the bottom or the right: with a length of 60 and a fill
        // of 15 it shows pixels 45 to 59. The tick comes second and lies over it.
        piece(length - fill, fill);
        piece(tick, 3);
    }
}

// ---- Hover ----------------------------------------------------------------------------------------------------------

void RadarWnd::Hover(int32_t px, int32_t py) {
    // Later finds replace earlier ones: names first, then an objective, then a mission, which wins
    // over both. Names use the positions stored by the last paint, while the other two are
    // projected again.
    std::string text;
    Glyph* tip = nullptr;
    for (const HoverEntry& e : hoverList) {
        if (!IsUnderPointer(e.x, e.y, px, py))
            continue;
        // The first name starts the text and further ones under the pointer follow on new lines. A
        // name that would exceed the limit is skipped, though a shorter one after it may still
        // fit.
        if (!tip) {
            text = e.name;
            tip = nameTooltip;
        } else if (text.size() + 1 + e.name.size() < kTooltipLimit) {
            text += "\n" + e.name;
        }
    }
    MapPlayer player;
    const bool havePlayer = g_links.player && g_links.player(&player);
    const int32_t h = ViewHeading();
    struct ObjectiveHover {
        RadarWnd* radar;
        const MapPlayer* player;
        int32_t h, px, py;
        bool found;
        std::string text;
    } oh{this, &player, h, px, py, false, {}};
    if (havePlayer && MapFilterShows(kFilterObjectives, true) && g_links.forEachObjective) {
        g_links.forEachObjective(
            [](const MapObjectiveEntry& e, void* c) {
                auto* o = static_cast<ObjectiveHover*>(c);
                // The walk cannot be stopped early, so once something is found the remaining calls
                // do nothing and the first match wins.
                if (o->found)
                    return;
                float x, y;
                if (!o->radar->ToScreen(e.position, o->player->position, o->h, true, &x, &y) ||
                    !IsUnderPointer(Round(x), Round(y), o->px, o->py))
                    return;
                o->found = true;
                // Asks for missing details, while the tooltip uses what the entry holds now; null
                // title or description become empty text.
                if (e.needsDetails && MapWorldLinks().requestObjectiveDetails)
                    MapWorldLinks().requestObjectiveDetails(e.id);
                o->text = std::string(e.title ? e.title : "") + "\n" + (e.description ? e.description : "");
            },
            &oh);
        if (oh.found) {
            text = oh.text;
            tip = textTooltip;
        }
    }
    struct MissionHover {
        RadarWnd* radar;
        const MapPlayer* player;
        int32_t h, px, py;
        bool found;
        std::string text;
    } mh{this, &player, h, px, py, false, {}};
    if (havePlayer && MapFilterShows(kFilterMissionWaypoint, true) && g_links.forEachTrackedMission) {
        g_links.forEachTrackedMission(
            [](const MapMissionEntry& e, void* c) {
                auto* m = static_cast<MissionHover*>(c);
                if (m->found || e.waypoint[0] == 0)
                    return;
                float x, y;
                // The result is ignored so that a waypoint held at the rim can be hovered there,
                // just where DrawMarkers puts it.
                m->radar->ToScreen(e.waypoint, m->player->position, m->h, true, &x, &y);
                if (!IsUnderPointer(Round(x), Round(y), m->px, m->py))
                    return;
                m->found = true;
                m->text = std::string("Mission: ") + (e.name ? e.name : "");
            },
            &mh);
        if (mh.found) {
            text = mh.text;
            tip = nameTooltip;
        }
    }
    // With no tip the text is cleared too, which makes ShowMapTooltip take the old tooltip away.
    hoverText = tip ? text : std::string();
    ShowMapTooltip(client, tip, hoverText);
}

void ShowMapTooltip(Glyph* client, Glyph* tip, const std::string& text) {
    if (!client)
        return;
    Glyph* desktop = Desktop::GetCurrent();
    if (tip && !text.empty()) {
        // The tip is attached first, because the text is set through the client and not through
        // the tip.
        Glyph::SetTooltip(client, tip);
        SetTooltipText(client, text.c_str());
        if (desktop)
            Desktop::ShowTooltip(client, desktop, tip);
    } else {
        // Detached before the desktop is refreshed, so the refresh finds no tooltip on the client.
        Glyph::SetTooltip(client, nullptr);
        if (desktop)
            Desktop::RefreshTooltip(desktop, client);
    }
}

// ---- Events ---------------------------------------------------------------------------------------------------------

int32_t RadarWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (g == client) {
        switch (message) {
            case GM_PAINT: {
                // The base class paints the background picture first; the radar's content would be
                // covered if the order were reversed.
                const int32_t answer = GameWindow::OnEvent(g, message, args);
                Paint();
                return answer;
            }
            // Breaks instead of returning, so the base class still receives the message at the
            // end, as it does for pointer moves.
            case GM_PAINT_AFTER:
                AfterPaint();
                break;
            case GM_WHEEL:
                Zoom(args && args[3] > 0);
                return 1;
            case GM_POINTER_MOVE:
                if (args)
                    Hover(int32_t(args[1]), int32_t(args[2]));
                break;
            default:
                break;
        }
    }
    if (message == GM_CLICKED && args) {
        // The clicked glyph comes as a pointer in the second argument. A null one maps to -1,
        // which matches no button, and the click goes on to the base class.
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        switch (source ? source->controlId : -1) {
            case kZoomIn:
                Zoom(true);
                return 1;
            case kZoomOut:
                Zoom(false);
                return 1;
            case kMap:
                if (g_links.toggleStrategicMap)
                    g_links.toggleStrategicMap();
                return 1;
            // Whichever of the two buttons is visible, a click flips the mode and so swaps them.
            case kModeOff:
            case kMode:
                SetNorthUp(!northUp);
                return 1;
            case kFaction:
                if (g_links.toggleScoreOrGrapher)
                    g_links.toggleScoreOrGrapher();
                return 1;
            case kMarket:
                // The chat line appears both when the link is not set and when it reports failure.
                if ((!g_links.openMarketplace || !g_links.openMarketplace()) && g_links.chatLine)
                    g_links.chatLine("Marketplace page not found.");
                return 1;
            default:
                break;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

bool RadarWnd::OnEvent(ListenerEvent*& event) {
    if (!event)
        return false;
    // Interior events keep currentInterior up to date, and DrawMarkers filters by it. Each path
    // returns false, handled or not.
    if (event->source == EventSource::World) {
        if (event->kind == kListenerEventInteriorEntered) {
            // The building's name: the world object that owns the interior's scene object.
            const char* name = g_links.interiorName ? g_links.interiorName(event->object) : nullptr;
            // Without a name the old text stays, but the interior is recorded all the same, as the
            // markers depend on it.
            if (name)
                SetAreaName(name);
            currentInterior = event->object;
        } else if (event->kind == kListenerEventInteriorLeft) {
            SetAreaName(nullptr);
            currentInterior = nullptr;
        }
        return false;
    }
    if (event->source == EventSource::Application && event->kind == 4) {
        const V3DBITMAP* b = meterLeftPicture;
        // The event's object is an array of two levels, taken as fractions of the meter's length
        // along its drawing direction. With a length of 60, a level of 0.5 gives 30. Clamping to
        // 255 comes before the cast because the fields hold one byte.
        const auto* levels = static_cast<const float*>(event->object);
        if (!b || !levels)
            return false;
        const float length = float(meterHorizontal ? b->width : b->height);
        meterFillA = uint8_t(std::clamp(length * levels[0], 0.0f, 255.0f));
        meterFillB = uint8_t(std::clamp(length * levels[1], 0.0f, 255.0f));
    }
    return false;
}

int32_t RadarWnd::HitTest(Glyph* glyph, int32_t x, int32_t y) {
    int32_t r, g, b, a;
    // A fully opaque pixel of the client's picture counts as a hit at once; the rest decides about
    // the disc, where the picture may be see-through.
    if (Picture::GetPixel(glyph, x, y, &r, &g, &b, &a) && a == 255)
        return 1;
    // The callback is static and gets only a glyph, so the window is looked up from it; a glyph of
    // another kind of window fails the cast and is a miss.
    GameWindow* w = GameWindow::FindWindowOfGlyph(glyph);
    auto* radar = dynamic_cast<RadarWnd*>(w);
    if (!radar || !radar->maskPicture || !radar->directionPicture || !radar->client)
        return 0;
    // A held button (the desktop has a capture) keeps a drag that began on the window from falling through.
    if (Glyph* desktop = Desktop::GetCurrent(); desktop && Desktop::GetCapture(desktop))
        return 0;
    const float w0 = float(radar->directionPicture->width) * radar->scaleFactor;
    const float h0 = float(radar->directionPicture->height) * radar->scaleFactor;
    // The point as a fraction of the disc rectangle: 40 pixels into a width of 160 gives 0.25. A
    // zero size is turned away just below, before the fractions are used.
    const float fx = (float(x - radar->client->absX - radar->discX)) / w0;
    const float fy = (float(y - radar->client->absY - radar->discY)) / h0;
    if (w0 <= 0 || h0 <= 0 || fx < 0 || fy < 0 || fx >= 1 || fy >= 1)
        return 0;
    // Only full alpha in the mask counts, so its soft edge lets the pointer through. A mask that
    // cannot be read gives -1 and is a miss as well.
    return BitmapAlphaAt(radar->maskPicture, fx, fy) == 255 ? 1 : 0;
}
