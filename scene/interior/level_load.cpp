// Loading and freeing interior levels: the ".ilv" file with its ".lvol" and ".tangent" companions, lightmap
// textures, triangle trees, the static vertex buffer and the level's device preparation.
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "core/media/pixel_format.h"
#include "models/byte_cursor.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/byte_order.h"
#include "render/texture_manager.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_local.h"
#include "scene/interior/level_pack.h"
#include "scene/interior/level_settings.h"

// Turns a level file into a V3DLEVEL, gives it device resources and takes it apart again.
// V3D_LoadLevel checks the file, splits the world from the doors, scales, builds triangle trees,
// then makes lightmap textures or binds from the pack; after a pack bind, V3D_PrepareLevelDevice
// can make textures and the vertex buffer from what the level still holds. A file that is found
// but refused ends in V3D_FreeLevel, which therefore meets half-filled levels. This flag is set
// again by each load that has a name, and read when the vertex buffer is made.
bool g_levelHardwareVertices = false;

// found tells a missing file from an unreadable one, since both return false. The loader accepts a
// missing companion file but refuses a level whose companion exists and cannot be read.
bool LevelReadFile(VFDIR* dir, const std::string& name, std::vector<uint8_t>* out, bool* found) {
    VFFILE* file = VF_Open(dir, name.c_str(), "rb");
    *found = file != nullptr;
    if (!file)
        return false;
    long size = -1;
    if (VF_Seek(file, 0, 2) == 0)
        size = VF_Tell(file);
    bool ok = size >= 0 && VF_Seek(file, 0, 0) == 0;
    if (ok) {
        out->resize(size_t(size));
        // An empty file counts as read without calling VF_Read; otherwise a short read is a
        // failure.
        ok = size == 0 || VF_Read(out->data(), 1, size_t(size), file) == size_t(size);
    }
    VF_Close(file);
    return ok;
}

