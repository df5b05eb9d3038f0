// Terrain pages: finding the page's tiles, quantising their heights into heightfield samples, the heightfield actor,
// rebuilds without a gap, and the events that carry page references.
#include "physics/scene/terrain_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "core/log.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/float_limits.h"
#include "physics/scene/world_link.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace {

constexpr int kTileGrid = 21;  // heights per tile row: two steps before the tile, 17 of it, two after
constexpr uint32_t kHeightFieldNoBoundaryEdges = 1;
constexpr uint32_t kHeightFieldShapeFlags = 0x20;

// Frees the page's frozen state once its build has run (the page by reference, so it cannot go meanwhile).
class UnfreezeTerrainPageEvent final : public IPhysicsEvent {
public:
    // Takes its own counted reference, so the page lives at least until this event is destroyed,
    // even if the owner lets go first.
    explicit UnfreezeTerrainPageEvent(PageRef page) : page_(std::move(page)) {}
    // The discard flag is ignored on purpose of state: a thrown-away event still unfreezes,
    // otherwise the page would stay frozen after a successful build.
    void Execute(bool) override {
        if (page_)
            page_->Unfreeze();
    }

private:
    PageRef page_;
};

// Runs the rebuild that Regenerate() queued. Unlike the unfreeze event, a discarded one does
// nothing, so the page keeps its present collision.
class RegenerateTerrainPageEvent final : public IPhysicsEvent {
public:
    explicit RegenerateTerrainPageEvent(PageRef page) : page_(std::move(page)) {}
    void Execute(bool discard) override {
        if (!discard && page_)
            page_->RegenerateNow();
    }

private:
    PageRef page_;
};

// The tile at step `step` that holds the point, searching down from `tile`.
V3DPATCHNODE* FindTile(const PhysicsWorldLink& link, V3DPATCHNODE* tile, double x, double y, int32_t step) {
    if (!tile)
        return nullptr;
    int32_t box[4];
    link.tileBox(tile, box);
    // A larger step means a coarser tile, so a branch already finer than the wanted step is cut
    // off. The box test includes both edges: a point on a shared edge fits two tiles and the first
    // child in order wins.
    if (x < box[0] || x > box[2] || y < box[1] || y > box[3] || link.tileStep(tile) < step)
        return nullptr;
    V3DPATCHNODE* children[4];
    bool any = false;
    // The lookup stands left of the || so that it runs for all four children. With "any ||" in
    // front, the slots after the first hit would stay uninitialised.
    for (int i = 0; i < 4; ++i)
        any = (children[i] = link.tileChild(tile, i)) != nullptr || any;
    // A leaf is returned even if its step is coarser than asked for, so callers must check what
    // they can collect below it.
    if (link.tileStep(tile) == step || !any)
        return tile;
    for (V3DPATCHNODE* child : children)
        if (V3DPATCHNODE* found = FindTile(link, child, x, y, step))
            return found;
    return nullptr;
}

// Appends the tiles of exactly this step in depth-first order. A null tile or one finer than the
// step ends its branch, and an incomplete tree simply yields fewer tiles.
void CollectTiles(const PhysicsWorldLink& link, V3DPATCHNODE* tile, int32_t step, std::list<V3DPATCHNODE*>& out) {
    if (!tile || link.tileStep(tile) < step)
        return;
    if (link.tileStep(tile) == step)
        out.push_back(tile);
    for (int i = 0; i < 4; ++i)
        CollectTiles(link, link.tileChild(tile, i), step, out);
}

// These callbacks are the ones a build can't do without. Those for displacement and cut-outs are
// optional and tested where BuildSamples() uses them.
bool LinkComplete(const PhysicsWorldLink& link) {
    return link.terrainAt && link.terrainRoot && link.tileChild && link.tileBox && link.tileStep && link.tileHeights &&
           link.refineTiles;
}

}  // namespace

// ---- References --------------------------------------------------------------------------------------------------

PageRef::PageRef(PhysicsTerrainPageImpl* page) : page_(page) {
    if (page_)
        page_->AddUse();
}

