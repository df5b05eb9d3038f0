// Placement editing over the world while the user palette is shown: selection, press, drag and release, turns and
// lifts, stacking during a drag, wall alignment, snap candidates, Esc and Delete, and the placed object's popup.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <strings.h>

#include "core/log.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/user_object.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/windows/popup_menu.h"
#include "math/v3d_rotation.h"
#include "scene/v3d_object.h"
#include "ui/world/user_palette_wnd.h"

namespace {

// Turns mouse and key input over the world into edits of placed objects. A press selects the
// object under the pointer with the editable objects stacked on it, moves drag the group or turn
// it about the pivot, and the release applies the transforms and looks for supports again. The
// state runs from 0 to 2 on a press, to 3 on the first move and back to 0 on release, and the
// handlers depend on that order. Held objects are left out of picks, so the pointer finds what
// lies behind them. A shared snap search holds the candidates and point pairs of the drag.
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kEditFlags = 0x4000 | 0x2000;  // selected and dragged objects are left out of picks
constexpr uint32_t kSignFlag = 0x100;
constexpr uint32_t kActiveFlag = 0x40;
constexpr int32_t kPopupKind = 13;
constexpr int32_t kCmdActivate = 1013, kCmdDelete = 1019, kCmdEditSign = 1052;
constexpr double kSnapRangeSq = 80000000.0;

SnapSearch g_snap;

// Brings an angle in tenths of a degree into one turn. fmod keeps the sign of its input, so a
// negative remainder gets a full turn added: -900 becomes 2700, and 3600 becomes 0.
float Wrap(float a) {
    a = std::fmod(a, 3600.0f);
    return a < 0 ? a + 3600.0f : a;
}

// The result is in tenths of a degree, like the other angles here: pi / 2 gives 900.
double Deg(double radians) {
    return radians * 1800.0 / kPi;
}

void SetPickFlags(UserObjectEdit* r, bool on) {
    if (r && r->object && r->object->sceneObject) {
        if (on)
            r->object->sceneObject->flags |= kEditFlags;
        else
            r->object->sceneObject->flags &= ~kEditFlags;
    }
}

bool Highlighted(const UserObjectEdit* r) {
    return r && r->object && r->object->IsHighlighted();
}

// Null stands for no object, no model or an empty list, so callers need one test. The pointer
// leads into the model's own list, which records of the same model share; BuildSnapList must leave
// a built list in place while callers walk it.
const std::vector<SnapPoint>* SnapPoints(const UserObjectEdit* r) {
    if (!r || !r->object || !r->object->model)
        return nullptr;
    BuildSnapList(r->object->model);
    const auto& list = r->object->model->snapList;
    return list.empty() ? nullptr : &list;
}

bool ListsName(const SnapPoint& p, const char* name) {
    for (const std::string& n : p.names)
        if (name && strcasecmp(n.c_str(), name) == 0)
            return true;
    return false;
}

// Each point must list the other's node name, ignoring case; a listing on one side alone is no
// match.
bool PointsMatch(const SnapPoint& p, const SnapPoint& o) {
    return ListsName(p, o.nodeName) && ListsName(o, p.nodeName);
}

// Leads from a picked scene object back to its edit record. The scene kind is tested before the
// user data is read as a SceneInstance, and the owner's kind before the cast to WorldObject,
// because neither cast checks the type itself. Other kinds give null.
UserObjectEdit* RecordOfSceneObject(V3DOBJECT* hit) {
    GameWorld* world = TheGameWorld();
    if (!world || !hit || hit->kind != V3D_OBJ_MODEL)
        return nullptr;
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(hit));
    if (!owner || (owner->kind != kEntityObject && owner->kind != kEntityDisplay))
        return nullptr;
    return world->FindObjectEdit(static_cast<WorldObject*>(owner));
}

void MoveObject(UserObject* o, double x, double y, double z) {
    o->SetPosition(x, y, z);
}

}  // namespace

SnapSearch& CurrentSnapSearch() {
    return g_snap;
}

