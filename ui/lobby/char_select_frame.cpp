// The character selection's frame: the lineup, the camera, the selection markers, the names over the heads, and
// the pointer (picking, dragging to turn and zoom).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/widgets/edit.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/head_panel.h"
#include "ui/lobby/lobby_character.h"

namespace lobby {

namespace {

constexpr double kZoomRate = 1000;
constexpr double kBlendRate = 10;
constexpr double kMarkerTurnRate = 100;
constexpr double kKeyTurnRate = 1350;
constexpr int kNameFont = 0, kSecondFont = 1;
constexpr int32_t kNameLine = 16;
constexpr int32_t kSelectedNameColour = 188, kNameColour = 187;
constexpr int32_t kDragCursor = 8, kDragHotSpot = 16;
// A press on the selected character becomes a drag after half a second, or sooner if the pointer
// moves once a tenth of a second has passed.
constexpr float kDragStart = 0.5f, kDragEarly = 0.1f;
constexpr double kBodyHalfWidth = 30;  // half the horizontal extent of a body's bounds

double TopOf(const LobbyCharacter* c) {
    const CharSelectSceneServices& s = CharSelectSceneTable();
    if (s.modelTop)
        return s.modelTop(c);
    return c->Female() ? 170 : 180;
}

double Ground(double x, double y) {
    const CharSelectSceneServices& s = CharSelectSceneTable();
    return s.groundHeight ? s.groundHeight(x, y) : 0;
}

// Where the ray enters a character's bounds (an upright box of the body's width from its feet to its scaled top),
// as a distance along the ray; negative when the ray misses or the box lies behind its origin.
double RayEntry(const LobbyCharacter* c, const double origin[3], const double direction[3]) {
    const double lo[3] = {c->x - kBodyHalfWidth, c->y - kBodyHalfWidth, c->z};
    const double hi[3] = {c->x + kBodyHalfWidth, c->y + kBodyHalfWidth, c->z + TopOf(c) * c->bodyScale / 100.0};
    // Clips the ray against the box one axis at a time, keeping the overlap of the distance
    // ranges. enter starts at 0, so an origin inside the box gives 0, and a box behind it ends up
    // with leave below enter. With x from 70 to 130, origin 0 and direction 1, the x range is 70
    // to 130.
    double enter = 0, leave = 1e300;
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to these two faces would divide by zero; it misses unless it starts
        // between them.
        if (direction[a] == 0) {
            if (origin[a] < lo[a] || origin[a] > hi[a])
                return -1;
            continue;
        }
        double t0 = (lo[a] - origin[a]) / direction[a], t1 = (hi[a] - origin[a]) / direction[a];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return -1;
    }
    return enter;
}

}  // namespace

// A null character gives -1 and is not matched with an empty slot.
int CharSelectView::SlotOf(const LobbyCharacter* character) const {
    for (int i = 0; i < kCharSlots; ++i)
        if (character && characters_[i] == character)
            return i;
    return -1;
}