// The member is cleared before the count drops, so this reference no longer points at the page
// while the page is being deleted. On an empty reference it does nothing.
void PageRef::Reset() {
    PhysicsTerrainPageImpl* page = std::exchange(page_, nullptr);
    if (page) {
        page->DropUse();
        if (page->UseCount() <= 0)
            delete page;
    }
}

// Takes over the reference the page's constructor counted. The count goes from 1 to 2 and back to
// 1; dropping first would pass through zero.
PageRef PhysicsTerrainPageImpl::Adopt(PhysicsTerrainPageImpl* page) {
    PageRef ref(page);
    if (page)
        page->DropUse();  // the creator's reference is now the returned one
    return ref;
}

// ---- Life --------------------------------------------------------------------------------------------------------

PhysicsTerrainPageImpl::PhysicsTerrainPageImpl(int32_t sampleSpacing, const int32_t cell[2], int32_t pageSize)
    : IPhysicsTerrainPage(kTerrain), sampleSpacing_(sampleSpacing), pageSize_(pageSize) {
    cell_[0] = cell[0], cell_[1] = cell[1];
    bounds_[0] = static_cast<float>(cell[0]);
    bounds_[1] = static_cast<float>(cell[1]);
    // Height is left unbounded, and builds change only the x and y bounds, so ContainsPoint() in
    // effect tests the horizontal square.
    bounds_[2] = -kFloatMax;
    bounds_[3] = static_cast<float>(cell[0] + pageSize);
    bounds_[4] = static_cast<float>(cell[1] + pageSize);
    bounds_[5] = kFloatMax;
    // A tile spans 16 samples. With a spacing of 32 and a page of 8192, a tile is 512 wide, the
    // page has 16 x 16 tiles and 16 * 16 + 1 = 257 rows. A zero spacing, or a tile wider than the
    // page, leaves no tiles and one row, which AddToScene() refuses.
    tileSize_ = sampleSpacing * 16;
    tilesX_ = tilesY_ = tileSize_ > 0 ? pageSize / tileSize_ : 0;
    rows_ = columns_ = tilesX_ * 16 + 1;
    // The creator's reference, which Adopt() later hands to a PageRef.
    AddUse();
}

PhysicsTerrainPageImpl::~PhysicsTerrainPageImpl() {
    ReleaseFromScene();
}

void PhysicsTerrainPageImpl::SetName(const std::string& name) {
    name_ = name;
    if (actor_)
        actor_->SetName(name_.c_str());
}

// Has a side effect: it renames the actor with the current lock and use counts, replacing a name
// given through SetName(). The result refers to a member that the next call overwrites.
const std::string& PhysicsTerrainPageImpl::GetName() const {
    char text[96];
    std::snprintf(text, sizeof(text), "TerrainPage: 0x%08x 0x%08x Lock: %02d RefCnt: %02d",
                  static_cast<uint32_t>(cell_[0]), static_cast<uint32_t>(cell_[1]), lockCount_, UseCount());
    displayName_ = text;
    if (actor_)
        actor_->SetName(displayName_.c_str());
    return displayName_;
}

void PhysicsTerrainPageImpl::GetGlobalPose(float pose[16]) {
    if (actor_)
        actor_->GetGlobalPose(pose);
}

bool PhysicsTerrainPageImpl::ContainsPoint(const double position[3]) const {
    for (int i = 0; i < 3; ++i) {
        const float p = static_cast<float>(position[i]);
        if (p < bounds_[i] || p > bounds_[3 + i])
            return false;
    }
    return true;
}

// The actor goes first because its shape uses the height field. The field is then released if
// nothing refers to it any more. Both pointers are passed by reference and end up null, so a
// second call is harmless.
void PhysicsTerrainPageImpl::ReleaseCollision(IPhysicsActor*& actor, nx::HeightField*& heightField) {
    delete actor;
    actor = nullptr;
    if (heightField) {
        nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
        if (sdk && heightField->getReferenceCount() == 0)
            sdk->releaseHeightField(*heightField);
        heightField = nullptr;
    }
}

