// Painted head and body textures of characters: the parameter keys, sharing the composed records of the skeleton's
// texture sets, the low-detail variant for far characters, keeping the old picture until the new one is composed,
// the body layer words and the texture swap around drawing.
#include "game/entities/character_paint.h"

#include <cstdio>
#include <cstring>

#include "core/link_table.h"
#include "core/log.h"
#include "game/entities/animation_set.h"
#include "game/entities/character.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"

namespace {

PaintLinks g_paint;

const char* const kPaintNames[] = {"PaintLink.findLayeredFile", "PaintLink.findSet",       "PaintLink.addSet",
                                   "PaintLink.findOrAddRecord", "PaintLink.releaseRecord", "PaintLink.addLTF",
                                   "PaintLink.bodyHairVariants"};

// Squared camera distances from which a dirty texture is not rebuilt at full detail.
constexpr float kFullHeadDistanceSq = 1000000.0f;
constexpr float kFullBodyDistanceSq = 2250000.0f;

// Heads from this number on carry no painted texture.
constexpr int kFirstUnpaintedHead = 200;

void PutWords(uint8_t* out, const uint16_t* words, int count) {
    for (int i = 0; i < count; ++i) {
        out[2 * i] = uint8_t(words[i] & 0xFF);
        out[2 * i + 1] = uint8_t(words[i] >> 8);
    }
}

// The skeleton's set of a kind; made from the skeleton's layered file on first use. Null when there is no such file.
LtfCache* TextureSet(int kind, const char* skeleton) {
    const PaintLinks& links = PaintLink();
    if (!links.findSet)
        return nullptr;
    if (LtfCache* set = links.findSet(kind, skeleton))
        return set;
    char name[96];
    std::snprintf(name, sizeof name, "%s_%s", skeleton, kind == kLtfHead ? "head00.tga" : "body.tga");
    V3DLTF* file = links.findLayeredFile ? links.findLayeredFile(name) : nullptr;
    return file && links.addSet ? links.addSet(kind, skeleton, file) : nullptr;
}

LtfRequest* FindOrAddRecord(LtfCache* set, int kind, const uint8_t* key, LtfComposite** compose) {
    const PaintLinks& links = PaintLink();
    return set && links.findOrAddRecord ? links.findOrAddRecord(set, kind, key, compose) : nullptr;
}

void ReleaseRecord(LtfRequest* record, bool releaseTexture) {
    if (record && PaintLink().releaseRecord)
        PaintLink().releaseRecord(record, releaseTexture);
}

// Stores record in place of the stored one. A record without a picture yet shows its predecessor's meanwhile: it
// takes the texture over when the predecessor had no other user, else it holds a reference of its own, so that
// neither record's release can take the picture from under the other.
void ReplaceRecord(LtfRequest*& stored, LtfRequest* record, bool logged) {
    LtfRequest* old = stored;
    stored = record;
    if (!old)
        return;
    const int32_t oldCount = old->refs;
    bool destroy = true;
    if (record && record != old && !record->texture && old->texture) {
        record->texture = old->texture;
        if (oldCount == 1) {
            old->texture = nullptr;
            destroy = false;
        } else {
            V3D_AddTextureRef(record->texture);
        }
        // Composition copies into the borrowed texture in place only when nobody else shows it.
        record->reuse = record->texture->refCount == 1 ? 1 : 0;
    }
    if (logged)
        LogPrintf(
            12, "[Character::CreateHeadLTF] m_pHeadConfigData:%08X headconfigdata:%08X RefCount:%d Texture Destroy:%s",
            unsigned(uintptr_t(old)), unsigned(uintptr_t(record)), int(oldCount), destroy ? "YES" : "NO");
    ReleaseRecord(old, destroy);
}

void AddComposition(int kind, const char* skeleton, LtfComposite* compose) {
    if (compose && PaintLink().addLTF)
        PaintLink().addLTF(kind, skeleton, compose);
}

PaintedTextureSwap Swap(V3DMATERIAL* material, const LtfRequest* record) {
    PaintedTextureSwap swap;
    if (!material || !record || !record->texture)
        return swap;
    // The variant that is drawn is the one the selected material set made active.
    V3DMATERIAL* drawn = material->active ? material->active : material;
    swap.slot = &drawn->texture;
    swap.saved = drawn->texture;
    drawn->texture = record->texture;
    return swap;
}

}  // namespace

PaintLinks& PaintLink() {
    return g_paint;
}

void ResetPaintLinks() {
    g_paint = {};
}

int PaintLinksMissing(const char** names, int capacity, int count) {
    return linktable::Missing(g_paint, kPaintNames, names, capacity, count);
}

// ---- Building the records -------------------------------------------------------------------------------------------