// Finds the angles and the distance from the surface for an object set against it. The normal's z
// chooses floor (above 0.78), ceiling (below -0.78) or wall, and a base rotation is then combined
// with an extra heading turn and read back as Euler angles. The distance runs along the normal,
// may be negative, and is skipped when its pointer is null.
void SurfaceOrientation(const float normal[3], const float box[6], float dragHeading, char letter, float angles[3],
                        double* distance) {
    const float h = Wrap(float(Deg(std::atan2(double(normal[1]), double(normal[0])))));
    float a[3] = {h, 0, 0};
    float extra = 0;
    double d = 0;
    if (normal[2] > 0.78f) {
        // Rounding can leave z slightly above 1, where asin would give NaN.
        const double z = std::min(double(normal[2]), 1.0);
        // The lean away from level: z = 1 gives 3600 - (900 - 900), wrapped to 0, and z = 0.866
        // gives 3600 - (600 - 900) = 3900, wrapped to 300.
        a[1] = float(3600.0 - (Deg(std::asin(z)) - 900.0));
        // With box[2] = -50 the distance is 50, so the origin ends 50 units above a flat floor.
        d = -box[2];
        // Takes the surface's own heading back out, so on level ground the object ends up with
        // dragHeading.
        extra = dragHeading - h;
    } else if (normal[2] < -0.78f) {
        const double z = std::max(double(normal[2]), -1.0);
        a[1] = float(3600.0 - (Deg(std::asin(z)) + 900.0));
        // The normal points down here: box[5] = 80 hangs the origin 80 units below a flat ceiling.
        d = box[5];
        extra = dragHeading - h;
    } else {
        // Zero for an upright wall; a normal with z = 0.5 gives 300.
        const float tilt = float(Deg(std::asin(double(normal[2]))));
        // The cast matters because toupper does not accept negative char values other than EOF.
        const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
        if (upper == 'E') {
            a[1] = tilt;
            d = box[0];
        } else if (upper == 'N' || upper == 'W') {
            // The distance stays 0 for these letters, so the origin lands on the hit point itself.
            a[1] = tilt;
        } else {
            // On an upright wall facing +x, h is 0: the base heading is -900, and the extra half
            // turn brings it to 900.
            a[0] = h - 900.0f;
            a[2] = tilt;
            extra = 1800.0f;
            d = box[4];
        }
    }
    a[1] = Wrap(a[1]);
    a[2] = Wrap(a[2]);
    V3DMATRIX r, turn, m;
    V3D_MatFromEuler(&r, a[0], a[1], a[2]);
    V3D_MatFromEuler(&turn, extra, 0, 0);
    V3D_MatMultiply(&r, &turn, &m);
    V3D_MatToEuler(&m, angles);
    for (int i = 0; i < 3; ++i)
        angles[i] = Wrap(angles[i]);
    if (distance)
        *distance = d;
}

// Finds the pose that puts the grabbed object's snap point on the target's. The target's point is
// taken to the world through its full rotation; the grabbed offset is turned by the new heading
// alone and then subtracted, so the position holds for an object without pitch or bank.
void SnapPose(const double targetPosition[3], const float targetAngles[3], const float targetOffset[3],
              float targetPointHeading, const float grabbedOffset[3], float grabbedPointHeading, double position[3],
              float* heading) {
    // The half turn makes the two points face each other: a target heading of 900 with both point
    // headings 0 gives -900, wrapped to 2700.
    const float h = Wrap(targetAngles[0] + targetPointHeading - grabbedPointHeading - 1800.0f);
    V3DMATRIX t, rh;
    V3D_MatFromEuler(&t, targetAngles[0], targetAngles[1], targetAngles[2]);
    V3D_MatFromEuler(&rh, h, 0, 0);
    for (int i = 0; i < 3; ++i) {
        // Column vectors: row i of the matrix times the offset.
        const double w = double(t.m[i * 4 + 0]) * targetOffset[0] + double(t.m[i * 4 + 1]) * targetOffset[1] +
                         double(t.m[i * 4 + 2]) * targetOffset[2] + targetPosition[i];
        const double g = double(rh.m[i * 4 + 0]) * grabbedOffset[0] + double(rh.m[i * 4 + 1]) * grabbedOffset[1] +
                         double(rh.m[i * 4 + 2]) * grabbedOffset[2];
        position[i] = w - g;
    }
    *heading = h;
}

// ---- Selection ------------------------------------------------------------------------------------------------------