namespace {

int g_lightmapQuality = 2;

// Surfaces with fewer indices get no tree: 15 indices, or five triangles, fall below the limit and
// 18 pass it.
constexpr int kTriTreeMinIndices = 16;
// Nine floats per vertex, matching the three FLOAT3 elements that LevelMakeVertexBuffer adds to
// the declaration.
constexpr size_t kTangentBytes = 36;
// The standard declaration of the 32-byte level vertex: position, colour, two texture coordinate pairs.
constexpr int kLevelVertexDecl = 14;

// Lightmap formats by quality, in the order tried.
constexpr int32_t kQuality2[] = {V3D_FMT_X8R8G8B8, V3D_FMT_R5G6B5, V3D_FMT_X1R5G5B5, V3D_FMT_A1R5G5B5,
                                 V3D_FMT_A4R4G4B4};
constexpr int32_t kQuality1[] = {V3D_FMT_R5G6B5,   V3D_FMT_X1R5G5B5, V3D_FMT_A1R5G5B5,
                                 V3D_FMT_A4R4G4B4, V3D_FMT_X8R8G8B8, V3D_FMT_A8R8G8B8};
constexpr int32_t kQuality0[] = {V3D_FMT_R3G3B2,   V3D_FMT_R5G6B5,   V3D_FMT_X1R5G5B5, V3D_FMT_A1R5G5B5,
                                 V3D_FMT_A4R4G4B4, V3D_FMT_X8R8G8B8, V3D_FMT_A8R8G8B8};

// The order of the codes is the order of preference; null means that none of them is available as
// a packed format.
template <size_t N>
const V3DFORMAT* FirstPacked(const int32_t (&codes)[N]) {
    for (int32_t code : codes) {
        const V3DFORMAT* f = V3D_GetFormatByCode(code);
        if (f && f->kind == V3D_FMTKIND_PACKED)
            return f;
    }
    return nullptr;
}

void BuildTriTrees(V3DLEVEL* level) {
    // One entry per surface lets a surface index be used here directly; surfaces without a tree
    // hold null.
    level->triTrees.assign(level->surfaces.size(), nullptr);
    for (size_t i = 0; i < level->surfaces.size(); ++i) {
        const V3DSURFACE& s = level->surfaces[i];
        if (s.indexCount < kTriTreeMinIndices)
            continue;
        std::vector<int32_t> starts;
        // A trailing incomplete triangle is dropped: 17 indices give the starts 0, 3, 6, 9 and 12.
        for (int32_t t = 0; t + 3 <= s.indexCount; t += 3)
            starts.push_back(t);
        level->triTrees[i] =
            V3D_TriTreeBuild(&level->vertices[s.firstVertex], &level->indices[s.firstIndex], std::move(starts));
    }
}

// The lightmap textures from the pixels (or mid grey / "lightmap.tga" for a file without lightmaps).
void MakeLevelLightmaps(V3DLEVEL* level, VFDIR* dir, const V3DFORMAT* format, uint32_t loadedCount) {
    if (loadedCount == 0) {
        V3DTEXTURE* tga = V3D_LoadTexture(format, dir, "lightmap.tga", nullptr);
        if (tga)
            level->lightmaps.assign(1, tga);
        else
            LevelMakeLightmaps(format, nullptr, 1, &level->lightmaps);
    } else {
        LevelMakeLightmaps(format, level->lightmapPixels.data(), int(level->LightmapCount()), &level->lightmaps);
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(level->lightmapPixels);
}

// Reads the tangent file: vertexCount tangent frames, then the second lightmap set.
bool ReadTangents(V3DLEVEL* level, const std::vector<uint8_t>& data, const char** reason) {
    const uint64_t frames = uint64_t(level->vertices.size()) * kTangentBytes;
    const uint64_t pixels = uint64_t(level->LightmapCount()) * V3D_LIGHTMAP_BYTES;
    // The copies below read exactly this many bytes, so a shorter file has to stop here; 1000
    // vertices need 36000 bytes before the pixels. Extra bytes at the end are ignored.
    if (data.size() < frames + pixels) {
        *reason = "the tangent file is cut short";
        return false;
    }
    v3dmodel::ByteCursor c;
    c.data = data.data();
    c.size = size_t(frames);
    level->tangents.resize(level->vertices.size() * 9);
    c.Floats(level->tangents.data(), int(level->tangents.size()));
    level->lightmapPixels2.assign(data.begin() + ptrdiff_t(frames), data.begin() + ptrdiff_t(frames + pixels));
    return true;
}

void ReleaseTextures(std::vector<V3DTEXTURE*>* textures) {
    for (V3DTEXTURE* t : *textures)
        if (t && V3D_GetDevice())
            V3D_ReleaseTexture(t);
    textures->clear();
}

}  // namespace

int V3D_SetLightmapQuality(int value) {
    return g_lightmapQuality = value;
}
int V3D_GetLightmapQuality() {
    return g_lightmapQuality;
}

const V3DFORMAT* LevelLightmapFormat(int quality) {
    switch (quality) {
        case 2:
            return FirstPacked(kQuality2);
        case 1:
            return FirstPacked(kQuality1);
        case 0:
        case -1:
            return FirstPacked(kQuality0);
        // Values such as -2 have no format, and the callers then make no lightmap textures.
        default:
            return nullptr;
    }
}

void LevelMakeLightmaps(const V3DFORMAT* format, const uint8_t* pixels, int count, std::vector<V3DTEXTURE*>* out) {
    // Entries start as null, and a texture that cannot be made leaves its entry so, which keeps
    // the later ones at their own index.
    out->assign(size_t(count), nullptr);
    std::vector<uint8_t> grey;
    if (!pixels) {
        grey.assign(V3D_LIGHTMAP_BYTES, 128);
        pixels = grey.data();
    }
    for (int i = 0; i < count; ++i) {
        V3DTEXTURE* t = V3D_NewTexture(format);
        if (!t)
            continue;
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_CreateTextureData(t, V3D_LIGHTMAP_SIZE, V3D_LIGHTMAP_SIZE, 1, 1) ||
            !V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr)) {
            V3D_ReleaseTexture(t);
            continue;
        }
        // The file's texels are bytes blue, green, red: the 24-bit little-endian X R G B layout.
        V3D_PixelSelectConverter(V3D_CVT_R8G8B8, nullptr, -1, &format->desc);
        // Image i of the file starts i * V3D_LIGHTMAP_BYTES in; the grey image is a single one
        // used for each texture, so its offset stays 0.
        const uint8_t* image = pixels + size_t(grey.empty() ? i : 0) * V3D_LIGHTMAP_BYTES;
        // Rows in the locked texture are pitch bytes apart, which may be more than the texels
        // need.
        for (int row = 0; row < V3D_LIGHTMAP_SIZE; ++row)
            V3D_PixelConvert(image + row * V3D_LIGHTMAP_SIZE * 3, static_cast<uint8_t*>(bits) + row * pitch,
                             V3D_LIGHTMAP_SIZE);
        V3D_UnlockTexture(t, 0, 0);
        (*out)[size_t(i)] = t;
    }
}

