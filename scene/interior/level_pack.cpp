// The level shader pack: reading "ilvpack.vmp", its texture rows and thumbnails, and binding a level's shader
// references from it.
#include "scene/interior/level_pack.h"

#include <cstring>
#include <memory>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "models/byte_cursor.h"
#include "platform/os/byte_order.h"
#include "render/media_owners.h"
#include "render/texture_manager.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_local.h"

namespace {

// By offset: byte 0 is the format code, 1 to 4 the hash, 5 and 7 the 16-bit sizes, 9 to 14 the six
// bytes, and the name starts at 15. V3D_GetLevelPackTexture reads the entry by the same offsets.
constexpr size_t kRowFixedBytes = 15;  // format code, hash, two sizes, six bytes
// The order is part of the file format: a high nibble of n in a row's format code picks entry n -
// 1.
constexpr uint32_t kFourCc[5] = {V3D_FMT_DXT1, V3D_FMT_DXT2, V3D_FMT_DXT3, V3D_FMT_DXT4, V3D_FMT_DXT5};

struct PackRow {
    const uint8_t* entry;  // into the texture blob: the fixed fields, then the name
    std::string name;
    V3DTEXTURE* texture;
};

// rows is indexed by stage, then texture slot; each value is an index into the pack's rows, or -1
// for no texture.
struct PackShader {
    std::string name;
    V3DLEVELSHADER record;
    int32_t rows[8][8];
};

}  // namespace

// Parts of the pack point into each other: rows into textureBlob, shader records into the strings
// of names and into tcMods. Once ReadPack has set those pointers, none of the three may grow or be
// reassigned.
struct V3DLEVELPACK {
    std::vector<std::string> names;
    std::vector<uint8_t> textureBlob;
    std::vector<PackRow> rows;
    std::vector<PackShader> shaders;
    std::vector<V3DTCMOD> tcMods;
    V3DLIST* byName = nullptr;  // shader name -> index into shaders (value)
};

namespace {

V3DLEVELPACK* g_pack = nullptr;

// Also takes a pack that ReadPack gave up on halfway, when rows may be partly filled and byName
// still null.
void DestroyPack(V3DLEVELPACK* pack) {
    if (!pack)
        return;
    for (PackRow& row : pack->rows)
        if (row.texture && V3D_GetDevice())
            V3D_ReleaseTexture(row.texture);
    V3D_ListDestroy(pack->byName);
    delete pack;
}

// Returns false in every case, so a parser can log the reason and fail in one statement.
bool Refuse(const char* why) {
    LogPrintf(1, "Level pack ilvpack.vmp refused: %s\n", why);
    return false;
}

// A counted blob with its offsets (offsets present only when the blob is not empty).
bool ReadBlob(v3dmodel::ByteCursor& c, std::vector<uint8_t>* blob, std::vector<int32_t>* offsets) {
    const int32_t count = c.I32();
    const int32_t size = c.I32();
    // The size is checked against the bytes left before the copy, so a corrupt value cannot
    // trigger a huge allocation.
    if (c.cut || count < 0 || size < 0 || size_t(size) > c.Left())
        return false;
    const uint8_t* p;
    c.Take(size_t(size), &p);
    blob->assign(p, p + size);
    offsets->clear();
    // An empty blob has no offset table in the file, so the count is ignored and the cursor stays
    // right behind the two header fields.
    if (size == 0)
        return true;
    // Widened to 64 bits because a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass.
    if (uint64_t(count) * 4 > c.Left())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t offset = c.I32();
        if (offset < 0 || offset >= size)
            return false;
        offsets->push_back(offset);
    }
    return true;
}