bool UserPaletteWnd::Select(UserObjectEdit* r, bool recursive) {
    if (!r || !r->object || !r->object->IsEditable() || r->deleted)
        return false;
    const double p[3] = {r->object->Pos.x, r->object->Pos.y, r->object->Pos.z};
    if (!IsInPlacementArea(nullptr, p))
        return false;
    r->object->SetHighlighted(1);
    SetPickFlags(r, true);
    // A record selected again moves to the end instead of being listed twice.
    std::erase(selection, r);
    selection.push_back(r);
    if (recursive) {
        // The record is already listed before its stack is followed, so stacking that loops back
        // ends at the search below.
        const std::vector<UserObjectEdit*> stacked = r->stacked;
        for (UserObjectEdit* s : stacked)
            if (std::find(selection.begin(), selection.end(), s) == selection.end())
                Select(s, true);
    }
    return true;
}

// Null clears the whole selection and the pivot. A single record that is deleted or not of kind
// kEntityObject is left as it is, so callers deselect before they delete.
void UserPaletteWnd::Deselect(UserObjectEdit* r) {
    if (r) {
        if (!r->object || r->deleted || r->object->kind != kEntityObject)
            return;
        std::erase(selection, r);
        r->object->SetHighlighted(0);
        SetPickFlags(r, false);
        if (pivot == r)
            pivot = nullptr;
        return;
    }
    for (UserObjectEdit* s : selection)
        if (!s->deleted && s->object) {
            s->object->SetHighlighted(0);
            SetPickFlags(s, false);
        }
    selection.clear();
    pivot = nullptr;
}

// ---- Press, drag, release -------------------------------------------------------------------------------------------

bool UserPaletteWnd::OnMouseDown(const WorldPick* pick) {
    if (!pick || !IsVisible(this))
        return false;
    if (state == 0) {
        // State 1 lasts only within this call: it becomes 2 when an object is grabbed and 0
        // otherwise.
        state = 1;
        pivot = nullptr;
    } else if (state != 1) {
        // A second press while holding is swallowed without a new grab; during a drag it is
        // reported as not handled.
        return state == 2;
    }
    // Cleared before the pick is looked up, so a press on anything that cannot be selected also
    // drops the old selection.
    Deselect(nullptr);
    UserObjectEdit* r = RecordOfSceneObject(pick->object);
    if (!r || !Select(r, true)) {
        pivot = nullptr;
        state = 0;
        return true;
    }
    state = 2;
    mode = 0;
    axisLock = 0;
    startX = pick->x;
    startY = pick->y;
    deltaX = deltaY = 0;
    pivot = r;
    // The distance from the origin to the gripped point, subtracted again while dragging so that
    // the object does not jump: gripping at x 105 with the origin at 100 keeps 5.
    grabOffset[0] = pick->point[0] - r->object->Pos.x;
    grabOffset[1] = pick->point[1] - r->object->Pos.y;
    grabOffset[2] = pick->point[2] - r->object->Pos.z;
    return true;
}

bool UserPaletteWnd::OnMouseMove(const WorldPick* pick, bool ctrl) {
    if (!pick || !IsVisible(this))
        return false;
    if (state == 2)
        state = 3;
    if (state != 3)
        return false;
    deltaX = pick->x - startX;
    deltaY = pick->y - startY;
    if (!ctrl) {
        // Three pixels on either axis begin the move, so a slightly shaky click leaves the object
        // alone. The mode then stays 1, and coming back within the limit does not stop the drag.
        if (std::abs(deltaX) > 2 || std::abs(deltaY) > 2) {
            SetSelectionPickable(false);
            DetachSelection();
            axisLock = 0;
            mode = 1;
            if (pivot && pivot->object)
                pivot->dragHeading = pivot->object->heading;
        } else {
            axisLock = 0;
        }
    } else if (axisLock == 0) {
        // With ctrl held, the axis that moved further is kept until a move arrives without ctrl.
        // Equal distances leave the lock at 0, and the next move decides again.
        if (std::abs(deltaY) < std::abs(deltaX))
            axisLock = 1;
        else if (std::abs(deltaX) < std::abs(deltaY))
            axisLock = 2;
    }
    if (axisLock == 0 && mode == 1 && pivot && pivot->object) {
        UserObjectEdit* target = RecordOfSceneObject(pick->object);
        // x and y keep the grip distance, but z is the height of the hit itself, which sets the
        // object's origin on the surface.
        MoveGrabbed(pivot, pick->point[0] - grabOffset[0], pick->point[1] - grabOffset[1], pick->point[2]);
        if (SnapPoints(pivot)) {
            if (FindSnapCandidates(pivot) && SnapToTarget(target, pivot))
                Deselect(target);
        } else {
            AlignToSurface(pick->object, pick->point, pick->normal, pivot);
        }
    }
    if (axisLock == 1) {
        // Each move event turns by a fixed quarter of a degree whatever its length. Resetting the
        // start point afterwards makes the next sign depend on the latest movement alone.
        RotateSelection(deltaX > 0 ? 2.5f : deltaX < 0 ? -2.5f : 0.0f);
        startX = pick->x;
        startY = pick->y;
    }
    return true;
}

