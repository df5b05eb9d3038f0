// Media blocks of material library texts: PROCTEX (fire and water), MOVIE (movie textures with their audio files)
// and OBJECT (overlay object records).
#include <cstring>

#include "core/lexer.h"
#include "core/list.h"
#include "render/matlib.h"
#include "render/matlib_local.h"
#include "render/movie_texture.h"
#include "render/overlay.h"
#include "render/proctex.h"
#include "render/v3d_texture.h"

namespace {

// Keyword numbers of the reader's table used only by these blocks.
enum : int {
    // These values repeat the numbers that kMatLibKeywords gives the same words. The lexer returns
    // the table's number and the bodies below compare against these constants, so a number changed
    // in one place must be changed in the other.
    kKwFire = 60,
    kKwWater = 61,
    kKwDrop = 63,
    kKwRising = 70,
    kKwRiseWrap = 71,
    kKwAnimate = 80,
    kKwHeading = 81,
    kKwPitch = 82,
    kKwXOffset = 83,
    kKwYOffset = 84,
    kKwZOffset = 85,
    kKwValue = 86,
    kKwParams = 90,
    kKwClass = 91,
    kKwDefault = 92,
    kKwDoor = 93,
    kKwAudio = 94,
};

// Files data under the name of the block being read, creating the list on first use. The name
// comes from the shared parse state, so this must run before the driver reads the next block's
// name. On false nothing was stored and data still belongs to the caller, which frees it.
bool AddEntry(V3DLIST*& list, void* data) {
    if (!list && !(list = V3D_ListCreate()))
        return false;
    return V3D_ListAddTail(list, g_matLibParse.blockName, 0, data) != nullptr;
}

// Accepts the powers of two from 4 to 256 by doubling: 64 is legal, while 0, 2, 96, 512 and
// negative sides are refused.
bool LegalSide(int32_t side) {
    for (int32_t legal = 4; legal <= 256; legal *= 2)
        if (side == legal)
            return true;
    return false;
}

// ---- PROCTEX --------------------------------------------------------------------------------------------------------
struct ProcTexBlock {
    // Set as soon as the texture exists, before its inner block is read, so that a failure inside
    // that block leaves it here for MatLibReadProcTex to free.
    void* texture = nullptr;  // V3DPTEXFIRE or V3DPTEXWATER
    V3DPALETTE* palette = nullptr;
    // Format, palette and size are used at the moment FIRE or WATER creates the texture. TYPE,
    // PALETTE and SIZE therefore have to stand before it; written after it, they no longer reach
    // the texture.
    const V3DFORMAT* format = nullptr;
    int32_t size[2] = {128, 128};
};

// TRUE or FALSE after RISING / RISEWRAP.
bool ReadSwitch(MatLibReader& r, int32_t* value) {
    const int code = MatLibBlockWord(r);
    if (code == kKwTrue || code == kKwFalse) {
        *value = code == kKwTrue;
        return true;
    }
    // For kBlockFail the message is already written, and a second MatLibFail would replace it with
    // a less exact one. A closing brace or a different keyword still needs its message here.
    return code == kBlockFail ? false : MatLibFail(r, "syntax error");
}

bool FireBody(MatLibReader& r, V3DPTEXFIRE* fire) {
    return MatLibEachKeyword(r, [&](int code) {
        if (code == kKwRising)
            return ReadSwitch(r, &fire->rising);
        if (code == kKwRiseWrap)
            return ReadSwitch(r, &fire->riseWrap);
        return MatLibFail(r, "syntax error");
    });
}

bool WaterBody(MatLibReader& r, V3DPTEXWATER* water) {
    return MatLibEachKeyword(r, [&](int code) {
        if (code != kKwTexture)
            return MatLibFail(r, "syntax error");
        char name[kMatLibNameSize];
        if (!MatLibReadName(r, name))
            return MatLibFail(r, "unexpected end of file");
        // The background is looked up by name, so its TEXTURE block has to be read before this
        // one, in this library or where the lookup reaches through the parent.
        V3DTEXTURE* background = V3D_MatLib_LookupTexture(r.lib, g_matLibParse.parent, name);
        if (!background)
            return MatLibFail(r, "texture not defined");
        // Both sides must match exactly: a 128 by 128 water texture refuses a 256 by 128
        // background. The comparison uses the created texture, whose size was fixed by the SIZE
        // read earlier.
        if (background->width != water->width || background->height != water->height)
            return MatLibFail(r, "texture size mismatch");
        water->background = background;
        return true;
    });
}

bool ProcTexBody(MatLibReader& r, ProcTexBlock& b) {
    char name[kMatLibNameSize];
    return MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwPalette:
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                b.palette = V3D_MatLib_LookupPalette(r.lib, g_matLibParse.parent, name);
                return b.palette ? true : MatLibFail(r, "palette not defined");
            case kKwType:
                return MatLibReadType(r, &b.format, nullptr);
            case kKwSize: {
                int32_t present[2];
                if (!MatLibIntList(r, b.size, present, 2, "missing size values"))
                    return false;
                // A side left out of the list goes back to 128, even if an earlier SIZE set it.
                // The legality check comes after this, so it sees the values that will really be
                // used.
                for (int i = 0; i < 2; ++i)
                    if (!present[i])
                        b.size[i] = 128;
                if (!LegalSide(b.size[0]))
                    return MatLibFail(r, "illegal width");
                if (!LegalSide(b.size[1]))
                    return MatLibFail(r, "illegal height");
                return true;
            }
            case kKwFire:
            case kKwWater: {
                // One block holds one procedural texture. The first is freed and the pointer
                // cleared before failing, because MatLibReadProcTex frees b.texture on failure and
                // would otherwise free it twice.
                if (b.texture) {
                    V3D_FreePTex(b.texture);
                    b.texture = nullptr;
                    return MatLibFail(r, "redefinition attempted");
                }
                if (!MatLibOpenBrace(r))
                    return false;
                if (code == kKwFire) {
                    V3DPTEXFIRE* fire = V3D_NewPTexFire(b.size[0], b.format, b.palette, b.size[1]);
                    if (!fire)
                        return MatLibFail(r, "PTexFire create failure");
                    // Stored before the body is read: from here on the caller's failure path owns
                    // the cleanup.
                    b.texture = fire;
                    return FireBody(r, fire);
                }
                V3DPTEXWATER* water = V3D_NewPTexWater(b.size[0], b.format, b.palette, b.size[1]);
                if (!water)
                    return MatLibFail(r, "PTexWater create failure");
                b.texture = water;
                return WaterBody(r, water);
            }
            default:
                return MatLibFail(r, "syntax error");
        }
    });
}

