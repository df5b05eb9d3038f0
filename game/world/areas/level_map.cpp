// The level map record: its ".levelmap" file in versions 1 to 8 (read with every count bounded by the bytes left),
// the writer of version 8, the region images and the editing operations.
#include "game/world/areas/level_map.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"

namespace {

// Write emits this version while ParseMap takes 1 up to it. ParseMap also treats every version
// below it as having no group table, so raising the number means tying that test to 8.
constexpr int32_t kNewestVersion = 8;
constexpr int32_t kRegionVersion = 6;
constexpr int32_t kMaxSizeValue = 512;
constexpr int32_t kImageDimension = 512;
constexpr int32_t kMaxNameLength = 64;
// The width of a group name in the file, for regions and groups alike. The writers put out the
// whole in-memory field, so those fields have to be this wide for the reader to stay in step.
constexpr int32_t kGroupNameBytes = 128;
constexpr uint8_t kGroupVersion = 2;
// No map of a level comes near this size; a larger file is not read.
constexpr long kMaxFileBytes = 64L << 20;
// The least bytes one region and one group take in the file.
constexpr size_t kMinRegionBytes = 4 + 1 + 8;
constexpr size_t kMinGroupBytes = 1 + 4;

// Little-endian fields of a byte block; every read past the end fails and leaves the reader failed.
class FieldReader {
public:
    // The block is borrowed, not copied, and must outlive the reader.
    FieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Left() const { return ok_ ? size_ - at_ : 0; }
    bool Ok() const { return ok_; }
    bool Bytes(void* out, size_t n) {
        // Comparing n with the bytes left avoids an overflow of at_ + n; at_ does not pass size_,
        // so the subtraction cannot wrap.
        if (!ok_ || n > size_ - at_)
            return ok_ = false;
        // An empty block may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (n)
            std::memcpy(out, data_ + at_, n);
        at_ += n;
        return true;
    }
    bool Skip(size_t n) {
        if (!ok_ || n > size_ - at_)
            return ok_ = false;
        at_ += n;
        return true;
    }
    int32_t Int32() {
        // A failed Bytes leaves the array untouched, so a read past the end gives 0. That looks
        // like a real value, and only Ok() tells the difference.
        uint8_t b[4] = {};
        Bytes(b, 4);
        return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    float Float() {
        const uint32_t bits = static_cast<uint32_t>(Int32());
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double Double() {
        uint8_t b[8] = {};
        Bytes(b, 8);
        uint64_t bits = 0;
        // Goes from the last byte down, so that byte 7 ends in the top bits, mirroring PutDouble.
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | b[i];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    uint8_t Byte() {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
    // A count the rest of the block can hold at itemBytes each; -1 (and failed) otherwise.
    int32_t Count(size_t itemBytes) {
        const int32_t n = Int32();
        // Dividing the bytes left avoids an overflow of n * itemBytes. With 100 bytes left and 13
        // per item, 7 passes and 8 is refused, before the caller allocates anything for it.
        if (!ok_ || n < 0 || static_cast<size_t>(n) > Left() / itemBytes) {
            ok_ = false;
            return -1;
        }
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

void PutInt32(std::vector<uint8_t>& out, int32_t value) {
    // Shifting the unsigned value makes the bytes independent of sign and host byte order: 258
    // goes out as 2, 1, 0, 0.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutInt32(out, static_cast<int32_t>(bits));
}
void PutDouble(std::vector<uint8_t>& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}
// A fixed text field: the text, then zeros to its width (whatever the field held after the text stays out).
template <size_t N>
void PutText(std::vector<uint8_t>& out, const char (&field)[N]) {
    // n is at most N - 1, so at least one zero follows the text and exactly N bytes go out.
    const size_t n = strnlen(field, N - 1);
    PutBytes(out, field, n);
    out.insert(out.end(), N - n, 0);
}

// Copies a fixed text field of the file, always terminated.
template <size_t N>
void CopyText(char (&field)[N], const char* text, size_t length) {
    // Longer text is cut to N - 1 characters. The text must not lie in the field itself, which is
    // cleared before the copy.
    const size_t n = std::min(length, N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, text, n);
}

// Reads one region record into the region; false for a bad version or a record the block cannot hold.
bool ReadRegion(FieldReader& in, LevelMapRegion& region) {
    region.boxes.clear();
    const int32_t version = in.Int32();
    if (!in.Ok() || version < 1 || version > kRegionVersion) {
        LogPrintf(1, "LevelMap: region record version %d refused\n", version);
        return false;
    }
    // Six doubles take 48 bytes, six floats from version 3 another 24, two integers from version 5
    // another 8: a box of version 6 takes 80.
    const size_t boxBytes = 48 + (version >= 3 ? 24 : 0) + (version >= 5 ? 8 : 0);
    const int32_t count = in.Count(boxBytes);
    if (count < 0)
        return false;
    // These eight bytes are not kept, but must be passed over or the first box would be read from
    // the wrong place.
    if (version == 2 || version == 3)
        in.Skip(8);
    region.boxes.resize(static_cast<size_t>(count));
    for (LevelMapBox& box : region.boxes) {
        for (double& d : box.authored)
            d = in.Double();
        if (version >= 3)
            for (float& f : box.box)
                f = in.Float();
        // The file repeats this pair in every box while memory keeps one per region, so the last
        // box decides; a region without boxes keeps the values it had.
        if (version >= 5) {
            region.boxValue = in.Int32();
            region.sortKey = in.Int32();
        }
    }
    if (version >= 6) {
        char name[kGroupNameBytes];
        in.Bytes(name, sizeof name);
        CopyText(region.groupName, name, strnlen(name, sizeof name));
    }
    region.modified = false;
    // The reads above are not tested one by one: the reader stays failed after the first short
    // one, and this reports it.
    return in.Ok();
}

// Whether a region name can name an image file next to the map.
bool SafeImageName(const char* name) {
    // ImagePath joins the name to the map's path, so a separator or colon could lead out of its
    // directory. Two dots are refused anywhere, so "a..b" gets no image either.
    return name[0] && !std::strpbrk(name, "/\\:") && !std::strstr(name, "..");
}

// Reads a file's header, regions and (with withGroups) groups into a fresh map; false for a refused file.
bool ParseMap(const uint8_t* data, size_t size, LevelMap& out, bool withGroups) {
    FieldReader in(data, size);
    const int32_t version = in.Int32();
    if (!in.Ok() || version < 1 || version > kNewestVersion) {
        LogPrintf(1, "LevelMap: file version %d refused\n", version);
        return false;
    }
    if (version >= 2) {
        // A larger stored value is lowered to 512 rather than refused.
        out.sizeValue = std::min(in.Int32(), kMaxSizeValue);
        in.Bytes(out.colour, 4);
    }
    if (version >= 3)
        out.scale = in.Float();
    if (version >= 4)
        out.wallHeight = in.Float();
    if (version >= 5)
        out.wallAngle = in.Float();
    if (version == 6)
        in.Skip(64);
    const int32_t regionCount = in.Count(kMinRegionBytes);
    if (regionCount < 0) {
        LogPrintf(1, "LevelMap: region count refused\n");
        return false;
    }
    for (int32_t i = 0; i < regionCount; ++i) {
        const int32_t nameLength = in.Int32();
        // The length counts the terminating zero, so even an empty name has 1. The upper limit is
        // also the size of the buffer below.
        if (!in.Ok() || nameLength < 1 || nameLength > kMaxNameLength) {
            LogPrintf(1, "LevelMap: region name length %d refused\n", nameLength);
            return false;
        }
        char name[kMaxNameLength];
        if (!in.Bytes(name, static_cast<size_t>(nameLength)))
            return false;
        auto region = std::make_unique<LevelMapRegion>();
        // A region record holds no scale of its own; the region takes the map's, as in AddRegion.
        region->scale = out.scale;
        CopyText(region->name, name, strnlen(name, static_cast<size_t>(nameLength)));
        if (!ReadRegion(in, *region))
            return false;
        out.regions.push_back(std::move(region));
    }
    // Older files have no group table, so a single group takes in all regions, in the order Insert
    // gives them.
    if (version < kNewestVersion) {
        out.groups.push_back(std::make_unique<LevelMapGroup>());
        for (const auto& region : out.regions)
            out.groups.back()->Insert(region.get());
        return true;
    }
    if (!withGroups)
        return true;
    const int32_t groupCount = in.Count(kMinGroupBytes);
    if (groupCount < 0) {
        LogPrintf(1, "LevelMap: group count refused\n");
        return false;
    }
    for (int32_t i = 0; i < groupCount; ++i) {
        auto group = std::make_unique<LevelMapGroup>();
        const uint8_t groupVersion = in.Byte();
        group->index = in.Int32();
        if (groupVersion > 1) {
            char name[kGroupNameBytes];
            in.Bytes(name, sizeof name);
            CopyText(group->name, name, strnlen(name, sizeof name));
        }
        if (!in.Ok())
            return false;
        // Membership is not stored but follows from equal names. A region that matches no group
        // stays in the map without one, and two groups of the same name share their regions.
        for (const auto& region : out.regions)
            if (std::strcmp(region->groupName, group->name) == 0)
                group->Insert(region.get());
        out.groups.push_back(std::move(group));
    }
    return true;
}

// The whole file, bounded in size; false when it cannot be opened or read.
bool ReadFile(VFDIR* dir, const char* path, std::vector<uint8_t>& out) {
    VFFILE* file = path ? VF_Open(dir, path, "rb") : nullptr;
    if (!file)
        return false;
    bool ok = VF_Seek(file, 0, SEEK_END) == 0;
    const long size = ok ? VF_Tell(file) : -1;
    // The size is checked before the buffer is allocated. An empty file passes here and is refused
    // later, when no version can be read.
    ok = ok && size >= 0 && size <= kMaxFileBytes && VF_Seek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(static_cast<size_t>(size));
        ok = VF_Read(out.data(), 1, out.size(), file) == out.size();
    }
    VF_Close(file);
    if (!ok)
        LogPrintf(1, "LevelMap: %s could not be read\n", path);
    return ok;
}

}  // namespace

// ---- Region -------------------------------------------------------------------------------------------------------

LevelMapRegion::~LevelMapRegion() {
    if (texture)
        V3D_ReleaseTexture(texture);
}

void LevelMapRegion::SetName(const char* text) {
    CopyText(name, text ? text : "", text ? std::strlen(text) : 0);
    modified = true;
}

void LevelMapRegion::AddBox(const double authored[6]) {
    // Only the authored corners are set; the box derived from them is worked out when the region
    // is written.
    LevelMapBox box;
    std::copy(authored, authored + 6, box.authored);
    boxes.push_back(box);
    modified = true;
}

bool LevelMapRegion::RemoveBox(int index) {
    if (index < 0 || index >= static_cast<int>(boxes.size()))
        return false;
    boxes.erase(boxes.begin() + index);
    modified = true;
    return true;
}

// Works in two passes: each box's bounds are first computed from the authored corners and stored
// in the region, then the record is put out. A null transform means identity.
void LevelMapRegion::Write(std::vector<uint8_t>& out, const V3DMATRIX* transform) {
    // Rotation rows normalised, so a scaled level object does not scale its map.
    double m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    if (transform) {
        for (int r = 0; r < 3; ++r) {
            const float* row = transform->m + 4 * r;
            const double length =
                std::sqrt(double(row[0]) * row[0] + double(row[1]) * row[1] + double(row[2]) * row[2]);
            // A row (2, 0, 0, 5) becomes (1, 0, 0, 5): the scale goes, the offset stays. A row of
            // length zero gives zeros instead of a division by zero.
            for (int c = 0; c < 3; ++c)
                m[4 * r + c] = length > 0 ? row[c] / length : 0;
            m[4 * r + 3] = row[3];
        }
    }
    for (LevelMapBox& box : boxes) {
        double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
        // Each bit of corner picks one end of an axis: 5, binary 101, takes entries 3, 1 and 5.
        // All eight are needed because rotation can make any of them extreme. A quarter turn
        // sending (x, y) to (-y, x) turns x 0..2, y 0..1 into x -1..0, y 0..2.
        for (int corner = 0; corner < 8; ++corner) {
            const double p[3] = {box.authored[(corner & 1) ? 3 : 0], box.authored[(corner & 2) ? 4 : 1],
                                 box.authored[(corner & 4) ? 5 : 2]};
            for (int r = 0; r < 3; ++r) {
                const double v = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
                low[r] = std::min(low[r], v);
                high[r] = std::max(high[r], v);
            }
        }
        for (int r = 0; r < 3; ++r) {
            box.box[r] = static_cast<float>(low[r]);
            box.box[3 + r] = static_cast<float>(high[r]);
        }
    }
    // Order and widths must match what ReadRegion expects of kRegionVersion; a change here needs a
    // new version there.
    PutInt32(out, kRegionVersion);
    PutInt32(out, static_cast<int32_t>(boxes.size()));
    for (const LevelMapBox& box : boxes) {
        for (double d : box.authored)
            PutDouble(out, d);
        for (float f : box.box)
            PutFloat(out, f);
        PutInt32(out, boxValue);
        PutInt32(out, sortKey);
    }
    PutText(out, groupName);
    modified = false;
}

// ---- Group --------------------------------------------------------------------------------------------------------

void LevelMapGroup::Insert(LevelMapRegion* region) {
    // A region goes after those with an equal key: 5 put into 3, 5, 5, 8 lands before the 8. The
    // search relies on sorted members, and changing a sortKey later does not move its region.
    const auto at = std::upper_bound(members.begin(), members.end(), region->sortKey,
                                     [](int32_t key, const LevelMapRegion* r) { return key < r->sortKey; });
    members.insert(at, region);
}

// ---- Map ----------------------------------------------------------------------------------------------------------

LevelMap::LevelMap() = default;

LevelMap::~LevelMap() {
    Clear();
}

void LevelMap::Clear() {
    // The current region and the groups only point at regions, so they go before the regions are
    // deleted.
    currentRegion = nullptr;
    groups.clear();
    regions.clear();
}

bool LevelMap::Read(const uint8_t* data, size_t size) {
    // Read into a fresh map first: a refused file leaves this one whole.
    LevelMap parsed;
    if (!data || !ParseMap(data, size, parsed, true))
        return false;
    Clear();
    sizeValue = parsed.sizeValue;
    std::copy(parsed.colour, parsed.colour + 4, colour);
    scale = parsed.scale;
    wallHeight = parsed.wallHeight;
    wallAngle = parsed.wallAngle;
    // Moving the owning pointers leaves the regions at their addresses, so the member pointers of
    // the parsed groups stay valid.
    regions = std::move(parsed.regions);
    groups = std::move(parsed.groups);
    modified = false;
    return true;
}

bool LevelMap::Load(const char* mapPath, VFDIR* dir, const V3DFORMAT* format) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(dir, mapPath, bytes) || !Read(bytes.data(), bytes.size())) {
        LogPrintf(1, "LevelMap: %s not loaded\n", mapPath ? mapPath : "(none)");
        return false;
    }
    path = mapPath;
    const int32_t previousLimit = V3D_TextureSizeLimit;
    // The limit is global, so it is put back after the loop; a return added inside the loop would
    // leave it changed for other textures.
    V3D_TextureSizeLimit = kImageDimension;
    for (const auto& region : regions) {
        region->texture = V3D_NewTexture(format);
        // A region image is a file next to the map; a name that would reach elsewhere gets no image.
        if (!SafeImageName(region->name)) {
            LogPrintf(1, "LevelMap: region name \"%s\" names no image\n", region->name);
            continue;
        }
        // The load result is ignored, so a missing image does not fail the map.
        if (region->texture)
            V3D_TexLoad_File(region->texture, dir, ImagePath(mapPath, region->name).c_str(), nullptr);
    }
    V3D_TextureSizeLimit = previousLimit;
    return true;
}

void LevelMap::Write(std::vector<uint8_t>& out) {
    PutInt32(out, kNewestVersion);
    PutInt32(out, sizeValue);
    PutBytes(out, colour, 4);
    PutFloat(out, scale);
    PutFloat(out, wallHeight);
    PutFloat(out, wallAngle);
    PutInt32(out, static_cast<int32_t>(regions.size()));
    for (const auto& region : regions) {
        const size_t length = strnlen(region->name, sizeof region->name);
        // The terminating zero is counted and written, since ParseMap refuses a length of 0.
        PutInt32(out, static_cast<int32_t>(length + 1));
        PutBytes(out, region->name, length + 1);
        region->Write(out, WriteTransform());
    }
    PutInt32(out, static_cast<int32_t>(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i) {
        LevelMapGroup& group = *groups[i];
        // Groups are renumbered by position, which closes gaps after a removal. The count is
        // refreshed in memory alone and does not go into the file.
        group.index = static_cast<int32_t>(i);
        group.count = static_cast<int32_t>(std::count_if(regions.begin(), regions.end(), [&](const auto& region) {
            return std::strcmp(region->groupName, group.name) == 0;
        }));
        out.push_back(kGroupVersion);
        PutInt32(out, group.index);
        PutText(out, group.name);
    }
    modified = false;
}

bool LevelMap::Save(const char* mapPath, VFDIR* dir) {
    VFFILE* file = mapPath ? VF_Open(dir, mapPath, "wb") : nullptr;
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    Write(bytes);
    const bool ok = VF_Write(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the expression so that it also happens after a short write; a close
    // that reports failure fails the save too.
    return VF_Close(file) == 0 && ok;
}

bool LevelMap::ListImageFiles(VFDIR* dir, const char* mapPath, V3DLIST* names) {
    std::vector<uint8_t> bytes;
    LevelMap parsed;
    // Parses into a temporary map without reading a group table or loading textures. With null
    // names it only tells whether the file can be parsed.
    if (!ReadFile(dir, mapPath, bytes) || !ParseMap(bytes.data(), bytes.size(), parsed, false))
        return false;
    if (names)
        for (const auto& region : parsed.regions)
            V3D_ListAddTail(names, ImagePath(mapPath, region->name).c_str(), 0, nullptr);
    return true;
}

std::string LevelMap::ImagePath(const char* mapPath, const char* regionName) {
    std::string base = mapPath ? mapPath : "";
    // The extension gives way to the region name: "maps/a.levelmap" with region "r1" becomes
    // "maps/a_r1.tga".
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.erase(dot);
    return base + "_" + regionName + ".tga";
}

// The map keeps ownership; the pointer is dead after RemoveRegion, Clear or a successful Read.
LevelMapRegion* LevelMap::GetRegion(int index) const {
    return index >= 0 && index < RegionCount() ? regions[static_cast<size_t>(index)].get() : nullptr;
}

LevelMapGroup* LevelMap::FindGroup(const char* groupName) const {
    // Group names are not kept unique, so the first match wins; a null name finds nothing.
    for (const auto& group : groups)
        if (groupName && std::strcmp(group->name, groupName) == 0)
            return group.get();
    return nullptr;
}

bool LevelMap::IsModified() {
    // Folds the regions' flags into the map's own, which then stays set until a Write or a
    // successful Read.
    for (const auto& region : regions)
        modified = modified || region->modified;
    return modified;
}

LevelMapGroup* LevelMap::AddGroup() {
    // Groups are held by pointer, so the returned address survives growth of the list. Regions
    // that already bear the group's name are not gathered here.
    groups.push_back(std::make_unique<LevelMapGroup>());
    return groups.back().get();
}

void LevelMap::RemoveGroup(LevelMapGroup* group) {
    // Addresses are compared, so a null or foreign pointer removes nothing. The regions stay in
    // the map with their groupName unchanged.
    std::erase_if(groups, [group](const auto& g) { return g.get() == group; });
}

void LevelMap::AddRegion(LevelMapRegion* region) {
    if (!region)
        return;
    // The map owns the region from here on, so it must come from new and not be in the map
    // already. It joins no group here.
    region->scale = scale;
    regions.emplace_back(region);
    modified = true;
}

void LevelMap::RemoveRegion(int index) {
    LevelMapRegion* region = GetRegion(index);
    if (!region)
        return;
    // Nothing keeps pointing at the region once it is gone.
    for (const auto& group : groups)
        std::erase(group->members, region);
    if (currentRegion == region)
        currentRegion = nullptr;
    // This deletes the region, so it has to follow the steps that still compare its address. Later
    // regions move down by one index.
    regions.erase(regions.begin() + index);
    modified = true;
}

const V3DMATRIX* LevelMap::WriteTransform() const {
    // Null, when no level object is set, makes the regions write their authored corners without a
    // transform.
    return levelObject ? &levelObject->baseMatrix : nullptr;
}