bool UserPaletteWnd::OnMouseUp() {
    if (!IsVisible(this) || (state != 2 && state != 3))
        return false;
    ClearSnapHover();
    // The objects stay selected after the release but can be picked again.
    SetSelectionPickable(true);
    UpdateSelection();
    // Supports are looked for last, once the objects have their final transforms.
    ReattachSelection();
    state = mode = axisLock = 0;
    if (showCursor)
        showCursor(true);
    return true;
}

void UserPaletteWnd::UpdateSelection() {
    for (UserObjectEdit* r : selection)
        if (r->object)
            r->object->ApplyTransform();
    if (refreshOverhead)
        refreshOverhead();
}

void UserPaletteWnd::SetSelectionPickable(bool pickable) {
    // The flags mean the opposite of the parameter: setting them takes an object out of picks.
    for (UserObjectEdit* r : selection)
        SetPickFlags(r, !pickable);
}

// Breaks the stacking links between selected and unselected objects, using the highlight as the
// sign of selection. Links inside the selection remain, so a stack dragged as a whole stays
// together.
void UserPaletteWnd::DetachSelection() {
    released.clear();
    for (UserObjectEdit* r : selection) {
        for (UserObjectEdit* s : r->stacked)
            if (!Highlighted(s))
                released.push_back(s);
        if (r->support && !Highlighted(r->support)) {
            std::erase(r->support->stacked, r);
            r->support = nullptr;
        }
    }
    // A second pass, because unlinking erases from the stacked lists that the first pass walks.
    for (UserObjectEdit* s : released)
        if (s->support) {
            std::erase(s->support->stacked, s);
            s->support = nullptr;
        }
}

void UserPaletteWnd::ReattachSelection() {
    for (UserObjectEdit* r : selection)
        UserObjectEdit::FindSupport(r);
    for (UserObjectEdit* r : released)
        UserObjectEdit::FindSupport(r);
    released.clear();
}

// ---- Moves, turns, lifts --------------------------------------------------------------------------------------------