// Reads in file order: names, texture entries, the two counts, then each shader followed by its
// own tcmods. On failure the pack stays half filled, and the caller must destroy it.
bool ReadPack(V3DLEVELPACK* pack, const std::vector<uint8_t>& bytes, const V3DFORMAT* format0,
              const V3DFORMAT* format1) {
    v3dmodel::ByteCursor c;
    c.data = bytes.data();
    c.size = bytes.size();
    std::vector<uint8_t> nameBlob;
    std::vector<int32_t> offsets;
    if (!ReadBlob(c, &nameBlob, &offsets))
        return Refuse("the name table is cut short or its offsets lie outside it");
    for (int32_t offset : offsets) {
        const char* s = reinterpret_cast<const char*>(nameBlob.data() + offset);
        // The length is bounded by the blob's end, so a last name without a terminator stops
        // there.
        pack->names.emplace_back(s, strnlen(s, nameBlob.size() - size_t(offset)));
    }
    if (!ReadBlob(c, &pack->textureBlob, &offsets))
        return Refuse("the texture table is cut short or its offsets lie outside it");
    const V3DFORMAT* compressed[5];
    for (int i = 0; i < 5; ++i)
        compressed[i] = V3D_GetFormatByCode(int32_t(kFourCc[i]));
    const V3DTHUMBNAILOWNER& thumbs = V3D_ThumbnailOwner();
    for (int32_t offset : offsets) {
        const size_t left = pack->textureBlob.size() - size_t(offset);
        // Requires at least one byte after the fixed fields: 15 bytes left are refused, 16 leave
        // room for a one-byte name.
        if (left <= kRowFixedBytes)
            return Refuse("a texture entry is cut short");
        const uint8_t* e = pack->textureBlob.data() + offset;
        const uint8_t high = e[0] >> 4, low = e[0] & 15;
        if (low > 1 || high > 5)
            return Refuse("a texture entry has an unknown format code");
        // The low nibble is the fallback for a compressed format the lookup does not offer. Code
        // 0x31 takes DXT3, or format1 when DXT3 is null; code 0x00 takes format0 directly.
        const V3DFORMAT* format = (high && compressed[high - 1]) ? compressed[high - 1] : (low ? format1 : format0);
        const char* name = reinterpret_cast<const char*>(e + kRowFixedBytes);
        PackRow row{e, std::string(name, strnlen(name, left - kRowFixedBytes)), nullptr};
        row.texture = format ? V3D_NewTexture(format) : nullptr;
        V3DTEXTURE* thumbnail =
            (row.texture && thumbs.find) ? thumbs.find(os::LoadLE32(e + 1), row.name.c_str()) : nullptr;
        if (thumbnail)
            V3D_SetTextureSubstitute(row.texture, thumbnail);
        // A row is stored even without a texture, because shaders refer to rows by position.
        pack->rows.push_back(std::move(row));
    }
    const int32_t shaderCount = c.I32();
    const int32_t tcModTotal = c.I32();
    // Dividing the bytes left avoids an overflowing product. Each count is only bounded on its own
    // here; the loop below still catches a file that ends early.
    if (c.cut || shaderCount < 0 || tcModTotal < 0 || uint64_t(shaderCount) > c.Left() / V3D_SHADER_RECORD_BYTES ||
        uint64_t(tcModTotal) > c.Left() / V3D_TCMOD_RECORD_BYTES)
        return Refuse("the shader counts exceed the file");
    // Sized to the total once, since the stages keep pointers to elements and a later growth would
    // move them.
    pack->tcMods.resize(size_t(tcModTotal));
    pack->shaders.resize(size_t(shaderCount));
    size_t usedMods = 0;
    for (PackShader& sh : pack->shaders) {
        const int used = V3D_LevelPackReadName(c.data + c.pos, c.Left(), &sh.name);
        const uint8_t* record;
        // The first Take only steps over the name; the second leaves record at the fixed-size
        // shader record.
        if (used < 0 || !c.Take(size_t(used), &record) || !c.Take(V3D_SHADER_RECORD_BYTES, &record))
            return Refuse("a shader is cut short");
        int32_t material = -1;
        V3D_ReadShaderRecord(record, &sh.record, sh.rows, &material);
        // V3D_ReadShaderRecord does not check the count, so it must be bounded before it indexes
        // stages and rows.
        if (sh.record.stageCount < 0 || sh.record.stageCount > V3D_SHADER_MAX_STAGES)
            return Refuse("a shader has more than eight stages");
        if (material != -1 && (material < 0 || size_t(material) >= pack->names.size()))
            return Refuse("a shader's material name is out of range");
        sh.record.material = material < 0 ? nullptr : pack->names[size_t(material)].c_str();
        // The name alone is enough to mark a light-volume shader, whatever flags the record
        // stores.
        if (sh.name.find("_lvol_") != std::string::npos)
            sh.record.flags |= V3D_SHF_LIGHTVOLUME;
        for (int s = 0; s < sh.record.stageCount; ++s) {
            V3DSHADERSTAGE& stage = sh.record.stages[s];
            for (int32_t r : sh.rows[s])
                if (r < -1 || (r >= 0 && size_t(r) >= pack->rows.size()))
                    return Refuse("a shader's texture row is out of range");
            // usedMods never passes the total, so the subtraction cannot wrap. With 10 tcmods in
            // all and 7 used, a stage may claim 3 but not 4.
            if (stage.tcModCount < 0 || size_t(stage.tcModCount) > pack->tcMods.size() - usedMods)
                return Refuse("the shaders' tcmods exceed their total");
            if (stage.tcModCount == 0)
                continue;
            stage.tcMods = &pack->tcMods[usedMods];
            for (int m = 0; m < stage.tcModCount; ++m) {
                V3DTCMOD& mod = pack->tcMods[usedMods++];
                mod.type = c.I32();
                mod.waveFunc = c.I32();
                c.Floats(mod.p, 6);
            }
            if (c.cut)
                return Refuse("a shader's tcmods are cut short");
        }
    }
    // Built only after every shader has passed, with positions as values, so the shaders must keep
    // their order from here on.
    pack->byName = V3D_ListCreate();
    for (size_t i = 0; i < pack->shaders.size(); ++i)
        V3D_ListAddTail(pack->byName, pack->shaders[i].name.c_str(), int32_t(i), nullptr);
    return true;
}

}  // namespace

