// The terrain collision manager: grid layout, the shared page cache and age queue, recentring, idle release and
// the frozen state of dynamic instances over the grid.
#include "physics/scene/terrain_mgr.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <new>
#include <string>

#include "physics/engine/physics_engine.h"
#include "physics/scene/float_limits.h"
#include "physics/scene/physics_scene_impl.h"
#include "physics/scene/world_link.h"

namespace {


// Gives each manager its serial number; it is not lowered when one is destroyed, so serials aren't
// reused.
uint32_t g_managers = 0;
// Tree instance names end in this counter, shared by every manager; clutter names in their own.
uint32_t g_treeInstances = 0;
uint32_t g_clutterInstances = 0;

// Shared by every manager, main thread only.
std::map<std::pair<int32_t, int32_t>, PageRef>& PageCache() {
    // Cache and age queue each hold a reference to the same pages: EnsurePage adds to both,
    // ReleaseIdlePages and ClearPageCache remove from both. Changing one alone would leave pages
    // that are never found or never aged out.
    static std::map<std::pair<int32_t, int32_t>, PageRef> cache;
    return cache;
}
std::deque<PageRef>& PageAges() {
    static std::deque<PageRef> ages;
    return ages;
}

int32_t StepCount() {
    return static_cast<int32_t>(IPhysicsEngine::Instance()->GetUpdateCount());
}

void EmptyBox(float box[6]) {
    box[0] = box[1] = box[2] = kFloatMax;
    box[3] = box[4] = box[5] = -kFloatMax;
}

// Tests a point 10 units above the position. Without a scene or an installed test, the position
// counts as outdoors.
bool Indoors(IPhysicsScene* scene, const double position[3]) {
    const auto indoors = GetPhysicsWorldLink().positionIndoors;
    if (!indoors || !scene)
        return false;
    const double raised[3] = {position[0], position[1], position[2] + 10.0};
    return indoors(scene->GetOwner(), raised);
}

// Whether a position lies in a box (an emptied box holds nothing).
bool InBox(const float box[6], const double position[3]) {
    for (int i = 0; i < 3; ++i) {
        const float p = static_cast<float>(position[i]);
        if (p < box[i] || p > box[3 + i])
            return false;
    }
    return true;
}

}  // namespace

PhysicsTerrainMgrImpl::PhysicsTerrainMgrImpl() : serial_(g_managers++) {
    EmptyBox(pageBox_);
    EmptyBox(proceduralBox_);
    EmptyBox(proceduralKeepBox_);
}

// Release must come first: it takes the locks off the pages, and ReleaseIdlePages skips locked
// ones. Pages used recently stay in the shared cache for other managers.
PhysicsTerrainMgrImpl::~PhysicsTerrainMgrImpl() {
    Release();
    ReleaseIdlePages();
}

// Drops the shared references without posting remove events; a page that a manager's grid still
// refers to stays alive through that reference.
void PhysicsTerrainMgrImpl::ClearPageCache() {
    PageCache().clear();
    PageAges().clear();
}

size_t PhysicsTerrainMgrImpl::CachedPages() {
    return PageCache().size();
}

// A pure lookup: it neither creates a page nor marks it as used, so asking doesn't delay its
// release.
PageRef PhysicsTerrainMgrImpl::CachedPage(int32_t x, int32_t y) {
    auto it = PageCache().find({x, y});
    return it == PageCache().end() ? PageRef() : it->second;
}