bool UserPaletteWnd::MoveGrabbed(UserObjectEdit* r, double x, double y, double z) {
    // Non-finite coordinates are refused here, before the differences below could spread them to
    // the whole group.
    if (!r || !r->object || r->deleted || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return false;
    const double to[3] = {x, y, z};
    if (!IsInPlacementArea(nullptr, to))
        return false;
    UserObject* o = r->object;
    // Taken before the grabbed object moves: going from x 100 to 130 shifts the other selected
    // objects by 30 as well.
    const double dx = x - o->Pos.x, dy = y - o->Pos.y, dz = z - o->Pos.z;
    MoveObject(o, x, y, z);
    r->MarkModified();
    for (UserObjectEdit* s : selection) {
        if (s == r || s->deleted || !s->object)
            continue;
        MoveObject(s->object, s->object->Pos.x + dx, s->object->Pos.y + dy, s->object->Pos.z + dz);
        s->MarkModified();
    }
    return true;
}

bool UserPaletteWnd::RotateSelection(float angle) {
    if (!pivot || !pivot->object)
        return false;
    const UserObject* centreObject = pivot->object;
    // The centre is copied because the loop repositions the pivot too; its own offset is 0, so it
    // turns in place.
    const double c[3] = {centreObject->Pos.x, centreObject->Pos.y, centreObject->Pos.z};
    V3DMATRIX m;
    V3D_MatFromEuler(&m, angle, 0, 0);
    for (UserObjectEdit* r : selection) {
        if (r->deleted || !r->object)
            continue;
        UserObject* o = r->object;
        const double p[3] = {o->Pos.x - c[0], o->Pos.y - c[1], o->Pos.z - c[2]};
        double q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = double(m.m[i * 4]) * p[0] + double(m.m[i * 4 + 1]) * p[1] + double(m.m[i * 4 + 2]) * p[2] + c[i];
        o->SetPosition(q[0], q[1], q[2]);
        o->SetOrientation(Wrap(o->heading + angle), o->pitch, o->bank);
        o->ApplyTransform();
        r->MarkModified();
    }
    return true;
}

void UserPaletteWnd::RaiseSelection(float height) {
    for (UserObjectEdit* r : selection) {
        if (r->deleted || !r->object)
            continue;
        UserObject* o = r->object;
        const double to[3] = {o->Pos.x, o->Pos.y, o->Pos.z + height};
        // Each object is tested by itself: one that would leave the area keeps its height while
        // the others move.
        if (!IsInPlacementArea(nullptr, to))
            continue;
        o->SetPosition(to);
        o->ApplyTransform();
        r->MarkModified();
    }
}

bool UserPaletteWnd::AlignToSurface(V3DOBJECT* hitObject, const double* point, const float* normal,
                                    UserObjectEdit* r) {
    // Surfaces whose normal lies within about 26 degrees of vertical are left alone, so level
    // ground keeps the position and heading of the drag.
    if (!hitObject || !point || !normal || std::fabs(normal[2]) >= 0.9f || !r || r->deleted || !r->object)
        return false;
    UserObject* o = r->object;
    const char* align = o->model ? FindModelNodeProperty(o->model, "align", true) : nullptr;
    // A missing or empty property counts as 'S', which takes the last wall branch of
    // SurfaceOrientation.
    const char letter = align && *align ? align[0] : 'S';
    const float zero[6] = {0, 0, 0, 0, 0, 0};
    float angles[3];
    double d = 0;
    SurfaceOrientation(normal, o->model ? o->model->box : zero, r->dragHeading, letter, angles, &d);
    o->SetPosition(point[0] + normal[0] * d, point[1] + normal[1] * d, point[2] + normal[2] * d);
    // Only the heading is used; pitch and bank become 0, so the object stands upright even against
    // a leaning wall.
    o->SetOrientation(angles[0], 0, 0);
    r->MarkModified();
    o->ApplyTransform();
    return true;
}

// ---- Snap candidates ------------------------------------------------------------------------------------------------

void UserPaletteWnd::ClearSnapHover() {
    for (UserObjectEdit* c : g_snap.candidates)
        if (c->object)
            c->object->SetHovered(0);
}

bool UserPaletteWnd::FindSnapCandidates(UserObjectEdit* grabbed) {
    const std::vector<SnapPoint>* own = SnapPoints(grabbed);
    if (!own)
        return false;
    // The marks must go while the old candidate list still exists; after the reset nothing would
    // lead back to those objects.
    ClearSnapHover();
    g_snap = SnapSearch{};
    g_snap.grabbed = grabbed;
    GameWorld* world = TheGameWorld();
    if (!world)
        return false;
    for (const SnapPoint& p : *own) {
        for (UserObjectEdit* r : world->placedObjects) {
            if (r == grabbed || r->deleted || !r->object || Highlighted(r))
                continue;
            const std::vector<SnapPoint>* theirs = SnapPoints(r);
            if (!theirs)
                continue;
            const double dx = r->object->Pos.x - grabbed->object->Pos.x, dy = r->object->Pos.y - grabbed->object->Pos.y;
            // Height does not count, and the limit is about 8944 units. The negated comparison
            // also turns away a NaN distance.
            if (!(dx * dx + dy * dy < kSnapRangeSq))
                continue;
            for (const SnapPoint& o : *theirs)
                if (PointsMatch(p, o)) {
                    r->object->SetHovered(1);
                    // The break leaves just the innermost loop, so a record can match again
                    // through another of the grabbed object's points; this keeps it listed once.
                    if (std::find(g_snap.candidates.begin(), g_snap.candidates.end(), r) == g_snap.candidates.end())
                        g_snap.candidates.push_back(r);
                    break;
                }
        }
    }
    return !g_snap.candidates.empty();
}

bool UserPaletteWnd::SnapToTarget(UserObjectEdit* target, UserObjectEdit* grabbed) {
    const std::vector<SnapPoint>* theirs = SnapPoints(target);
    const std::vector<SnapPoint>* own = SnapPoints(grabbed);
    // FindSnapCandidates has to run first for the same grabbed object, since a target outside its
    // list is refused.
    if (!target || target == grabbed || !theirs || !own ||
        std::find(g_snap.candidates.begin(), g_snap.candidates.end(), target) == g_snap.candidates.end())
        return false;
    g_snap.target = target;
    g_snap.pairs.clear();
    // Collects the matching pairs in the order of the grabbed object's points: two points that
    // each match three of the target's give six pairs, and the first one sets the pose.
    for (size_t pi = 0; pi < own->size(); ++pi)
        for (size_t oi = 0; oi < theirs->size(); ++oi)
            if (PointsMatch((*own)[pi], (*theirs)[oi]))
                g_snap.pairs.push_back({target, int(oi), int(pi)});
    g_snap.index = g_snap.pairs.empty() ? -1 : 0;
    if (g_snap.index == 0 && target->object && grabbed->object) {
        const SnapSearch::Pair& pair = g_snap.pairs[0];
        const SnapPoint& o = (*theirs)[size_t(pair.targetPoint)];
        const SnapPoint& p = (*own)[size_t(pair.grabbedPoint)];
        const UserObject* t = target->object;
        const double tp[3] = {t->Pos.x, t->Pos.y, t->Pos.z};
        const float ta[3] = {t->heading, t->pitch, t->bank};
        // The pose is kept in the record only; the drag goes on following the pointer.
        SnapPose(tp, ta, o.position, o.heading, p.position, p.heading, grabbed->snapPosition, &grabbed->snapHeading);
        V3DMATRIX m;
        // The matrix takes the target's pitch along with the new heading, and no bank.
        V3D_MatFromEuler(&m, grabbed->snapHeading, t->pitch, 0);
        std::copy(m.m, m.m + 16, grabbed->snapMatrix);
    }
    ClearSnapHover();
    return true;
}

// ---- Keys and the popup ---------------------------------------------------------------------------------------------

bool UserPaletteWnd::OnKey(int key) {
    if (!IsVisible(this))
        return false;
    if (key == 27) {
        Deselect(nullptr);
        return true;
    }
    if (key == 46) {
        // A copy, because Deselect erases from the selection during the loop.
        const std::vector<UserObjectEdit*> selected = selection;
        for (UserObjectEdit* r : selected) {
            Deselect(r);
            UserObjectEdit::Delete(r);
        }
        // Also drops what the calls for single records passed over, such as records already
        // deleted.
        Deselect(nullptr);
        return true;
    }
    return false;
}

void UserPaletteWnd::ShowObjectMenu(WorldObject* object, int x, int y) {
    if (!object)
        return;
    if (!OpenPopupMenu(kPopupKind, reinterpret_cast<intptr_t>(object)))
        return;
    // Items go first into the current popup: added in reverse.
    if (object->flags & kSignFlag)
        AddPopupMenuItem(String::CreateWithText(" Edit Sign Text "), kCmdEditSign, 0, nullptr);
    if (object->IsPlayerPlaced())
        AddPopupMenuItem(String::CreateWithText(" Delete Object "), kCmdDelete, 0, nullptr);
    ShowPopupMenu(x, y, nullptr);
}

bool UserPaletteWnd::OnObjectCommand(WorldObject* object, int32_t command) {
    if (!object)
        return false;
    switch (command) {
        case kCmdActivate:
            // A toggle: sending the command twice restores the bit.
            object->flags ^= kActiveFlag;
            return true;
        case kCmdDelete:
            DeleteObject(object);
            return true;
        case kCmdEditSign: {
            GameWorld* world = TheGameWorld();
            // Without a world or a record no editor opens, yet the command still counts as
            // handled.
            if (UserObjectEdit* r = world ? world->FindObjectEdit(object) : nullptr)
                OpenSignEditor(r);
            return true;
        }
        default:
            return false;
    }
}

void UserPaletteWnd::DeleteObject(WorldObject* object) {
    GameWorld* world = TheGameWorld();
    UserObjectEdit* r = world ? world->FindObjectEdit(object) : nullptr;
    if (!r)
        return;
    // Deselect ignores a record already marked deleted, so it has to come before Delete.
    Deselect(r);
    UserObjectEdit::Delete(r);
}

void UserPaletteWnd::OpenSignEditor(UserObjectEdit* r) {
    if (!r || r->deleted)
        return;
    // The editor is reached through a callback; when none is set, the request ends in the log.
    if (openSignEditor)
        openSignEditor(this, r);
    else
        LogPrintf(8, "Sign editor not available");
}
