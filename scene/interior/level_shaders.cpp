// The level shader setup: scripts applied to the shader references, stage textures loaded, the default lightmapped
// shader, draw batches with their sort keys, and the light stages of dynamic lights.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "render/texture_manager.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_local.h"
#include "scene/interior/level_settings.h"

namespace {

// Prefix shared by the two window shader references. Its length leaves out the terminating zero,
// so names that continue after it match as well.
constexpr char kWindowShader[] = "textures/cmn/window";
constexpr size_t kWindowShaderLength = sizeof kWindowShader - 1;  // 19

// In order of preference: the first code that V3D_GetFormatByCode knows wins. The alpha list below
// works the same way.
constexpr int32_t kOpaqueFormats[] = {V3D_FMT_R5G6B5, V3D_FMT_X1R5G5B5, V3D_FMT_A1R5G5B5, V3D_FMT_X8R8G8B8,
                                      V3D_FMT_A4R4G4B4};
constexpr int32_t kAlphaFormats[] = {V3D_FMT_A8R8G8B8, V3D_FMT_A4R4G4B4, V3D_FMT_A8R3G3B2};
// Extensions tried in place of a stage name's own, and for the default shader of a reference.
constexpr const char* kStageExtensions[] = {".mip", ".tga", ".jpg"};
// The order differs from the stage list: with both a .jpg and a .tga present, a stage takes the
// .tga and a default shader the .jpg.
constexpr const char* kDefaultExtensions[] = {".mip", ".jpg", ".tga"};

// Returns null when none of the codes is known; that null is then passed on to the texture loader
// as the format.
template <size_t N>
const V3DFORMAT* FirstFormat(const int32_t (&codes)[N]) {
    for (int32_t code : codes)
        if (const V3DFORMAT* f = V3D_GetFormatByCode(code))
            return f;
    return nullptr;
}

// Handed through LevelBuildBatches as its untyped user pointer and cast back in
// PrepareScriptShader. It lives on the stack of V3D_SetupLevelShaders, so nothing may keep the
// pointer beyond that call.
struct SetupFormats {
    const V3DFORMAT* opaque;
    const V3DFORMAT* alpha;
    VFDIR* dir;
};

// Loads path; a texture read from anything but ".mip" gets its mip levels built.
V3DTEXTURE* LoadWithMips(const V3DFORMAT* format, VFDIR* dir, const std::string& path, const char* extension) {
    V3DTEXTURE* t = V3D_LoadTexture(format, dir, path.c_str(), nullptr);
    if (t && std::strcmp(extension, ".mip") != 0)
        V3D_GenerateMipmaps(t);
    return t;
}

V3DTEXTURE* LoadStageTexture(const SetupFormats& f, const V3DFORMAT* format, const std::string& name) {
    const std::string path = ".\\" + name;
    // Only a dot exactly four characters from the end counts as an extension. "wall.tga" is tried
    // as wall.mip, wall.tga and wall.jpg, so a .mip beside it wins over the file named.
    // "wall.jpeg" has its dot elsewhere and is loaded as written.
    if (path.size() >= 4 && path[path.size() - 4] == '.') {
        const std::string stem = path.substr(0, path.size() - 4);
        for (const char* ext : kStageExtensions)
            if (V3DTEXTURE* t = LoadWithMips(format, f.dir, stem + ext, ext))
                return t;
        return nullptr;
    }
    // The empty extension differs from ".mip", so a texture loaded under its plain name gets its
    // mip levels built.
    return LoadWithMips(format, f.dir, path, "");
}

void LoadShaderTextures(V3DLEVEL* level, V3DLEVELSHADER* sh, const SetupFormats& f) {
    const int stages = std::min(sh->stageCount, V3D_SHADER_MAX_STAGES);
    for (int s = 0; s < stages; ++s) {
        V3DSHADERSTAGE& stage = sh->stages[s];
        if (!stage.textureNames)
            continue;
        // Blend factor 5 or 6 on either side, or an alpha test, asks for a format with alpha;
        // other stages take the opaque one.
        const bool alpha = stage.blendSrc == 5 || stage.blendSrc == 6 || stage.blendDst == 5 || stage.blendDst == 6 ||
                           stage.alphaFunc != 0;
        for (V3DLISTNODE* n = stage.textureNames->head; n; n = n->next) {
            const char* name = n->name;
            // The two names beginning with a dollar sign are placeholders, not files. A stage that
            // lists nothing else therefore leaves sh->texture unset.
            if (!name || !std::strcmp(name, "$lightmap") || !std::strcmp(name, "$whiteimage"))
                continue;
            void* cached = nullptr;
            V3DTEXTURE* t = nullptr;
            // The level's list is keyed by name alone, so a texture shared by several stages keeps
            // the format of its first load.
            if (V3D_ListFind(name, level->textures, nullptr, &cached)) {
                t = static_cast<V3DTEXTURE*>(cached);
            } else {
                t = LoadStageTexture(f, alpha ? f.alpha : f.opaque, name);
                // Failures are not remembered; the next stage that names the same image tries to
                // load it again.
                if (t)
                    V3D_ListAddTail(level->textures, name, 0, t);
            }
            // An image beyond the stage's limit is already loaded and listed by now, but it is not
            // attached to the stage.
            if (!t || stage.textureCount >= V3D_SHADER_MAX_TEXTURES)
                continue;
            stage.textures[stage.textureCount++] = t;
            // The last attached image of the last such stage remains here. PrepareScriptShader
            // reads a null as a sign that the script gave nothing usable.
            sh->texture = t;
            sh->textureStage = s;
        }
        // The names are used up. Clearing the pointer makes a second pass over the shader skip
        // this stage instead of reading a freed list.
        V3D_ListDestroy(stage.textureNames);
        stage.textureNames = nullptr;
    }
}

// The lightmap x texture shader of a reference without a usable script, from the reference's own image.
void MakeDefaultShader(V3DLEVEL* level, int ref, V3DLEVELSHADER* sh, const SetupFormats& f) {
    const std::string name = level->shaderRefs[size_t(ref)].name;
    V3DTEXTURE* t = nullptr;
    // The extension is appended to the whole reference name, with nothing stripped from it first.
    for (const char* ext : kDefaultExtensions)
        if ((t = LoadWithMips(f.opaque, f.dir, name + ext, ext)))
            break;
    // Without an image the shader stays as the script left it. If it has no stages,
    // LevelBuildBatches can then report it.
    if (!t)
        return;
    V3D_ListAddTail(level->textures, name.c_str(), 0, t);
    // The old stages must be released before the assignment below overwrites the pointers to what
    // they own.
    V3D_FreeShaderStages(sh);
    *sh = V3DLEVELSHADER{};
    sh->flags = V3D_SHF_LIGHTMAPPED;
    sh->cull = 2;
    sh->stageCount = 2;
    sh->texture = t;
    sh->sort = 3;
    // The lightmap goes first and the image second. V3D_AddLevelLightStages later inserts the
    // light stage between them.
    V3DSHADERSTAGE& lightmap = sh->stages[0];
    lightmap.clamp = 1;
    lightmap.depthFunc = 2;
    lightmap.depthWrite = 1;
    lightmap.blendSrc = 2, lightmap.blendDst = 1;
    lightmap.tcGen = V3D_TCGEN_LIGHTMAP;
    lightmap.rgbGen = V3D_RGBGEN_IDENTITY;
    V3DSHADERSTAGE& base = sh->stages[1];
    base.depthFunc = 2;
    base.depthWrite = 1;
    base.blendSrc = 9, base.blendDst = 3;
    base.textureCount = 1;
    base.textures[0] = t;
    base.tcGen = V3D_TCGEN_BASE;
    base.rgbGen = V3D_RGBGEN_IDENTITYLIGHTING;
    for (V3DSHADERSTAGE* st : {&lightmap, &base})
        std::fill(st->wave, st->wave + 4, 1.0f);
}

void PrepareScriptShader(V3DLEVEL* level, int ref, void* user) {
    const SetupFormats& f = *static_cast<const SetupFormats*>(user);
    V3DLEVELSHADER* sh = &level->shaders[size_t(ref)];
    // Called once for each pair of reference and lightmap, so the same shader can come here
    // several times. A texture already set means the work is done.
    if (!sh->texture)
        LoadShaderTextures(level, sh, f);
    // Still no texture after loading means the script was missing, or that none of its images
    // could be attached. The default shader then replaces whatever stages there were.
    if (!sh->texture)
        MakeDefaultShader(level, ref, sh, f);
}

}  // namespace