// Lays a 3x3 grid of pages around the position, locks them, and fills the surroundings with trees
// and clutter. Update calls it again when the position has left the grid, after Release. It fails
// without a scene owner, positive sizes or terrain; indoors it succeeds with no pages.
bool PhysicsTerrainMgrImpl::Initialize(IPhysicsScene* scene, const double position[3], int32_t sampleSpacing,
                                       int32_t pageSize) {
    if (!scene)
        return false;
    scene_ = scene;
    if (!scene->GetOwner() || pageSize <= 0 || sampleSpacing <= 0)
        return false;
    pageSize_ = pageSize;
    sampleSpacing_ = sampleSpacing;
    if (Indoors(scene, position)) {
        // An all-zero page box makes FindPage come back empty for ordinary positions, so the first
        // Update outdoors starts the grid afresh.
        std::fill(pageBox_, pageBox_ + 6, 0.0f);
        EmptyBox(proceduralBox_);
        EmptyBox(proceduralKeepBox_);
        return true;
    }
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    if (!link.terrainAt || !link.terrainExtent)
        return false;
    bool any = false;
    for (int32_t i = 0; V3DTERRAIN* terrain = link.terrainAt(scene->GetOwner(), i); ++i) {
        int32_t extent[4];
        link.terrainExtent(terrain, extent);
        cellRange_[0] = std::min(cellRange_[0], extent[0]);
        cellRange_[1] = std::min(cellRange_[1], extent[1]);
        // A cell is named by its lower corner, so the upper limit is one page short of the
        // terrain's edge: a single terrain from 0 to 1000 with pages of 250 allows corners up to
        // 750. Several terrains are joined into one enclosing range.
        cellRange_[2] = std::max(cellRange_[2], extent[2] - pageSize);
        cellRange_[3] = std::max(cellRange_[3], extent[3] - pageSize);
        any = true;
    }
    if (!any)
        return false;
    terrain_ = link.terrainAt(scene->GetOwner(), 0);
    // Integer division snaps the position to a page corner: 1030 with pages of 250 gives 1000.
    originX_ = pageSize * (static_cast<int32_t>(position[0]) / pageSize);
    originY_ = pageSize * (static_cast<int32_t>(position[1]) / pageSize);
    if (link.refineTiles && link.terrainRoot) {
        const int32_t half = pageSize / 2;
        const int32_t rect[4] = {originX_, originY_, originX_ + 2 * half, originY_ + 2 * half};
        link.refineTiles(terrain_, link.terrainRoot(terrain_), rect, sampleSpacing);
    }
    for (int32_t i = 0; i < 9; ++i) {
        SetCell(i);
        EnsurePage(i);
        // Cells outside the terrain have no page. The lock keeps the others from being released as
        // idle while they are in the grid.
        if (pages_[i])
            pages_[i]->Lock();
    }
    RecomputePageBox();
    // Both systems get the terrain and the position before RebuildProcedural asks them for trees
    // and clutter.
    if (link.treeSystemSetTerrain)
        link.treeSystemSetTerrain(terrain_);
    if (link.treeSystemUpdateAt)
        link.treeSystemUpdateAt(position);
    if (link.clutterSystemSetTerrain)
        link.clutterSystemSetTerrain(terrain_);
    if (link.clutterSystemUpdateAt)
        link.clutterSystemUpdateAt(position);
    RebuildProcedural();
    PostFrozenState();
    return true;
}

// Cell 4 is the centre; columns run towards larger x, rows towards smaller y. With origin (1000,
// 1000) and pages of 250, cell 0 is (750, 1250) and cell 8 is (1250, 750). Direction relies on the
// same order.
void PhysicsTerrainMgrImpl::SetCell(int32_t i) {
    const int32_t column = i % 3, row = i / 3;
    cells_[i][0] = originX_ + (column - 1) * pageSize_;
    cells_[i][1] = originY_ + (1 - row) * pageSize_;
}

bool PhysicsTerrainMgrImpl::IsCellInRange(const int32_t cell[2]) const {
    return cellRange_[0] <= cell[0] && cell[0] <= cellRange_[2] && cellRange_[1] <= cell[1] && cell[1] <= cellRange_[3];
}

// Fills a grid slot from the shared cache, or makes a page and posts its add event. A cell outside
// the terrain empties the slot and gives false, as does a failed allocation.
bool PhysicsTerrainMgrImpl::EnsurePage(int32_t i) {
    if (!IsCellInRange(cells_[i])) {
        pages_[i].Reset();
        return false;
    }
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    const double box[4] = {double(cells_[i][0]), double(cells_[i][1]), double(cells_[i][0]) + pageSize_,
                           double(cells_[i][1]) + pageSize_};
    // Cells touching a cutout get their own sample spacing. This matters for new pages alone: the
    // cache key is just the cell, so a cached page keeps the spacing it was made with.
    const bool detailed = link.boxTouchesCutout && terrain_ && link.boxTouchesCutout(terrain_, box);
    const auto key = std::make_pair(cells_[i][0], cells_[i][1]);
    auto it = PageCache().find(key);
    if (it != PageCache().end()) {
        pages_[i] = it->second;
    } else {
        PageRef page = PhysicsTerrainPageImpl::Adopt(new (std::nothrow) PhysicsTerrainPageImpl(
            detailed ? kCutoutSpacing : sampleSpacing_, cells_[i], pageSize_));
        if (!page)
            return false;
        PageCache().emplace(key, page);
        PageAges().push_back(page);
        pages_[i] = page;
        auto record = std::make_unique<PhysicsTerrainPageImpl::Initializer>();
        record->scene = scene_;
        record->cell[0] = cells_[i][0], record->cell[1] = cells_[i][1];
        record->stepCount = IPhysicsEngine::Instance()->GetUpdateCount();
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RefAddEvent(page, std::move(record)));
    }
    // Records the step of use, from which ReleaseIdlePages reckons the page's idle time.
    pages_[i]->Touch(StepCount());
    return true;
}