// Returns the bytes consumed, terminator included: "ab" and its zero give 3. Data that ends before
// a terminator gives -1, while a name filling all V3D_PACK_NAME_MAX bytes needs no terminator.
int V3D_LevelPackReadName(const uint8_t* data, size_t size, std::string* name) {
    name->clear();
    for (size_t i = 0; i < size_t(V3D_PACK_NAME_MAX); ++i) {
        if (i >= size)
            return -1;
        if (data[i] == 0)
            return int(i + 1);
        name->push_back(char(data[i]));
    }
    return V3D_PACK_NAME_MAX;
}

// Needs V3D_SHADER_RECORD_BYTES readable bytes at b and validates no value. Texture rows go to the
// caller's array, since only the caller can resolve them. The field order must stay in step with
// V3D_WriteShaderRecord.
void V3D_ReadShaderRecord(const uint8_t* b, V3DLEVELSHADER* sh, int32_t rows[8][8], int32_t* material) {
    v3dmodel::ByteCursor c;
    c.data = b;
    c.size = V3D_SHADER_RECORD_BYTES;
    *sh = V3DLEVELSHADER{};
    sh->flags = c.U32();
    sh->cull = c.I32();
    sh->stageCount = c.I32();
    for (int s = 0; s < V3D_SHADER_MAX_STAGES; ++s) {
        V3DSHADERSTAGE& st = sh->stages[s];
        st.clamp = c.I32();
        st.alphaFunc = c.I32();
        st.depthFunc = c.I32();
        st.depthWrite = c.I32();
        st.blendSrc = c.I32();
        st.blendDst = c.I32();
        st.textureCount = c.I32();
        st.animFrequency = c.F32();
        c.U32();  // the name list: not in the file
        for (int t = 0; t < 8; ++t)
            rows[s][t] = c.I32();
        c.U32();  // the tcmod pointer: the entries follow the record
        st.tcModCount = c.I32();
        st.tcGen = c.I32();
        st.rgbGen = c.I32();
        st.waveFunc = c.I32();
        c.Floats(st.wave, 4);
        for (uint8_t& k : st.constColor)
            k = c.U8();
    }
    c.U32();  // texture
    sh->textureStage = c.I32();
    sh->sort = c.I32();
    *material = c.I32();
}