void PhysicsTerrainPageImpl::ReleaseFromScene() {
    tiles_.clear();
    ReleaseCollision(actor_, heightField_);
    inScene_ = false;
    frozen_ = true;
}

// A page outside its scene queues nothing, yet the result is still true; it doesn't tell whether a
// rebuild will happen.
bool PhysicsTerrainPageImpl::Regenerate() {
    if (inScene_)
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RegenerateTerrainPageEvent(PageRef(this)));
    return true;
}

// Sets the old actor and field aside so that AddToScene() builds the new ones beside them. The old
// pair is released after success, which leaves no moment without collision.
void PhysicsTerrainPageImpl::RegenerateNow() {
    IPhysicsActor* oldActor = std::exchange(actor_, nullptr);
    nx::HeightField* oldField = std::exchange(heightField_, nullptr);
    tiles_.clear();
    inScene_ = false;
    Initializer record;
    record.scene = scene_;
    record.cell[0] = cell_[0], record.cell[1] = cell_[1];
    // The build stores this as the page's last use, so a rebuild also renews that stamp.
    record.stepCount = IPhysicsEngine::Instance()->GetUpdateCount();
    if (AddToScene(&record)) {
        ReleaseCollision(oldActor, oldField);
        GetName();
        return;
    }
    // A failed rebuild keeps the old collision standing (the page reads as not in its scene).
    actor_ = oldActor;
    // Nothing is lost by overwriting: CreateActor() leaves the field null when it fails.
    heightField_ = oldField;
}

// ---- Build ---------------------------------------------------------------------------------------------------------

bool PhysicsTerrainPageImpl::AddToScene(CreationRecord* base) {
    // The cast is unchecked, so callers must pass an Initializer.
    auto* record = static_cast<Initializer*>(base);
    scene_ = record->scene;
    lastUsed_ = static_cast<int32_t>(record->stepCount);
    cell_[0] = record->cell[0], cell_[1] = record->cell[1];
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    if (!scene_ || !LinkComplete(link) || rows_ < 2)
        return false;
    V3DTERRAIN* terrain = link.terrainAt(scene_->GetOwner(), 0);
    std::vector<uint32_t> samples;
    // The order matters: FindTiles() sets the page tile and tile list that BuildSamples() reads,
    // and BuildSamples() sets the origin and height scale that CreateActor() needs.
    if (!terrain || !FindTiles(terrain) || !BuildSamples(terrain, samples)) {
        tiles_.clear();
        return false;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "TerrainPage: 0x%08x 0x%08x Lock: %02d", static_cast<uint32_t>(cell_[0]),
                  static_cast<uint32_t>(cell_[1]), lockCount_);
    // Must be set before CreateActor(), whose descriptor points into this string.
    name_ = text;
    if (!CreateActor(samples))
        return false;
    inScene_ = true;
    IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) UnfreezeTerrainPageEvent(PageRef(this)));
    GetName();
    return true;
}

bool PhysicsTerrainPageImpl::FindTiles(V3DTERRAIN* terrain) {
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    V3DPATCHNODE* root = link.terrainRoot(terrain);
    const int32_t half = pageSize_ / 2;
    const int32_t cx = cell_[0] + half, cy = cell_[1] + half;
    // Covers the page plus half a page on each side: for cell 0 and size 8192 the centre is 4096
    // and the rectangle runs from -4096 to 12288.
    const int32_t rect[4] = {cx - pageSize_, cy - pageSize_, cx + pageSize_, cy + pageSize_};
    link.refineTiles(terrain, root, rect, sampleSpacing_ / 2);
    // The page is itself one tile of 16 steps, so 8192 gives a step of 512.
    const int32_t pageStep = pageSize_ / 16;
    const int32_t nudge = sampleSpacing_ / 2;
    // Half a sample inside the corner avoids the edge shared with neighbouring tiles. If that
    // finds nothing, the second try looks half a sample outside it.
    pageTile_ = FindTile(link, root, cell_[0] + nudge, cell_[1] + nudge, pageStep);
    if (!pageTile_)
        pageTile_ = FindTile(link, root, cell_[0] - nudge, cell_[1] - nudge, pageStep);
    if (!pageTile_)
        return false;
    tiles_.clear();
    CollectTiles(link, pageTile_, sampleSpacing_, tiles_);
    // Requires the full set, 256 tiles for the 8192 and 32 case, since a missing tile would leave
    // its samples at height zero.
    return static_cast<int32_t>(tiles_.size()) == tilesX_ * tilesY_;
}