LobbyCharacter* CharSelectView::PickAt(int32_t x, int32_t y) const {
    const CharSelectSceneServices& s = CharSelectSceneTable();
    if (s.pick)
        return Character(s.pick(x, y));
    double origin[3], direction[3];
    if (!s.pickRay || !s.pickRay(x, y, origin, direction))
        return nullptr;
    // The nearest character whose bounds the ray meets.
    LobbyCharacter* best = nullptr;
    double bestDistance = 0;
    for (LobbyCharacter* c : characters_) {
        if (!c || c->hidden)
            continue;
        const double distance = RayEntry(c, origin, direction);
        // Equal distances keep the earlier slot, and the test on best lets the first hit through
        // while bestDistance is still 0.
        if (distance >= 0 && (!best || distance < bestDistance)) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

void CharSelectView::PlaceCharacters(float dt) {
    idleTimer -= dt;
    // When the timer runs out, each loaded character takes its own random draw for a variation;
    // without a random source there is none.
    const bool variation = idleTimer <= 0;
    for (LobbyCharacter* c : characters_)
        if (c && c->loaded)
            c->Update(dt, variation && random && (random() & 2) == 0);
    // The next round comes 10 seconds later, plus up to 5 for draws of 0 to 32767: a draw of 16384
    // gives about 12.5.
    if (variation)
        idleTimer = 10.0f + 5.0f * static_cast<float>(random ? random() : 0) / 32767.0f;

    const int count = SlotCount();
    const bool creating = Creating();
    const LineupCircle circle = LineupCircleFor(count, creating);
    for (int i = 0; i < kCharSlots; ++i) {
        LobbyCharacter* c = characters_[i];
        if (!c)
            continue;
        c->hidden = creating && i != creationSlot_;
        const LineupSpot spot =
            LineupPlace(anchor[0], anchor[1], anchorHeading, circle, LineupOffset(i, count, creating, creationSlot_));
        c->x = spot.x;
        c->y = spot.y;
        c->z = Ground(spot.x, spot.y);
        // The heading is set on the first placement, and during creation repeatedly until the
        // player turns the character; setting it on later frames too would undo the turning.
        if (!placed_[i] || (creating && i == creationSlot_ && !turned_)) {
            c->heading = spot.heading;
            placed_[i] = true;
        }
        c->StartSelectionPose();
    }
}

// Reads the position that PlaceCharacters has just written, so it must run after it. Without a
// loaded selection the markers are cleared and the camera is left alone.
void CharSelectView::MoveCamera(float dt) {
    const LobbyCharacter* c = Character(selectedSlot);
    const CharSelectSceneServices& s = CharSelectSceneTable();
    if (!c || !c->loaded) {
        if (s.setMarkers)
            s.setMarkers(nullptr, 0, 0);
        return;
    }
    zoom = StepToward(zoom, zoomTarget, kZoomRate, dt);
    const int count = SlotCount();
    const bool creating = Creating();
    const LineupCircle circle = LineupCircleFor(count, creating);
    const double look = c->z - anchor[2] + (c->Female() ? 160 : 180) - LookHeightDrop(count, creating);
    const double target = creating ? 0.5 : LineupOffset(selectedSlot, count, false, kNoSlot);
    cameraBlend = StepToward(cameraBlend, target, kBlendRate, dt);
    const CameraFrame frame = CameraFor(anchor[0], anchor[1], anchor[2], anchorHeading, circle, c->x, c->y, look,
                                        cameraBlend, zoom);
    if (s.setCamera)
        s.setCamera(frame.x, frame.y, frame.z, frame.yaw, frame.pitch, HorizontalFov(screenWidth_, screenHeight_),
                    kCameraFarPlane);
    markerHeadings_[0] = WrapTenths(markerHeadings_[0] - kMarkerTurnRate * dt);
    markerHeadings_[1] = WrapTenths(markerHeadings_[1] + kMarkerTurnRate * dt);
    if (s.setMarkers)
        s.setMarkers(c, markerHeadings_[0], markerHeadings_[1]);
}

void CharSelectView::DrawNames() {
    const CharSelectSceneServices& s = CharSelectSceneTable();
    if (!s.project || !s.drawText)
        return;
    for (int i = 0; i < kCharSlots; ++i) {
        const LobbyCharacter* c = characters_[i];
        if (!c || !c->loaded || c->hidden)
            continue;
        const double top = TopOf(c);
        // The last term adds the growth in height: a male with top 180 at scale 110 has his name
        // at 180 + 4 + 18 = 202 above c->z.
        const double z = c->z + top + (c->Female() ? 0 : 4) + (c->bodyScale / 100.0 - 1) * top;
        int32_t x = 0, y = 0;
        if (!s.project(c->x, c->y, z, &x, &y))
            continue;
        const int32_t colour = i == selectedSlot ? kSelectedNameColour : kNameColour;
        // The name starts one line up in the creation slot and two lines up elsewhere, where a
        // guild name may follow. With y = 300 the name is at 268, the level at 286 and the guild
        // at 304; without a level the guild moves up to 286.
        int32_t line = y - (i == creationSlot_ ? 1 : 2) * kNameLine;
        s.drawText(c->name.c_str(), x, line, kNameFont, colour);
        if (c->level != 0) {
            char level[24];
            std::snprintf(level, sizeof level, "Level: %d", c->level);
            line += kNameLine + 2;
            s.drawText(level, x, line, kSecondFont, colour);
        }
        if (i != creationSlot_ && !c->guildName.empty()) {
            line += kNameLine + 2;
            s.drawText(c->guildName.c_str(), x, line, kSecondFont, colour);
        }
    }
}

// The order matters: placement, camera, drawing, then picking and names, which use the positions
// set in this frame. mouseFlags is cleared at the end, so its bits report the input since the
// previous frame.
void CharSelectView::Update(float dt) {
    lastDt_ = dt;
    if (!root)
        return;
    PlaceCharacters(dt);
    MoveCamera(dt);
    if (dragTimer_ >= 0) {
        dragTimer_ += dt;
        if (dragTimer_ > kDragStart) {
            // Drag mode: the pointer goes out of sight and to the view's centre, from where each move is measured.
            dragging_ = true;
            dragTimer_ = -1;
            if (CharSelectActionTable().showCursor)
                CharSelectActionTable().showCursor(false);
            CentrePointer();
        }
    }
    if (CharSelectSceneTable().drawScene)
        CharSelectSceneTable().drawScene(characters_, kCharSlots, dt);
    // The turning cursor over the selected character.
    const LobbyCharacter* hovered = PickAt(mouseX, mouseY);
    // The cursor changes over the selected character unless a single press or another glyph under
    // the pointer was reported since the last frame.
    const bool over = !(mouseFlags & 0x1) && !(mouseFlags & 0x80) && hovered && SlotOf(hovered) == selectedSlot;
    const int wanted = over ? kDragCursor : 0;
    if (wanted != cursor_) {
        cursor_ = wanted;
        if (CharSelectActionTable().setCursor)
            CharSelectActionTable().setCursor(wanted, over ? kDragHotSpot : 0, over ? kDragHotSpot : 0);
    }
    DrawNames();
    if (std::string status = StatusText(); status != shownStatus_) {
        shownStatus_ = status;
        Edit::SetText(Control(kStatusLabel), status.c_str());
    }
    mouseFlags = 0;
}

// A press on an unselected character selects it, and one on the selected character starts the drag
// timer. A double click on a character plays the selection; during creation it counts as an
// ordinary press.
void CharSelectView::OnPointerDown(int32_t x, int32_t y, bool doubleClick) {
    mouseX = x;
    mouseY = y;
    mouseFlags |= doubleClick ? 0x20 : 0x1;
    if (headPanel)
        headPanel->HidePalette();
    if (!active)
        return;
    const int slot = SlotOf(PickAt(x, y));
    if (slot < 0)
        return;
    if (doubleClick && selectedSlot >= 0 && !Creating()) {
        Play();
    } else if (slot != selectedSlot) {
        if (!Creating()) {
            SelectSlot(slot);
            UpdateButtons();
        }
    } else {
        dragTimer_ = 0;
    }
}

void CharSelectView::OnPointerMove(int32_t x, int32_t y, bool overOtherGlyph) {
    const int32_t dx = x - mouseX, dy = y - mouseY;
    mouseX = x;
    mouseY = y;
    if (overOtherGlyph)
        mouseFlags |= 0x80;
    if (dragging_) {
        if (LobbyCharacter* c = Character(selectedSlot)) {
            c->heading = WrapTenths(c->heading + 2.0 * dx);
            turned_ = true;
        }
        // The integer division drops fractions, so a vertical move of fewer than 5 pixels does not
        // zoom; dy = 12 gives -2.
        zoomTarget = ClampZoom(zoomTarget, dy / -5, GetMaxZoom());
        // A move of zero is not recentred: CentrePointer stores the centre before moving the
        // cursor, so a move event caused by it measures 0 and the two cannot trigger each other
        // endlessly.
        if (dx != 0 || dy != 0)
            CentrePointer();
    } else if (dragTimer_ > kDragEarly) {
        // Brings the timer to the threshold, so the next Update with a positive dt starts the
        // drag.
        dragTimer_ = kDragStart;
    }
}

void CharSelectView::CentrePointer() {
    mouseX = screenWidth_ / 2;
    mouseY = screenHeight_ / 2;
    if (CharSelectActionTable().moveCursor)
        CharSelectActionTable().moveCursor(mouseX, mouseY);
}

// The cursor is shown again only if a drag was on; -1 also stops a press that had not yet become
// one.
void CharSelectView::OnPointerUp() {
    if (dragging_ && CharSelectActionTable().showCursor)
        CharSelectActionTable().showCursor(true);
    dragging_ = false;
    dragTimer_ = -1;
}

void CharSelectView::OnWheel(int32_t delta) {
    if (selectedSlot >= 0)
        zoomTarget = ClampZoom(zoomTarget, delta, GetMaxZoom());
}

void CharSelectView::TurnSelected(int direction, float dt) {
    if (LobbyCharacter* c = Character(selectedSlot)) {
        c->heading = WrapTenths(c->heading + direction * kKeyTurnRate * dt);
        // Stops PlaceCharacters from resetting the heading during creation.
        turned_ = true;
    }
}

}  // namespace lobby