// The mirror of V3D_ReadShaderRecord: the slots that the reader skips are written as zero to keep
// the offsets equal. The caller provides room for V3D_SHADER_RECORD_BYTES and writes the shader's
// name and tcmods itself.
void V3D_WriteShaderRecord(const V3DLEVELSHADER& sh, const int32_t rows[8][8], int32_t material, uint8_t* b) {
    // Captures b by reference, so both lambdas and the colour loop advance one shared write
    // position.
    auto u32 = [&b](uint32_t v) {
        os::StoreLE32(b, v);
        b += 4;
    };
    auto f32 = [&b](float v) {
        os::StoreLEFloat(b, v);
        b += 4;
    };
    u32(sh.flags);
    u32(uint32_t(sh.cull));
    u32(uint32_t(sh.stageCount));
    for (int s = 0; s < V3D_SHADER_MAX_STAGES; ++s) {
        const V3DSHADERSTAGE& st = sh.stages[s];
        for (int32_t v :
             {st.clamp, st.alphaFunc, st.depthFunc, st.depthWrite, st.blendSrc, st.blendDst, st.textureCount})
            u32(uint32_t(v));
        f32(st.animFrequency);
        u32(0);
        for (int t = 0; t < 8; ++t)
            u32(uint32_t(rows[s][t]));
        u32(0);
        for (int32_t v : {st.tcModCount, st.tcGen, st.rgbGen, st.waveFunc})
            u32(uint32_t(v));
        for (float w : st.wave)
            f32(w);
        for (uint8_t k : st.constColor)
            *b++ = k;
    }
    u32(0);
    u32(uint32_t(sh.textureStage));
    u32(uint32_t(sh.sort));
    u32(uint32_t(material));
}

// Returns 1 only when a new pack is in place. A missing file leaves the current pack loaded, but a
// file that is found and then refused leaves none, because the old pack is freed first.
int V3D_LoadLevelPack(VFDIR* dir, const V3DFORMAT* format0, const V3DFORMAT* format1) {
    std::vector<uint8_t> bytes;
    bool found = false;
    const bool read = LevelReadFile(dir, "ilvpack.vmp", &bytes, &found);
    if (!found)
        return 0;
    V3D_FreeLevelPack();
    auto* pack = new V3DLEVELPACK;
    if (!read || !ReadPack(pack, bytes, format0, format1)) {
        if (!read)
            Refuse("the file cannot be read");
        DestroyPack(pack);
        return 0;
    }
    g_pack = pack;
    return 1;
}

void V3D_FreeLevelPack() {
    DestroyPack(g_pack);
    g_pack = nullptr;
}

V3DLEVELPACK* V3D_GetLevelPack() {
    return g_pack;
}
bool V3D_LevelPackLoaded() {
    return g_pack != nullptr;
}