// Given a list, the name is collected there once and nothing is shown. Without one it is logged
// and put into a message box, which holds up the caller until it is closed.
void LevelReportBadShader(V3DLIST* list, const char* name) {
    if (list) {
        if (!V3D_ListFind(name, list, nullptr, nullptr))
            V3D_ListAddTail(list, name, 0, nullptr);
        return;
    }
    LogPrintf(1, "Bad Shader: %s\n", name);
    wnd::MessageBox(nullptr, name, "Bad Shader", wnd::MB_OK);
}

uint32_t LevelBatchSortKey(const V3DLEVELSHADER& shader, int s, int l) {
    // Adding 1024 before the shift sets bit 30 of the key, which puts translucent shaders behind
    // opaque ones of ordinary sort values.
    const uint32_t sort = uint32_t(shader.sort) + ((shader.flags & V3D_SHF_TRANSLUCENT) ? 1024u : 0u);
    // Orders by sort, then lightmapped before not, then reference, then lightmap. Sort 3 with a
    // lightmapped shader, reference 2 and lightmap 5 gives 3145728 + 128 + 5 + 65 = 3145926;
    // without the lightmapped flag 524288 is added. The 65 keeps a lightmap of -1 from borrowing
    // from the higher bits, as the sum is then 64.
    return (sort << 20) + (uint32_t(s) << 6) + uint32_t(l) + ((shader.flags & V3D_SHF_LIGHTMAPPED) ? 0u : 0x80000u) +
           65u;
}