// Starts from the centre cell and grows over the cells within the terrain. With origin 1000, pages
// of 250 and all cells in range, x runs from 750 to 1500. Height is left practically unlimited.
void PhysicsTerrainMgrImpl::RecomputePageBox() {
    pageBox_[0] = static_cast<float>(cells_[4][0]);
    pageBox_[1] = static_cast<float>(cells_[4][1]);
    pageBox_[3] = static_cast<float>(cells_[4][0] + pageSize_);
    pageBox_[4] = static_cast<float>(cells_[4][1] + pageSize_);
    for (int32_t i = 0; i < 9; ++i)
        if (IsCellInRange(cells_[i])) {
            pageBox_[0] = std::min(pageBox_[0], static_cast<float>(cells_[i][0]));
            pageBox_[1] = std::min(pageBox_[1], static_cast<float>(cells_[i][1]));
            pageBox_[3] = std::max(pageBox_[3], static_cast<float>(cells_[i][0] + pageSize_));
            pageBox_[4] = std::max(pageBox_[4], static_cast<float>(cells_[i][1] + pageSize_));
        }
    pageBox_[2] = -kFloatMax;
    pageBox_[5] = kFloatMax;
}

void PhysicsTerrainMgrImpl::PostFrozenState() {
    auto* scene = dynamic_cast<PhysicsSceneImpl*>(scene_);
    if (!scene)
        return;
    float box[6];
    // The page box is in game units and the frozen state wants it a hundredth of that: 750 becomes
    // 7.5.
    for (int i = 0; i < 6; ++i)
        box[i] = pageBox_[i] * 0.01f;
    PostFrozenStateUpdate(box, scene);
}

// The keep box is emptied first, so RemoveProcedural finds nothing to spare. The pages are just
// unlocked and let go; they stay cached until they have been idle long enough.
void PhysicsTerrainMgrImpl::Release() {
    EmptyBox(proceduralKeepBox_);
    RemoveProcedural();
    for (PageRef& page : pages_) {
        if (page)
            page->Unlock();
        page.Reset();
    }
}

// The reverse of SetCell: the grid index on which side of the centre the page lies, or -1 without
// a page. Around centre (1000, 1000), page (1250, 750) gives column 2, row 2, so 8. Distance isn't
// checked, so pages farther off map to the same outer cells.
int32_t PhysicsTerrainMgrImpl::Direction(const PhysicsTerrainPageImpl* page) const {
    if (!pages_[4] || !page)
        return -1;
    const int32_t* cell = page->GetCell();
    const int32_t cx = pages_[4]->GetCell()[0], cy = pages_[4]->GetCell()[1];
    const int32_t column = cell[0] == cx ? 1 : cell[0] < cx ? 0 : 2;
    const int32_t row = cell[1] == cy ? 1 : cell[1] < cy ? 2 : 0;
    return row * 3 + column;
}

bool PhysicsTerrainMgrImpl::RecentreOn(IPhysicsCollidable* page) {
    auto* terrainPage = dynamic_cast<PhysicsTerrainPageImpl*>(page);
    return terrainPage && Recentre(PageRef(terrainPage));
}

// Moves the grid so that the given page becomes its centre. A null, frozen or already central page
// changes nothing and still gives true.
bool PhysicsTerrainMgrImpl::Recentre(const PageRef& page) {
    if (!page || Direction(page.get()) == 4 || page->IsFrozen())
        return true;
    // The whole grid is unlocked before it is refilled. Pages in both the old and the new grid are
    // locked again below and end with one lock from this manager; those left behind become free to
    // age out.
    for (PageRef& held : pages_)
        if (held)
            held->Unlock();
    // The grid moves by the offset between the centres. From centre x = 1000 to 1250 the columns
    // become 1000, 1250 and 1500; the one at 750 drops out.
    const int32_t dx = page->GetCell()[0] - cells_[4][0];
    const int32_t dy = page->GetCell()[1] - cells_[4][1];
    originX_ += dx;
    originY_ += dy;
    for (int32_t i = 0; i < 9; ++i) {
        SetCell(i);
        if (EnsurePage(i)) {
            pages_[i]->Touch(StepCount());
            pages_[i]->Lock();
        }
    }
    // Runs after the new grid is locked, so a page of that grid can't be released however old it
    // is.
    ReleaseIdlePages();
    RecomputePageBox();
    PostFrozenState();
    return true;
}