void LevelMakeVertexBuffer(V3DLEVEL* level) {
    // Covers the world's vertices only; those from the first door's surfaces on stay out of the
    // static buffer.
    const int count = level->worldVertexCount;
    if (level->vertexBuffer || count <= 0)
        return;
    const bool tangents = level->tangents.size() >= size_t(count) * 9;
    int declId = kLevelVertexDecl;
    if (tangents) {
        V3DVERTEXDECL* decl = V3D_VertexDecl_New();
        if (!decl)
            return;
        using namespace gfx;
        V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0, decl);
        V3D_VertexDecl_AddElement(0, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0, decl);
        V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 0, decl);
        V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 1, decl);
        for (int set = 2; set <= 4; ++set)
            V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_TEXCOORD, set, decl);
        // One declaration serves every level of the context.
        declId = V3D_VertexDecl_Find(decl);
        // A matching declaration already exists, so its id is used and the new one is freed as
        // surplus.
        if (declId >= 0)
            V3D_VertexDecl_Free(decl);
        else
            declId = V3D_VertexDecl_Create(decl);
        if (declId < 0)
            return;
    }
    V3DVERTEXBUFFER* vb = V3D_CreateVertexBuffer(declId, count, 0, 0, !g_levelHardwareVertices);
    if (!vb)
        return;
    auto* out = static_cast<uint8_t*>(V3D_LockVertexBuffer(vb, count));
    if (!out) {
        V3D_DestroyVertexBuffer(vb);
        return;
    }
    // Interleaves the sources in the order of the declaration: 32 bytes of vertex, then 36 of
    // tangents. Vertex 2 thus starts at byte 136 with tangents and at byte 64 without.
    for (int i = 0; i < count; ++i) {
        std::memcpy(out, &level->vertices[size_t(i)], sizeof(V3DLEVELVERTEX));
        out += sizeof(V3DLEVELVERTEX);
        if (tangents) {
            std::memcpy(out, &level->tangents[size_t(i) * 9], kTangentBytes);
            out += kTangentBytes;
        }
    }
    V3D_UnlockVertexBuffer(vb);
    // Stored only once filled, so a failed attempt leaves the pointer null and a later call can
    // try again.
    level->vertexBuffer = vb;
    if (tangents)
        std::vector<float>().swap(level->tangents);
}