// ---- MOVIE ----------------------------------------------------------------------------------------------------------
struct MovieBlock {
    V3DMOVIE* movie = nullptr;
    // TYPE and SIZE take effect only through the first FILE, which creates the movie with them, so
    // they belong before it.
    const V3DFORMAT* format = nullptr;
    int32_t size[2] = {128, 128};
    // A block without VOLUME plays its audio at full volume (a movie record starts at 0, which would be silent).
    int32_t volume = 255;
};

bool MovieBody(MatLibReader& r, MovieBlock& b) {
    char name[kMatLibNameSize];
    return MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwType:
                return MatLibReadType(r, &b.format, nullptr);
            case kKwSize:
                return MatLibReadSize(r, b.size, "missing width/height values");
            case kKwFile:
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // The first FILE creates the movie and later ones are added to that same movie.
                // FILE lines are thus a sequence, not replacements.
                if (!b.movie) {
                    b.movie = V3D_MovieCreate(b.format, b.size[0], b.size[1], name);
                    if (!b.movie)
                        return MatLibFail(r, "error loading movie '%s'", name);
                    V3D_MovieSetVolume(b.movie, b.volume);
                } else {
                    V3D_MovieAddFile(b.movie, name);
                }
                // Runs after each FILE, so the movie is left paused when the block ends and
                // reading a library does not start playback here.
                V3D_MoviePause(b.movie, 1);
                return true;
            case kKwAudio:
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // An audio file is attached to an existing movie, so AUDIO before the first FILE
                // fails the block.
                if (!b.movie)
                    return MatLibFail(r, "movie filename must be specified first!");
                V3D_MovieAddAudioFile(b.movie, name);
                V3D_MovieSetVolume(b.movie, b.volume);
                return true;
            case kKwVolume: {
                int volume = 0;
                if (!MatLibReadInt(r, &volume))
                    return false;
                // Clamped to 0..255: 300 becomes 255 and -5 becomes 0. The value is also kept in
                // the block, so a VOLUME written before FILE is applied when the movie is created,
                // and again after each AUDIO.
                b.volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
                V3D_MovieSetVolume(b.movie, b.volume);
                return true;
            }
            case kKwRange:
                return MatLibReadRange(r);
            default:
                return MatLibFail(r, "syntax error");
        }
    });
}