bool PhysicsTerrainPageImpl::BuildSamples(V3DTERRAIN* terrain, std::vector<uint32_t>& samples) {
    const PhysicsWorldLink& link = GetPhysicsWorldLink();
    const size_t count = size_t(rows_) * size_t(columns_);
    std::vector<float> heights(count, 0.0f);
    std::vector<uint16_t> materials(count, 0);
    int32_t pageBox[4];
    link.tileBox(pageTile_, pageBox);
    const bool cutouts = !(link.cutoutsOff && link.cutoutsOff(terrain)) && link.pointInCutout;
    float low = kFloatMax, high = -kFloatMax;
    for (V3DPATCHNODE* tile : tiles_) {
        int32_t box[4];
        link.tileBox(tile, box);
        const int32_t s = link.tileStep(tile);
        const float* grid = link.tileHeights(tile);
        void* displacement = link.displacementFor ? link.displacementFor(terrain, box) : nullptr;
        // Offsets count samples from the page tile's corner: a tile 512 to the right at spacing 32
        // starts at column 16. Neighbours share an edge, so those samples are written twice and
        // the later tile wins.
        const int64_t colOff = (int64_t(box[0]) - pageBox[0]) / sampleSpacing_;
        const int64_t rowOff = (int64_t(box[1]) - pageBox[1]) / sampleSpacing_;
        // A tile that would write outside the page's grid means the tree does not match the page: no build.
        if (!grid || colOff < 0 || rowOff < 0 || colOff + 16 >= columns_ || rowOff + 16 >= rows_) {
            LogPrintf(1, "Physics: terrain page 0x%08x 0x%08x: a tile lies outside the page's grid\n",
                      static_cast<uint32_t>(cell_[0]), static_cast<uint32_t>(cell_[1]));
            return false;
        }
        for (int r = 0; r <= 16; ++r)
            for (int c = 0; c <= 16; ++c) {
                const double x = double(box[0]) + double(c) * s, y = double(box[1]) + double(r) * s;
                // Skips the two border heights: the first sample is index 2 * 21 + 2 = 44, the
                // last 18 * 21 + 18 = 396.
                float h = grid[(2 + r) * kTileGrid + (2 + c)];
                if (displacement && link.displacedHeight)
                    h = link.displacedHeight(displacement, s, h, x, y);
                // A NaN would otherwise reach the cast to int16_t below, which is undefined for
                // it, and an infinity would spoil the range.
                if (!std::isfinite(h)) {
                    LogPrintf(1, "Physics: terrain page 0x%08x 0x%08x: a height is not a number\n",
                              static_cast<uint32_t>(cell_[0]), static_cast<uint32_t>(cell_[1]));
                    return false;
                }
                const size_t at = size_t(rowOff + r) * size_t(columns_) + size_t(colOff + c);
                // World units become physics units at 100 to 1; the cut-out test below still gets
                // the world height.
                heights[at] = 0.01f * h;
                materials[at] = cutouts && link.pointInCutout(terrain, x, y, h) ? kHoleMaterial : 0;
                low = std::min(low, heights[at]);
                high = std::max(high, heights[at]);
            }
    }
    const float range = high - low;
    // A nearly flat page gets a fixed step, which also avoids dividing by zero. Otherwise the
    // range spreads over 32766 steps: heights from 0 to 32.766 give a scale of 0.001 and a
    // midpoint of 16.383, so the top is stored as 16383.
    heightScale_ = range < 1.0f ? 1.0f / 4095.0f : range / 32766.0f;
    const float midpoint = low + range * 0.5f;
    const float inverse = static_cast<float>(1.0 / heightScale_);
    samples.resize(count);
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns_; ++c) {
            const size_t at = size_t(r) * size_t(columns_) + size_t(c);
            const float q = std::trunc((heights[at] - midpoint) * inverse + 0.5f);
            nx::HeightFieldSample sample;
            sample.height = static_cast<int16_t>(std::clamp(q, -32768.0f, 32767.0f));
            sample.materialIndex0 = sample.materialIndex1 = static_cast<uint8_t>(materials[at]);
            // Forms a checkerboard: clear at (0, 0), set at (0, 1) and (1, 0).
            sample.tessFlag = (r + c) % 2 == 1;
            samples[at] = nx::PackHeightFieldSample(sample);
        }
    bounds_[0] = static_cast<float>(pageBox[0]);
    bounds_[1] = static_cast<float>(pageBox[1]);
    bounds_[3] = static_cast<float>(pageBox[2]);
    bounds_[4] = static_cast<float>(pageBox[3]);
    origin_[0] = pageBox[0];
    origin_[1] = pageBox[1];
    // Samples are stored relative to the midpoint, so the actor must stand at that height. A
    // midpoint of 20 becomes 2000 world units.
    origin_[2] = double(midpoint) * 100.0;
    return true;
}