// Returns null without a log line for a missing name or file, and after logging the reason for a
// file that is refused. A level that is returned is released with V3D_FreeLevel.
V3DLEVEL* V3D_LoadLevel(const char* name, VFDIR* dir, float scale, int bindFromPack, V3DLIST* missingNames) {
    if (!name)
        return nullptr;
    g_levelHardwareVertices = V3D_GetDevice() && !V3D_IsSoftwareVertexProcessingForced();
    std::string fileName = name;
    const size_t bsp = fileName.find(".bsp");
    // The dot is kept: "hall.bsp" becomes "hall.ilv", and the companions append to that, as in
    // "hall.ilv.lvol".
    if (bsp != std::string::npos)
        fileName.replace(bsp + 1, 3, "ilv");
    std::vector<uint8_t> bytes;
    bool found = false;
    const bool read = LevelReadFile(dir, fileName, &bytes, &found);
    if (!found)
        return nullptr;
    auto* level = new V3DLEVEL;
    level->scale = scale;
    const char* reason = nullptr;
    auto fail = [&](const char* why) {
        LogPrintf(1, "Level %s refused: %s\n", fileName.c_str(), why);
        V3D_FreeLevel(level);
        return nullptr;
    };
    if (!read)
        return fail("the file cannot be read");
    if (bytes.size() < 4)
        return fail("the file is cut short");
    level->headerSize = os::LoadLE32(bytes.data());
    // The header size counts its own four bytes, hence the lower limit and the - 4 below. The
    // upper limit also keeps the later subtraction from the file size from wrapping.
    if (level->headerSize < 4 || level->headerSize > bytes.size())
        return fail("the header size runs past the file");
    if (!LevelParseBody(level, bytes.data() + 4, level->headerSize - 4, &reason))
        return fail(reason);
    const uint64_t pixelBytes = uint64_t(level->LightmapCount()) * V3D_LIGHTMAP_BYTES;
    if (bytes.size() - level->headerSize < pixelBytes)
        return fail("the lightmap pixels are cut short");
    level->lightmapPixels.assign(bytes.begin() + level->headerSize,
                                 bytes.begin() + ptrdiff_t(level->headerSize + pixelBytes));
    std::vector<uint8_t>().swap(bytes);

    // The first door's first surface ends the world: with 120 there, surfaces 0 to 119 are the
    // world and its vertices end where those of surface 120 begin. A negative value turns huge in
    // the cast and takes the other branch.
    if (!level->doors.empty() && size_t(level->doors[0].firstSurface) < level->surfaces.size()) {
        level->worldSurfaceCount = level->doors[0].firstSurface;
        level->worldVertexCount = int32_t(level->surfaces[size_t(level->worldSurfaceCount)].firstVertex);
    } else {
        level->worldSurfaceCount = int32_t(level->surfaces.size());
        level->worldVertexCount = int32_t(level->vertices.size());
    }
    LevelScale(level);
    // Has to follow LevelScale, so that the trees are built from the vertices as that call leaves
    // them.
    BuildTriTrees(level);
    level->textures = V3D_ListCreate();
    level->shaders.assign(level->shaderRefs.size(), V3DLEVELSHADER{});
    for (V3DSHADERREF& ref : level->shaderRefs)
        V3D_LowercaseInPlace(ref.name);
    level->materialNames = V3D_ListCreate();
    level->userValue = 45.0f;

    const int quality = V3D_GetLightmapQuality();
    // Quality -2 stops here with the geometry: no lightmaps, no pack binding and no companion
    // files.
    if (quality == -2) {
        std::vector<uint8_t>().swap(level->lightmapPixels);
        return level;
    }
    if (quality == -1) {
        std::vector<uint8_t>().swap(level->lightmapPixels);
        level->header[V3D_LH_LIGHTMAPS] = 0;
        // The file's lightmaps are dropped and the count becomes 1 below, so 0 is the only index a
        // surface may still use.
        for (V3DSURFACE& s : level->surfaces)
            s.lightmap = 0;
    }
    // Taken before the header count is raised to 1, because MakeLevelLightmaps needs to know that
    // there are no loaded pixels.
    const uint32_t loadedCount = level->LightmapCount();
    if (loadedCount == 0)
        level->header[V3D_LH_LIGHTMAPS] = 1;
    const bool fromPack = bindFromPack && V3D_LevelPackLoaded();
    const V3DFORMAT* format = nullptr;
    if (!fromPack) {
        format = LevelLightmapFormat(quality);
        if (format)
            MakeLevelLightmaps(level, dir, format, loadedCount);
        else
            level->lightmaps.assign(level->LightmapCount(), nullptr);
        std::vector<uint8_t>().swap(level->lightmapPixels);
    } else {
        // format stays null on this branch, so the second lightmap set read below keeps its pixels
        // for V3D_PrepareLevelDevice.
        LevelBindFromPack(level, missingNames);
    }

    std::vector<uint8_t> extra;
    if (!LevelReadFile(dir, fileName + ".lvol", &extra, &found) && found)
        return fail("the light-volume file cannot be read");
    if (found) {
        if (!LevelParseLightVolumes(level, extra.data(), extra.size(), &reason))
            return fail(reason);
        LevelScaleLightVolumes(level);
    }
    if (!LevelReadFile(dir, fileName + ".tangent", &extra, &found) && found)
        return fail("the tangent file cannot be read");
    if (found) {
        if (!ReadTangents(level, extra, &reason))
            return fail(reason);
        if (format) {
            LevelMakeLightmaps(format, level->lightmapPixels2.data(), int(level->LightmapCount()), &level->lightmaps2);
            std::vector<uint8_t>().swap(level->lightmapPixels2);
        }
    }
    return level;
}

