// Painted head and body textures of characters: the shared composed-texture record, the parameter keys it is found
// by, and what the character code calls above itself (the texture registry's layered files, the asset cache's
// texture sets and the resource manager's composition slots).
#pragma once

#include <cstdint>

struct LtfCache;
struct LtfComposite;
struct V3DLTF;
struct V3DTEXTURE;

// Key sizes: the head block (skin, tint, age, twelve layer words, detail byte) and the body block (hair variant,
// tint, three reserved pairs, thirteen layer words, detail byte).
constexpr int kLtfHeadKeyBytes = 28;
constexpr int kLtfBodyKeyBytes = 35;

// Record kinds.
enum : uint8_t { kLtfHead = 1, kLtfBody = 2 };

// One composed texture, shared by every character asking with the same key. Created, shared and released on the
// main thread; the loader thread composes it and the main thread fills texture when done.
struct LtfRequest {
    uint8_t kind = 0;  // kLtfHead or kLtfBody
    int32_t refs = 1;  // characters using it
    V3DTEXTURE* texture = nullptr;
    uint8_t reuse = 0;                   // the texture was taken over from a predecessor: completion copies into it
    uint8_t key[kLtfBodyKeyBytes] = {};  // a head key uses the first kLtfHeadKeyBytes
    void (*release)(LtfRequest* request) = nullptr;
    LtfCache* cache = nullptr;  // null once it left its cache's list
};

// What the painted textures call above the entities (null entries: no painted textures are built).
struct PaintLinks {
    // The texture registry's layered file of that name ("hmm_head00.tga"), null when none.
    V3DLTF* (*findLayeredFile)(const char* name) = nullptr;
    // The asset cache's texture set of a skeleton for a kind (kLtfHead, kLtfBody), null when none.
    LtfCache* (*findSet)(int kind, const char* skeleton) = nullptr;
    // Creates the set of a layered file (its pages read through the cache's data mount) and keeps it in the cache
    // under the skeleton name; null when it cannot be made.
    LtfCache* (*addSet)(int kind, const char* skeleton, V3DLTF* file) = nullptr;
    // The set's record of an equal key, its count raised; else a new record (count 1, no texture) with its
    // composition request in *compose; null while the layered file is busy composing another key.
    LtfRequest* (*findOrAddRecord)(LtfCache* set, int kind, const uint8_t* key, LtfComposite** compose) = nullptr;
    // Lowers the count; at zero the record leaves its set, its release callback runs, its texture is released when
    // asked, and it is freed.
    void (*releaseRecord)(LtfRequest* record, bool releaseTexture) = nullptr;
    // Hands a composition request to the resource manager's slot of the skeleton and kind; false when refused
    // (the request is then ended and the record never composed).
    bool (*addLTF)(int kind, const char* skeleton, LtfComposite* compose) = nullptr;
    // Variants of the body-hair layer of the player body (1 when there are none to choose from).
    int (*bodyHairVariants)() = nullptr;
};

PaintLinks& PaintLink();
// Kept with the entity tables: ResetEntityLinks and EntityLinksMissing cover it.
void ResetPaintLinks();
// Appends the names of the null entries to names (up to capacity) and returns count plus their number.
int PaintLinksMissing(const char** names, int capacity, int count);

// A material whose drawn texture was replaced for one draw, and what it held before.
struct PaintedTextureSwap {
    V3DTEXTURE** slot = nullptr;  // null: nothing was replaced
    V3DTEXTURE* saved = nullptr;
};