bool PhysicsTerrainPageImpl::CreateActor(const std::vector<uint32_t>& samples) {
    nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
    if (!sdk)
        return false;
    nx::HeightFieldDesc fieldDesc;
    fieldDesc.nbColumns = fieldDesc.nbRows = static_cast<uint32_t>(rows_);
    fieldDesc.format = 1;
    fieldDesc.sampleStride = 4;
    fieldDesc.samples = samples.data();
    fieldDesc.thickness = -1000.0f;
    fieldDesc.flags = kHeightFieldNoBoundaryEdges;
    heightField_ = sdk->createHeightField(fieldDesc);
    if (!heightField_)
        return false;
    nx::ShapeDesc shape;
    shape.type = nx::kShapeHeightfield;
    // Rows along +y, columns along +x, heights along +z.
    shape.localPose = nx::IdentityPose();
    // A cyclic swap of axes, with determinant +1, so it is a true rotation and doesn't mirror the
    // terrain.
    const float rotation[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    std::copy(&rotation[0][0], &rotation[0][0] + 9, &shape.localPose.m[0][0]);
    shape.flags = kHeightFieldShapeFlags;
    shape.skinWidth = 0.01f;
    shape.heightField = heightField_;
    shape.heightScale = heightScale_;
    shape.rowScale = shape.columnScale = static_cast<float>(sampleSpacing_) * 0.01f;
    // Must match the material BuildSamples() writes for samples inside a cut-out.
    shape.holeMaterial = kHoleMaterial;
    nx::ActorDesc desc;
    desc.shapes.push_back(shape);
    desc.name = name_.c_str();
    ScenePosition position;
    GameToPhysicsPosition(origin_, scene_, &position);
    desc.globalPose =
        nx::TranslationPose(float(position.physics[0]), float(position.physics[1]), float(position.physics[2]));
    actor_ = scene_->CreateActor(desc, kTerrain);
    if (!actor_) {
        // No actor took the field, so it is released here directly.
        sdk->releaseHeightField(*heightField_);
        heightField_ = nullptr;
        return false;
    }
    actor_->SetOwner(this);
    // The tile pointers served the build alone; the list is emptied rather than kept while the
    // terrain tree may change.
    tiles_.clear();
    return true;
}

void RefAddEvent::Execute(bool discard) {
    if (discard || !page_)
        return;
    // A failed build gives up the event's reference at once, which deletes the page if no one else
    // holds it. A discarded event leaves the reference alone.
    if (!page_->AddToScene(record_.get()))
        page_.Reset();
}