// Indoors the grid and its contents stay as they were. Outdoors, trees and clutter are rebuilt
// once the position leaves the keep box. Then the grid is recentred, or laid anew if no page
// contains the position.
void PhysicsTerrainMgrImpl::Update(const double position[3]) {
    if (Indoors(scene_, position))
        return;
    const float p[2] = {static_cast<float>(position[0]), static_cast<float>(position[1])};
    if (!(proceduralKeepBox_[0] <= p[0] && p[0] <= proceduralKeepBox_[3] && proceduralKeepBox_[1] <= p[1] &&
          p[1] <= proceduralKeepBox_[4]))
        RebuildProcedural();
    PageRef page = FindPage(position);
    if (!page) {
        Release();
        Initialize(scene_, position, sampleSpacing_, pageSize_);
    } else {
        Recentre(page);
    }
}

void PhysicsTerrainMgrImpl::ReleaseIdlePages() {
    const int64_t now = StepCount();
    auto& ages = PageAges();
    auto idle = [now](const PageRef& page) {
        // The difference is taken in 64 bits so it can't overflow. A page idle for exactly
        // kIdleSteps stays.
        return now - int64_t(page->GetLastUsed()) > kIdleSteps && page->GetLockCount() <= 0;
    };
    // The idle pages are moved to the front, so despite its name keep marks the end of those to
    // release and the first one that stays.
    auto keep = std::partition(ages.begin(), ages.end(), [&](const PageRef& p) { return idle(p); });
    for (auto it = ages.begin(); it != keep; ++it) {
        const int32_t* cell = (*it)->GetCell();
        PageCache().erase({cell[0], cell[1]});
        // The remove event gets its own reference, as the cache has just given up its entry and
        // the age queue does so below.
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RefRemoveEvent(*it));
    }
    ages.erase(ages.begin(), keep);
}

// Removes trees and clutter outside the keep box. Entries whose instance no longer exists are
// dropped too, which lets a later rebuild place them again.
void PhysicsTerrainMgrImpl::RemoveProcedural() {
    for (auto* made : {&trees_, &clutter_})
        for (auto it = made->begin(); it != made->end();) {
            IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(it->second);
            double at[3] = {0, 0, 0};
            if (instance)
                instance->GetInstancePosition(at);
            if (instance && InBox(proceduralKeepBox_, at)) {
                ++it;
                continue;
            }
            if (instance)
                IPhysicsEngine::Instance()->RemoveInstance(it->second);
            it = made->erase(it);
        }
}

// Adds the trees around the centre that aren't there yet. The integer part of x and y is the key,
// so a tree spared by RemoveProcedural isn't added twice, and two spots sharing the same whole
// units give one tree.
void PhysicsTerrainMgrImpl::AddTrees(float cx, float cy) {
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    if (!link.queryTrees || !link.treeModelName)
        return;
    const float wide = 1.25f * pageSize_;
    const int32_t rect[4] = {int32_t(cx - wide), int32_t(cy - wide), int32_t(cx + wide), int32_t(cy + wide)};
    std::vector<PhysicsTreeSpot> spots;
    link.queryTrees(rect, spots);
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    for (const PhysicsTreeSpot& spot : spots) {
        const std::pair<int32_t, int32_t> key{int32_t(spot.position[0]), int32_t(spot.position[1])};
        char model[256];
        // Spots are tested against the exact box again, since the query rectangle was cut to whole
        // numbers.
        if (!InBox(proceduralBox_, spot.position) || trees_.count(key) ||
            !link.treeModelName(model, spot.type, sizeof(model)))
            continue;
        const uint32_t object = engine->GetObjectByName(model, spot.type);
        if (object == 0)
            continue;
        float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (link.treeRotationMatrix)
            link.treeRotationMatrix(pose, spot.rotation);
        char name[256 + 16];
        // The running number keeps names apart: the model oak with counter 12 becomes oak0000012.
        // The 16 extra bytes hold a 32-bit number and the terminator.
        snprintf(name, sizeof(name), "%s%07u", model, g_treeInstances++);
        uint32_t handle = 0;
        engine->AddTree(&handle, object, nullptr, pose, spot.position, name);
        // A failed add leaves no entry, so the next rebuild tries it again.
        if (handle != 0)
            trees_[key] = handle;
    }
}