void LevelBuildBatches(V3DLEVEL* level, void (*prepare)(V3DLEVEL*, int, void*), void* user, V3DLIST* badList,
                       bool reportEmpty) {
    // The distinct (shader reference, lightmap) pairs in the order the surfaces first use them.
    struct Key {
        int ref, lightmap;
    };
    std::vector<Key> keys;
    V3DLIST* lookup = V3D_ListCreate();
    char text[32];
    for (V3DSURFACE& s : level->surfaces) {
        // A surface without a reference is pointed at batch 0 and adds no batch of its own.
        if (s.shader < 0) {
            s.shader = 0;
            continue;
        }
        std::snprintf(text, sizeof text, "%d_%d", int(s.shader), int(s.lightmap));
        int32_t index = 0;
        if (!V3D_ListFind(text, lookup, &index, nullptr)) {
            // Runs at the first use of a pair, before the batches are filled below. Preparation
            // may replace the whole shader, and the flags and sort value read for the key must be
            // the final ones.
            if (prepare)
                prepare(level, s.shader, user);
            index = int32_t(keys.size());
            keys.push_back({s.shader, s.lightmap});
            V3D_ListAddTail(lookup, text, index, nullptr);
        }
        // From here on the field holds a batch index instead of a shader reference. A second run
        // over the same level would misread it, which the batched flag prevents in
        // V3D_SetupLevelShaders.
        s.shader = int16_t(index);
    }
    V3D_ListDestroy(lookup);
    // sortedBatches will point into this vector, so it must not be resized once the sorting below
    // is done.
    level->batches.assign(keys.size(), V3DLEVELBATCH{});
    level->translucentBatchCount = 0;
    const int lightmaps = int(level->LightmapCount());
    for (size_t i = 0; i < keys.size(); ++i) {
        V3DLEVELBATCH& b = level->batches[i];
        V3DLEVELSHADER* sh = &level->shaders[size_t(keys[i].ref)];
        for (V3DBATCHCHAIN& c : b.chains)
            c = {-1, 0, 0};
        b.shader = sh;
        // A lightmap outside the level's range is drawn with the first one, while the sort key
        // below still uses the original number.
        b.lightmap = (keys[i].lightmap >= 0 && keys[i].lightmap < lightmaps) ? keys[i].lightmap : 0;
        b.sortKey = LevelBatchSortKey(*sh, keys[i].ref, keys[i].lightmap);
        if (reportEmpty && sh->stageCount == 0)
            LevelReportBadShader(badList, level->shaderRefs[size_t(keys[i].ref)].name);
        if (sh->flags & V3D_SHF_TRANSLUCENT)
            ++level->translucentBatchCount;
    }
    for (size_t i = 0; i < level->shaderRefs.size(); ++i) {
        const char* name = level->shaderRefs[i].name;
        if (std::strncmp(name, kWindowShader, kWindowShaderLength) != 0)
            continue;
        // The exact name sets windowShader, and a longer name such as one ending in "window2" sets
        // windowShader2. Of several matches the last one stays.
        if (name[kWindowShaderLength] == 0)
            level->windowShader = &level->shaders[i];
        else
            level->windowShader2 = &level->shaders[i];
    }
    level->sortedBatches.clear();
    for (V3DLEVELBATCH& b : level->batches)
        level->sortedBatches.push_back(&b);
    // Keys compare as signed 32-bit values: the order a signed difference gives, without its wrap-around.
    std::stable_sort(
        level->sortedBatches.begin(), level->sortedBatches.end(),
        [](const V3DLEVELBATCH* a, const V3DLEVELBATCH* b) { return int32_t(a->sortKey) < int32_t(b->sortKey); });
    level->batched = true;
}