void Character::CreateHeadLTF(bool lowDetail) {
    if (!animationSetName[0])
        return;
    LtfRequest* record = nullptr;
    LtfComposite* compose = nullptr;
    if (head < kFirstUnpaintedHead) {
        if (LtfCache* set = TextureSet(kLtfHead, animationSetName)) {
            uint8_t key[kLtfHeadKeyBytes] = {};
            if (lowDetail) {
                key[0] = uint8_t((headParams.skin / 3) * 3);  // the skin group's first skin alone
            } else {
                key[0] = headParams.skin;
                key[1] = headParams.skinTint;
                key[2] = headParams.age;
                PutWords(key + 3, headParams.headLayers, 12);
                key[27] = 1;
            }
            record = FindOrAddRecord(set, kLtfHead, key, &compose);
            if (!record)
                return;  // busy: the next frame asks again
        }
    }
    ReplaceRecord(headConfigData, record, true);
    AddComposition(kLtfHead, animationSetName, compose);
    if (record)
        headTextureDirty = lowDetail ? 1 : 0;  // a low-detail picture waits for the full one
}

void Character::CreateBodyLTF(bool lowDetail) {
    if (!animationSetName[0])
        return;
    LtfRequest* record = nullptr;
    LtfComposite* compose = nullptr;
    if (LtfCache* set = TextureSet(kLtfBody, animationSetName)) {
        uint8_t key[kLtfBodyKeyBytes] = {};
        if (lowDetail) {
            key[0] = bodyParams.bodyHairVariant == 2 ? 2 : 0;
        } else {
            key[0] = bodyParams.bodyHairVariant;
            key[1] = bodyParams.skinTint;
            std::memcpy(key + 2, bodyParams.reserved, sizeof bodyParams.reserved);
            PutWords(key + 8, bodyParams.bodyLayers, 13);
            key[34] = 1;
        }
        record = FindOrAddRecord(set, kLtfBody, key, &compose);
    }
    if (!record) {
        // Players try again next frame; anyone else without a body file (or while it is busy) stops here.
        if (!IsPlayerSkeleton(animationSetName))
            bodyTextureDirty = 0;
        return;
    }
    ReplaceRecord(bodyConfigData, record, false);
    AddComposition(kLtfBody, animationSetName, compose);
    bodyTextureDirty = lowDetail ? 1 : 0;
}

void Character::UpdatePaintedTextures() {
    if (!inView)
        return;
    struct Step {
        uint8_t Character::*dirty;
        LtfRequest* Character::*record;
        float fullBelowSq;
        uint16_t lowFlag;
        void (Character::*create)(bool lowDetail);
    };
    static constexpr Step kSteps[] = {
        {&Character::headTextureDirty, &Character::headConfigData, kFullHeadDistanceSq, kAppearHeadTextureLow,
         &Character::CreateHeadLTF},
        {&Character::bodyTextureDirty, &Character::bodyConfigData, kFullBodyDistanceSq, kAppearBodyTextureLow,
         &Character::CreateBodyLTF},
    };
    for (const Step& step : kSteps) {
        if (!(this->*step.dirty))
            continue;
        if (viewDistanceSq < step.fullBelowSq) {
            (this->*step.create)(false);
            appearanceFlags &= uint16_t(~step.lowFlag);
        } else if (!(this->*step.record)) {
            // Far away: the low-detail picture once, kept until the character comes near.
            (this->*step.create)(true);
            appearanceFlags |= step.lowFlag;
        }
    }
}

void Character::ReleasePaintedTextures() {
    ReleaseRecord(headConfigData, true);
    ReleaseRecord(bodyConfigData, true);
    headConfigData = nullptr;
    bodyConfigData = nullptr;
}

void Character::SetBodyLayers(const int32_t layers[13]) {
    if (kind != kEntityCharacter && kind != kEntityVehicle)
        return;
    const int variants = PaintLink().bodyHairVariants ? PaintLink().bodyHairVariants() : 1;
    bodyParams.bodyHairVariant = variants > 1 ? uint8_t(headParams.skin / 3) : 0;
    bodyParams.skinTint = headParams.skinTint;
    // Only the low 16 bits of each word are kept, as the record stores them.
    for (int i = 0; layers && i < 13; ++i)
        bodyParams.bodyLayers[i] = uint16_t(layers[i]);
    bodyTextureDirty = 1;
}

// ---- Drawing ----------------------------------------------------------------------------------------------------

PaintedTextureSwap Character::SwapInBodyTexture() {
    return Swap(bodyMaterial, bodyConfigData);
}

PaintedTextureSwap Character::SwapInHeadTexture() {
    V3DMATLIB* library = headModel ? headModel->materialLibrary : nullptr;
    return Swap(library ? V3D_MatLib_FindMaterial(library, "head") : nullptr, headConfigData);
}

void Character::RestorePaintedTexture(const PaintedTextureSwap& swap) {
    if (swap.slot)
        *swap.slot = swap.saved;
}