// ---- OBJECT ---------------------------------------------------------------------------------------------------------
struct AnimateRow {
    int keyword;
    int32_t animate;
};
// Maps the word after ANIMATE to the number stored in the record. OFF is 0; the others number the
// animated quantity from 1, and CLASS DOOR relies on HEADING being 1.
constexpr AnimateRow kAnimateKinds[] = {{kKwOff, 0},     {kKwHeading, 1}, {kKwPitch, 2},
                                        {kKwXOffset, 3}, {kKwYOffset, 4}, {kKwZOffset, 5}};

bool ObjectBody(MatLibReader& r, V3DOVERLAYRECORD* record, bool* animated) {
    char name[kMatLibNameSize];
    return MatLibEachKeyword(r, [&](int code) {
        bool keyframed = false;
        switch (code) {
            case kKwFile:
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // A second FILE replaces the first object. The fields are cleared before the load,
                // so if the load fails the record no longer points at the freed object when it is
                // freed itself.
                if (record->loaded) {
                    V3D_OverlayFree(record->object);
                    record->object = nullptr;
                    record->loaded = 0;
                }
                record->object = V3D_OverlayLoad(r.dir, name, r.lib);
                if (!record->object)
                    return MatLibFail(r, "error loading V3O '%s'", name);
                record->loaded = 1;
                return true;
            case kKwDrop:
            case kKwValue:
                // Only a keyframe block sets keyframed. The result is accumulated, so a plain
                // VALUE after a keyframed DROP does not take the animated state away.
                if (!MatLibParam(r, code == kKwDrop ? &record->drop : &record->value, 1, &keyframed))
                    return false;
                *animated = *animated || keyframed;
                return true;
            case kKwParams:
                // Keyframes of the parameters do not make the object count as animated.
                return MatLibParam(r, record->params, 4, &keyframed);
            case kKwAnimate: {
                const int kind = MatLibBlockWord(r);
                for (const AnimateRow& row : kAnimateKinds)
                    if (row.keyword == kind) {
                        record->animate = row.animate;
                        return true;
                    }
                return kind == kBlockFail ? false : MatLibFail(r, "syntax error");
            }
            case kKwClass: {
                const int kind = MatLibBlockWord(r);
                if (kind == kKwDefault) {
                    record->objectClass = 0;
                } else if (kind == kKwDoor) {
                    // DOOR presets the heading animation and the first two parameters. Keywords
                    // apply in written order, so PARAMS or ANIMATE after CLASS DOOR override the
                    // presets, while the same lines before it are overwritten.
                    record->objectClass = 1;
                    record->animate = 1;
                    record->params[0] = 500.0f;
                    record->params[1] = -900.0f;
                } else {
                    return kind == kBlockFail ? false : MatLibFail(r, "syntax error");
                }
                return true;
            }
            default:
                return MatLibFail(r, "syntax error");
        }
    });
}

}  // namespace

bool MatLibReadProcTex(MatLibReader& r) {
    ProcTexBlock b;
    b.format = r.lib->formatRGB;
    // ProcTexBody may fail after creating the texture, which is in no list yet, so it is released
    // here.
    if (!ProcTexBody(r, b)) {
        V3D_FreePTex(b.texture);
        return false;
    }
    // Once the entry is added the library's list holds the texture. If adding fails the texture is
    // dropped and the block still counts as read, so the parse goes on without it.
    if (b.texture && !AddEntry(r.lib->procTextures, b.texture))
        V3D_FreePTex(b.texture);
    return true;
}

bool MatLibReadMovie(MatLibReader& r) {
    MovieBlock b;
    b.format = r.lib->formatRGB;
    // The movie may exist when a later keyword of the block fails; until AddEntry succeeds it
    // belongs to this function.
    if (!MovieBody(r, b)) {
        V3D_MovieFree(b.movie);
        return false;
    }
    // A block without FILE still has its (null) entry.
    if (!AddEntry(r.lib->movies, b.movie))
        V3D_MovieFree(b.movie);
    return true;
}

bool MatLibReadObject(MatLibReader& r) {
    V3DOVERLAYRECORD* record = V3D_NewOverlayRecord();
    if (!record)
        return MatLibFail(r, "syntax error");
    bool animated = false;
    if (!ObjectBody(r, record, &animated)) {
        V3D_FreeOverlayRecord(record);
        return false;
    }
    // The static bit is joined to whatever ANIMATE or CLASS stored, so the number in the lower
    // bits survives. It is decided after the whole block, since a keyframed DROP or VALUE may come
    // last.
    if (!animated)
        record->animate |= V3D_OVERLAY_STATIC;
    if (!V3D_MatLib_Add(r.lib, V3D_ML_OVERLAYS, g_matLibParse.blockName, record))
        V3D_FreeOverlayRecord(record);
    return true;
}