// Does for clutter what AddTrees does for trees, but takes the pose ready-made from the spot and
// loads models not found in the engine.
void PhysicsTerrainMgrImpl::AddClutter(float cx, float cy) {
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    if (!link.queryClutter || !link.clutterModelName)
        return;
    const float wide = 1.25f * pageSize_;
    const int32_t rect[4] = {int32_t(cx - wide), int32_t(cy - wide), int32_t(cx + wide), int32_t(cy + wide)};
    std::vector<PhysicsClutterSpot> spots;
    link.queryClutter(rect, spots);
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    // Many meshes share a model: each name is looked up (and a missing file tried) once per rebuild.
    std::map<std::string, uint32_t> objects;
    for (const PhysicsClutterSpot& spot : spots) {
        const std::pair<int32_t, int32_t> key{int32_t(spot.position[0]), int32_t(spot.position[1])};
        char model[256];
        if (!InBox(proceduralBox_, spot.position) || clutter_.count(key) ||
            !link.clutterModelName(model, spot.type, spot.object, sizeof(model)))
            continue;
        auto found = objects.find(model);
        if (found == objects.end()) {
            uint32_t object = engine->FindObject(model);
            if (object == 0)
                object = engine->LoadObject(nullptr, model);
            found = objects.emplace(model, object).first;
        }
        if (found->second == 0)
            continue;
        char name[256 + 16];
        snprintf(name, sizeof(name), "%s%07u", model, g_clutterInstances++);
        uint32_t handle = 0;
        engine->AddClutter(&handle, found->second, nullptr, spot.pose, spot.position, name);
        if (handle != 0)
            clutter_[key] = handle;
    }
}

bool PhysicsTerrainMgrImpl::RebuildProcedural() {
    // Tests against the keep box of the previous rebuild, as the new one is set further down.
    RemoveProcedural();
    const float cx = static_cast<float>(cells_[4][0]) + pageSize_ * 0.5f;
    const float cy = static_cast<float>(cells_[4][1]) + pageSize_ * 0.5f;
    const float wide = 1.25f * pageSize_, keep = 0.625f * pageSize_;
    const float procedural[6] = {cx - wide, cy - wide, -kFloatMax, cx + wide, cy + wide, kFloatMax};
    const float kept[6] = {cx - keep, cy - keep, -kFloatMax, cx + keep, cy + keep, kFloatMax};
    std::copy(procedural, procedural + 6, proceduralBox_);
    std::copy(kept, kept + 6, proceduralKeepBox_);
    AddTrees(cx, cy);
    AddClutter(cx, cy);
    return true;
}

PageRef PhysicsTerrainMgrImpl::GetPage(int32_t index) const {
    return index >= 0 && index < 9 ? pages_[index] : PageRef();
}

bool PhysicsTerrainMgrImpl::ContainsPoint(const double position[3]) const {
    for (int i = 0; i < 3; ++i) {
        const float p = static_cast<float>(position[i]);
        if (p < pageBox_[i] || p > pageBox_[3 + i])
            return false;
    }
    return true;
}

// Appends to out without clearing it; the result tells whether this call added pages. Boxes that
// merely touch count as overlapping. The pointers carry no reference, so they must not be kept
// beyond the pages' life.
bool PhysicsTerrainMgrImpl::GetPagesOverlapping(const float box[6], std::vector<IPhysicsTerrainPage*>& out) const {
    auto overlap = [](const float* a, const float* b) {
        for (int i = 0; i < 3; ++i)
            if (a[3 + i] < b[i] || b[3 + i] < a[i])
                return false;
        return true;
    };
    if (!overlap(box, pageBox_))
        return false;
    const size_t before = out.size();
    for (const PageRef& page : pages_)
        if (page && overlap(box, page->GetBounds()))
            out.push_back(page.get());
    return out.size() > before;
}

PageRef PhysicsTerrainMgrImpl::FindPage(const double position[3]) const {
    if (!ContainsPoint(position))
        return PageRef();
    // The centre page is asked first, so it wins where several pages contain the point, and
    // Recentre then has nothing to do.
    for (int32_t i : {4, 0, 1, 2, 3, 5, 6, 7, 8})
        if (pages_[i] && pages_[i]->ContainsPoint(position))
            return pages_[i];
    return PageRef();
}