// Null for a row out of range or with no pack loaded; info may be null when only the name is
// wanted. The returned name belongs to the pack and dies with it.
const char* V3D_GetLevelPackTexture(V3DTEXLOAD* info, int row) {
    if (!g_pack || row < 0 || size_t(row) >= g_pack->rows.size())
        return nullptr;
    const PackRow& r = g_pack->rows[size_t(row)];
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->name = r.name.c_str();
        info->texture = r.texture;
        info->format = r.texture ? r.texture->format : nullptr;
        // The sizes come from the file entry, as the texture itself may still have a width of 0.
        info->width = os::LoadLE16(r.entry + 5);
        info->height = os::LoadLE16(r.entry + 7);
        info->faces = r.entry[9];
        info->levels = r.entry[10];
        info->keyFlag = r.entry[11];
        info->keyRed = r.entry[12];
        info->keyGreen = r.entry[13];
        info->keyBlue = r.entry[14];
    }
    return r.name.c_str();
}

int V3D_GetLevelPackTextureCount(const V3DLEVEL* level) {
    return level ? int(level->pending.size()) : 0;
}

// Here i counts through the level's pending list, not the pack: with pending rows 12 and 5, i = 1
// describes row 5.
const char* V3D_GetLevelPackTextureInfo(const V3DLEVEL* level, int i, V3DTEXLOAD* info) {
    if (!level || i < 0 || size_t(i) >= level->pending.size())
        return nullptr;
    return V3D_GetLevelPackTexture(info, level->pending[size_t(i)]);
}

// Needs a loaded pack, and level->shaders already as long as shaderRefs, since both are indexed by
// the same i.
void LevelBindFromPack(V3DLEVEL* level, V3DLIST* missingNames) {
    V3DLEVELPACK* pack = g_pack;
    level->shadersFromPack = true;
    // One mark per pack row, so a texture shared by several shaders or stages is queued once.
    std::vector<uint8_t> queued(pack->rows.size(), 0);
    for (size_t i = 0; i < level->shaderRefs.size(); ++i) {
        const V3DSHADERREF& ref = level->shaderRefs[i];
        int32_t index = -1;
        if (!V3D_ListFind(ref.name, pack->byName, &index, nullptr)) {
            // The slot keeps a blank shader instead of being dropped, so that later indices still
            // match their references.
            level->shaders[i] = V3DLEVELSHADER{};
            LevelReportBadShader(missingNames, ref.name);
            continue;
        }
        const PackShader& from = pack->shaders[size_t(index)];
        V3DLEVELSHADER& sh = level->shaders[i];
        sh = from.record;
        // Only the level's copy gets the reference's flags; the pack's record stays as read for
        // other references to the same shader.
        sh.flags |= LevelRefFlags(ref);
        for (int s = 0; s < sh.stageCount; ++s) {
            for (int t = 0; t < V3D_SHADER_MAX_TEXTURES; ++t) {
                const int32_t row = from.rows[s][t];
                V3DTEXTURE* texture = row >= 0 ? pack->rows[size_t(row)].texture : nullptr;
                sh.stages[s].textures[t] = texture;
                if (!texture)
                    continue;
                // The last texture found wins: with A and B in stage 0 and C in stage 1, the
                // shader ends up with C.
                sh.texture = texture;
                if (texture->width == 0 && !queued[size_t(row)]) {
                    queued[size_t(row)] = 1;
                    level->pending.push_back(row);
                }
            }
        }
    }
    // Must come before batching, which takes its sort keys from the finished shaders. Empty
    // shaders are not reported there, because missing names were already reported above.
    V3D_AddLevelLightStages(level);
    LevelBuildBatches(level, nullptr, nullptr, nullptr, false);
}

// Call it while the pack that the pending rows index is still loaded; without a pack the lookups
// return null and no use is given back. The use count is tested first so that it is not lowered
// below zero, and clearing the list makes a second call do nothing.
void LevelReleasePending(V3DLEVEL* level) {
    for (int32_t row : level->pending) {
        V3DTEXLOAD info;
        if (V3D_GetLevelPackTexture(&info, row) && info.texture && V3D_GetTextureUseCount(info.texture) > 0)
            V3D_RemoveTextureUse(info.texture);
    }
    level->pending.clear();
}