void V3D_SetupLevelShaders(V3DLEVEL* level, VFDIR* dir, V3DLIST* badShaders) {
    if (!level || level->batched)
        return;
    SetupFormats f{FirstFormat(kOpaqueFormats), FirstFormat(kAlphaFormats), dir};
    V3DLIST* dirs = nullptr;
    V3DLIST* files = nullptr;
    if (V3D_ScanDirectory(".\\scripts", &dirs, &files, "*.shader", dir) && files) {
        // Scripts are parsed before the batches are built, because preparation loads the texture
        // names they leave in the stages.
        for (V3DLISTNODE* n = files->head; n; n = n->next)
            if (n->name)
                V3D_ParseShaderScript((std::string(".\\scripts\\") + n->name).c_str(), dir, level);
    }
    V3D_ListDestroy(dirs);
    V3D_ListDestroy(files);
    LevelBuildBatches(level, PrepareScriptShader, &f, badShaders, true);
    // Needs the batch indices written by LevelBuildBatches. One door surface is enough to make its
    // whole batch dynamic, so walls sharing that batch also leave the static vertex path.
    for (const V3DDOOR& d : level->doors)
        for (int32_t s = d.firstSurface; s < d.firstSurface + d.surfaceCount; ++s)
            if (size_t(level->surfaces[size_t(s)].shader) < level->batches.size())
                level->batches[size_t(level->surfaces[size_t(s)].shader)].dynamic = 1;
    if (g_levelHardwareVertices)
        LevelMakeVertexBuffer(level);
    // Comes last so that default shaders made during preparation get their light stage too.
    V3D_AddLevelLightStages(level);
}

void V3D_AddLevelLightStages(V3DLEVEL* level) {
    // Made even without a level, as it does not depend on one.
    V3D_CreateLevelIndexBuffer();
    if (!level)
        return;
    for (V3DLEVELSHADER& sh : level->shaders) {
        // Needs at least one stage to work from and a free slot for the one added. Each call adds
        // a stage again, so a level should pass through here only once.
        if (sh.stageCount < 1 || sh.stageCount >= V3D_SHADER_MAX_STAGES)
            continue;
        if (sh.flags & V3D_SHF_GLASS) {
            // An additive copy of the last stage, sharing its textures and tcmods.
            V3DSHADERSTAGE copy = sh.stages[sh.stageCount - 1];
            // The names list belongs to the original stage; a second pointer to it would let the
            // list be destroyed twice.
            copy.textureNames = nullptr;
            copy.rgbGen = V3D_RGBGEN_IDENTITYLIGHTING;
            copy.depthWrite = 0;
            copy.blendSrc = 2, copy.blendDst = 2;
            copy.tcGen = V3D_TCGEN_LIGHTPASS;
            sh.stages[sh.stageCount++] = copy;
            continue;
        }
        // The last lightmap stage marks the place; a shader without one gets no light stage.
        int last = -1;
        for (int s = 0; s < sh.stageCount; ++s)
            if (sh.stages[s].tcGen == V3D_TCGEN_LIGHTMAP)
                last = s;
        if (last < 0)
            continue;
        V3DSHADERSTAGE light{};
        light.rgbGen = V3D_RGBGEN_IDENTITYLIGHTING;
        light.blendSrc = 2, light.blendDst = 2;
        light.depthFunc = 2;
        std::fill(light.wave, light.wave + 4, 1.0f);
        // The light goes directly after the lightmap, or after the normal map stage that follows
        // it. For the default shader, lightmap at 0 and image at 1, the result is lightmap, light,
        // image, so the image is laid over the sum of both lights.
        int at = last + 1;
        if (at < sh.stageCount && sh.stages[at].tcGen == V3D_TCGEN_NORMALMAP) {
            light.tcGen = V3D_TCGEN_NORMALLIGHTPASS;
            light.textures[0] = sh.stages[at].textures[0];
            ++at;
        } else {
            light.tcGen = V3D_TCGEN_LIGHTPASS;
        }
        // Moved from the end backwards so that no stage is overwritten before it has been copied.
        // The check at the top guarantees the extra slot.
        for (int s = sh.stageCount; s > at; --s)
            sh.stages[s] = sh.stages[s - 1];
        sh.stages[at] = light;
        ++sh.stageCount;
    }
}