void V3D_PrepareLevelDevice(V3DLEVEL* level) {
    // A level with lightmap entries, even null ones, is left entirely alone, vertex buffer
    // included.
    if (!level || !level->lightmaps.empty())
        return;
    if (g_levelHardwareVertices && !level->vertexBuffer) {
        // Door surfaces are outside the static buffer, so their batches are flagged dynamic before
        // it is made.
        for (const V3DDOOR& d : level->doors)
            for (int32_t s = d.firstSurface; s < d.firstSurface + d.surfaceCount; ++s) {
                const int b = level->surfaces[size_t(s)].shader;
                if (b >= 0 && size_t(b) < level->batches.size())
                    level->batches[size_t(b)].dynamic = 1;
            }
        LevelMakeVertexBuffer(level);
    }
    const V3DFORMAT* format = LevelLightmapFormat(V3D_GetLightmapQuality());
    // Without a format the pixels stay in place, so a later call under another quality can still
    // use them.
    if (!format)
        return;
    if (!level->lightmapPixels.empty())
        LevelMakeLightmaps(format, level->lightmapPixels.data(), int(level->LightmapCount()), &level->lightmaps);
    else
        LevelMakeLightmaps(format, nullptr, 1, &level->lightmaps);
    std::vector<uint8_t>().swap(level->lightmapPixels);
    if (!level->lightmapPixels2.empty()) {
        LevelMakeLightmaps(format, level->lightmapPixels2.data(), int(level->LightmapCount()), &level->lightmaps2);
        std::vector<uint8_t>().swap(level->lightmapPixels2);
    }
}

void V3D_FreeLevel(V3DLEVEL* level) {
    if (!level)
        return;
    LevelReleasePending(level);
    // Device objects are destroyed only while a device exists; otherwise the pointers are just
    // dropped.
    if (level->vertexBuffer && V3D_GetDevice())
        V3D_DestroyVertexBuffer(level->vertexBuffer);
    level->vertexBuffer = nullptr;
    V3D_ListDestroy(level->materialNames);
    level->materialNames = nullptr;
    ReleaseTextures(&level->lightmaps2);
    ReleaseTextures(&level->lightmaps);
    // Records bound from the pack share the pack's tcmods; only script-made records own theirs.
    if (!level->shadersFromPack)
        for (V3DLEVELSHADER& sh : level->shaders)
            V3D_FreeShaderStages(&sh);
    if (level->textures) {
        void* data = nullptr;
        // V3D_ListNext goes on from the list's cursor, so it is set back to the head; otherwise
        // textures before it would be missed.
        level->textures->cursor = level->textures->head;
        level->textures->cursorIndex = 0;
        while (V3D_ListNext(level->textures, &data))
            if (data && V3D_GetDevice())
                V3D_ReleaseTexture(static_cast<V3DTEXTURE*>(data));
        V3D_ListDestroy(level->textures);
    }
    for (V3DTRITREE* tree : level->triTrees)
        V3D_TriTreeFree(tree);
    delete level;
}

void V3D_SetLevelUserValue(V3DLEVEL* level, float value) {
    if (level)
        level->userValue = value;
}

void V3D_FlipLevelCulling(V3DLEVEL* level) {
    if (!level)
        return;
    // 5 - cull swaps 2 and 3; other values stay as they are, and a second call undoes the first.
    for (V3DLEVELSHADER& sh : level->shaders)
        if (sh.cull == 2 || sh.cull == 3)
            sh.cull = 5 - sh.cull;
}
