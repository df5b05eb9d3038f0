// Resource blocks of material library texts, one reader per keyword: layered textures, video streams, Flash movies,
// browser pages, fonts, lens flares, bitmaps and mesh collections.
#include <cstring>

#include "core/lexer.h"
#include "core/list.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/matlib_local.h"
#include "render/matlib_owners.h"
#include "render/texture_pack.h"
#include "render/v3d_flare.h"
#include "render/v3d_font.h"

// SIZE (width, height) with 128 for an absent value.
bool MatLibReadSize(MatLibReader& r, int32_t* size, const char* message) {
    // Both values go through the present flags rather than a test for zero, so a size written as 0
    // stays 0 and only an omitted value is replaced.
    int32_t present[2];
    if (!MatLibIntList(r, size, present, 2, message))
        return false;
    // The fallback also overwrites what an earlier SIZE line left in the array. SIZE with both
    // values 256 and then SIZE with only a width of 64 gives 64 by 128, not 64 by 256.
    for (int i = 0; i < 2; ++i)
        if (!present[i])
            size[i] = 128;
    return true;
}

// The range is stored on the library, not on the stream or other block being read, so the last
// RANGE line read decides it for the whole library. An omitted minimum becomes 30 and an omitted
// maximum 10000: a lone minimum of 50 sets 50 to 10000.
bool MatLibReadRange(MatLibReader& r) {
    float range[2];
    int32_t present[2];
    if (!MatLibFloatList(r, range, present, 2, "missing min/max ranges"))
        return false;
    V3D_MatLib_SetSoundRange(r.lib, present[0] ? range[0] : 30.0f, present[1] ? range[1] : 10000.0f);
    return true;
}

namespace {

// Reads one name and resolves it in the library being read first, then in its parent. A texture
// must therefore be defined before the block that names it, or already exist in the parent. On
// failure the reader's error is set and the block stops.
bool ReadTextureName(MatLibReader& r, V3DTEXTURE** texture) {
    char name[kMatLibNameSize];
    if (!MatLibReadName(r, name))
        return MatLibFail(r, "unexpected end of file");
    *texture = V3D_MatLib_LookupTexture(r.lib, g_matLibParse.parent, name);
    return *texture ? true : MatLibFail(r, "texture not defined");
}

// The list is taken by reference so that a list made here lands in the library's own field. The
// entry is named after the block being read, so this works only while that block is current. On
// false nothing was listed and the caller still owns the object and must release it.
bool AddEntry(V3DLIST*& list, void* data) {
    if (!list)
        list = V3D_ListCreate();
    return V3D_ListAddTail(list, g_matLibParse.blockName, 0, data) != nullptr;
}

// ---- LAYERTEX -------------------------------------------------------------------------------------------------------
bool LayerBody(MatLibReader& r, V3DLTF*& set) {
    // Pages use the palette named "ltf" until a PALETTE line picks another. The choice applies to
    // the FILE lines after it, not to pages already added.
    V3DPALETTE* palette = V3D_MatLib_LookupPalette(r.lib, g_matLibParse.parent, "ltf");
    char name[kMatLibNameSize];
    return MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwPalette:
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // A palette that exists nowhere leaves the pages without one.
                palette = V3D_MatLib_LookupPalette(r.lib, g_matLibParse.parent, name);
                break;
            case kKwType:
                // The type word has no effect here, but it must be consumed or it would be taken
                // for the next keyword.
                V3D_LexGetWord(r.lexer, nullptr, 0);
                break;
            case kKwFile: {
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // The set is made on the first FILE line and handed back through the reference
                // parameter, so the caller can free it even when a later line fails.
                if (!set && !(set = V3D_LtfCreate()))
                    return MatLibFail(r, "error loading LTF '%s'", name);
                // The count has to be taken before the page is added, since adding changes it.
                // Only the page that starts the set triggers the base load below.
                const bool first = V3D_LtfGetPageCount(set) == 0;
                if (!V3D_LtfAddPage(set, r.dir, name, palette))
                    return MatLibFail(r, "error loading LTF '%s'", name);
                if (first)
                    V3D_LtfLoadBase(set, 0);
                break;
            }
            case kKwAdd: {
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // ADD draws a named image of the pages loaded so far, so it has to follow the FILE
                // line that brings the image. A name that is not found, or an ADD before any FILE,
                // is skipped without an error.
                const int index = set ? V3D_LtfFindTexture(set, name) : -1;
                if (index >= 0)
                    V3D_LtfDrawImage(index, set, 0);
                break;
            }
            default:
                return MatLibFail(r, "syntax error");
        }
        return true;
    });
}

bool ReadLayerTexture(MatLibReader& r) {
    V3DLTF* set = nullptr;
    if (!LayerBody(r, set)) {
        V3D_LtfFree(set);
        return false;
    }
    // A block without a FILE line leaves the set null: nothing is listed and the block still
    // succeeds. A set the list refuses is freed here, because no one else holds it, and reading
    // goes on.
    if (set && !AddEntry(r.lib->layerTextures, set))
        V3D_LtfFree(set);
    return true;
}

// ---- STREAM ---------------------------------------------------------------------------------------------------------
struct StreamBlock {
    // Stays null until the first FILE line, or until the end of the block if there is none. The
    // fields below collect the settings for its creation.
    void* video = nullptr;
    int32_t size[2] = {128, 128};
    float volume = 1.0f;
    int loop = 0;
    int cycle = 0;
};

bool CreateVideo(MatLibReader& r, StreamBlock& s) {
    const V3DVIDEOOWNER& owner = V3D_VideoOwner();
    // Size, loop and cycle are taken as they stand at this moment. A SIZE line after the first
    // FILE line therefore no longer reaches the video, while loop, cycle and volume are passed on
    // separately later.
    s.video = owner.create ? owner.create(nullptr, s.size[0], s.size[1], s.loop, s.cycle) : nullptr;
    return s.video ? true : MatLibFail(r, "error creating stream");
}

bool StreamBody(MatLibReader& r, StreamBlock& s) {
    const V3DVIDEOOWNER& owner = V3D_VideoOwner();
    char name[kMatLibNameSize];
    return MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwType:
                V3D_LexGetWord(r.lexer, nullptr, 0);
                break;
            case kKwSize:
                if (!MatLibReadSize(r, s.size, "missing width/height values"))
                    return false;
                break;
            case kKwFile:
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // Further FILE lines reuse the same video and only add more names to it.
                if (!s.video && !CreateVideo(r, s))
                    return false;
                if (!r.lib->streamFiles)
                    r.lib->streamFiles = V3D_ListCreate();
                // The stored value is the number of streams listed so far, which is the index this
                // stream gets once it is appended. With two streams in the library, each FILE name
                // of the third block carries 2. The data ties the name to the video, so the names
                // can be removed by it on failure.
                V3D_ListAddTail(r.lib->streamFiles, name, V3D_MatLib_Count(r.lib, V3D_ML_STREAMS), s.video);
                // The names are the stream's sources too: a stream made without one would have nothing to play.
                if (owner.addSource)
                    owner.addSource(s.video, name);
                break;
            case kKwVolume: {
                float volume = 1.0f;
                if (!MatLibReadFloat(r, &volume))
                    return false;
                // Clamped to 0 through 1: 1.5 becomes 1 and -0.25 becomes 0. The value is only
                // kept here and applied once the whole block is read.
                s.volume = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
                break;
            }
            // Both keywords can only switch a flag on. If the video already exists it was created
            // with the old flag, so the change is sent to it at once.
            case kKwCycle:
            case kKwLoop:
                (code == kKwCycle ? s.cycle : s.loop) = 1;
                if (s.video && code == kKwCycle && owner.setCycle)
                    owner.setCycle(1, s.video);
                if (s.video && code == kKwLoop && owner.setLoop)
                    owner.setLoop(1, s.video);
                break;
            case kKwRange:
                if (!MatLibReadRange(r))
                    return false;
                break;
            default:
                return MatLibFail(r, "syntax error");
        }
        return true;
    });
}

// Accepts a null video, so the failure path can call it whether or not creation was reached.
void FreeVideo(void* video) {
    if (video && V3D_VideoOwner().free)
        V3D_VideoOwner().free(video);
}

bool ReadStream(MatLibReader& r) {
    StreamBlock s;
    // The second half runs only when the body was read without error. It makes the video for a
    // block that had no FILE line, using the settings gathered by then.
    if (!StreamBody(r, s) || (!s.video && !CreateVideo(r, s))) {
        // The file name entries point at the video, so they must go before it is freed or the
        // library would keep dangling pointers.
        if (s.video && r.lib->streamFiles)
            V3D_ListRemoveData(r.lib->streamFiles, s.video);
        FreeVideo(s.video);
        return false;
    }
    const V3DVIDEOOWNER& owner = V3D_VideoOwner();
    // The final settings are applied here because volume is no argument of creation, and LOOP or
    // CYCLE may have come after it. Mind the argument order: the volume call takes the video
    // first, the loop and cycle calls take it last.
    if (owner.setVolume)
        owner.setVolume(s.video, s.volume);
    if (owner.setLoop)
        owner.setLoop(s.loop, s.video);
    if (owner.setCycle)
        owner.setCycle(s.cycle, s.video);
    // A refused stream is undone completely, names first and then the video, yet the block counts
    // as read so the rest of the text is still processed.
    if (!AddEntry(r.lib->streams, s.video)) {
        V3D_ListRemoveData(r.lib->streamFiles, s.video);
        FreeVideo(s.video);
    }
    return true;
}

// ---- FLASH ----------------------------------------------------------------------------------------------------------
bool ReadFlash(MatLibReader& r) {
    const V3DFLASHOWNER& owner = V3D_FlashOwner();
    const V3DFORMAT* format = r.lib->formatRGB;
    void* def = nullptr;
    int32_t size[2] = {128, 128};
    int antialias = 0;
    char name[kMatLibNameSize];
    // Drops the reader's reference to the movie definition. Clearing the pointer lets it be called
    // again without releasing the same definition twice.
    auto release = [&] {
        if (def && owner.releaseMovieDef)
            owner.releaseMovieDef(def);
        def = nullptr;
    };
    const bool read = MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwType:
                return MatLibReadType(r, &format, nullptr);
            case kKwFile:
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // With several FILE lines the last one wins, and the definition loaded before it
                // is released first.
                release();
                def = owner.loadMovieDef ? owner.loadMovieDef(name) : nullptr;
                return def ? true : MatLibFail(r, "error loading SWF '%s'", name);
            case kKwSize:
                return MatLibReadSize(r, size, "missing width/height values");
            case kKwAntialias:
                antialias = 1;
                return true;
            default:
                return MatLibFail(r, "syntax error");
        }
    });
    if (!read) {
        release();
        return false;
    }
    // A block without a FILE line has no definition, so the instance stays null and the block
    // fails below.
    void* instance = def && owner.createInstance ? owner.createInstance(def, size[0], size[1], antialias) : nullptr;
    // The instance holds its own reference to the definition.
    release();
    if (!instance)
        return MatLibFail(r, "unable to create flash instance");
    if (owner.pause)
        owner.pause(instance);
    // The texture is made in the format chosen by TYPE, or in the library's RGB format when the
    // block has no TYPE line.
    if (owner.createTexture)
        owner.createTexture(instance, format);
    if (!AddEntry(r.lib->flashMovies, instance)) {
        if (owner.destroy)
            owner.destroy(instance);
        return true;
    }
    // The instance is also entered, unnamed, in the engine-wide Flash list. This comes after the
    // library accepted it, so an instance destroyed above never appears there.
    V3D_ListAddTail(V3D_MatLib_GetFlashList(), nullptr, 0, instance);
    return true;
}

// ---- BROWSER --------------------------------------------------------------------------------------------------------
bool ReadBrowser(MatLibReader& r) {
    const V3DBROWSEROWNER& owner = V3D_BrowserOwner();
    // Zeroed so that a block without a FILE line passes a terminated empty string to the create
    // call instead of uninitialised bytes.
    char page[kMatLibNameSize] = {};
    int32_t size[2] = {128, 128};
    if (!MatLibEachKeyword(r, [&](int code) {
            if (code == kKwFile) {
                if (!MatLibReadName(r, page))
                    return MatLibFail(r, "unexpected end of file");
            } else if (code == kKwSize) {
                if (!MatLibReadSize(r, size, "missing width/height values"))
                    return false;
            } else {
                return MatLibFail(r, "syntax error");
            }
            return true;
        }))
        return false;
    void* instance = owner.create ? owner.create(page, size[0], size[1]) : nullptr;
    if (!instance)
        return MatLibFail(r, "unable to create browser instance");
    if (!AddEntry(r.lib->browsers, instance)) {
        if (owner.free)
            owner.free(instance);
        return true;
    }
    // As with Flash movies, only an instance the library has accepted goes into the engine-wide
    // browser list.
    V3D_ListAddTail(V3D_MatLib_GetBrowserList(), nullptr, 0, instance);
    return true;
}

// ---- FONT -----------------------------------------------------------------------------------------------------------
bool ReadFont(MatLibReader& r) {
    // These values serve a block that leaves out FAMILY, SIZE or ANTIALIAS. The array size also
    // bounds the family name, as it is passed to the lexer below.
    char family[64] = "Times New Roman";
    int size = 8;
    int antialias = 0;
    if (!MatLibEachKeyword(r, [&](int code) {
            if (code == kKwFamily) {
                // The rest of the line as written, after the blank that ended the keyword.
                if (V3D_LexGetString(r.lexer, family, sizeof family, V3D_LEX_TO_LINE_END, 0, 1) == V3D_LEX_END)
                    return MatLibFail(r, "unexpected end of file");
            } else if (code == kKwSize) {
                if (!MatLibReadInt(r, &size))
                    return false;
            } else if (code == kKwAntialias) {
                antialias = 1;
            } else {
                return MatLibFail(r, "syntax error");
            }
            return true;
        }))
        return false;
    // The font is opened only after the whole block is read, so the order of its keywords does not
    // matter.
    V3DFONT* font = V3D_OpenFont(family, size, antialias);
    if (!font)
        return MatLibFail(r, "font creation failure");
    if (!AddEntry(r.lib->fonts, font))
        V3D_FreeFont(font);
    return true;
}

// ---- FLARE ----------------------------------------------------------------------------------------------------------
bool ReadFlare(MatLibReader& r) {
    V3DFLARE* flare = V3D_FlareCreate();
    // The record is listed from the start, so the library frees it whatever happens below.
    if (!flare || !AddEntry(r.lib->flares, flare)) {
        V3D_FlareFree(flare);
        return MatLibFail(r, "syntax error");
    }
    // Size, distance and colour are running settings that each TEXTURE line copies into a new
    // element. They must stand before the texture they are meant for and carry over to later ones:
    // SIZE 16, two textures, SIZE 64 and a third texture give elements of size 16, 16 and 64.
    float size = 32.0f;
    float distance = 1.0f;
    int32_t color[4] = {255, 255, 255, 255};
    return MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwSize:
                if (!MatLibReadFloat(r, &size))
                    return false;
                break;
            case kKwDistance:
                if (!MatLibReadFloat(r, &distance))
                    return false;
                break;
            case kKwColor: {
                int32_t present[4];
                if (!MatLibIntList(r, color, present, 4, "missing color values"))
                    return false;
                // Omitted components return to 255 and do not keep the previous colour. A line
                // with only 10, 20 and 30 gives 10, 20, 30, 255.
                for (int i = 0; i < 4; ++i)
                    if (!present[i])
                        color[i] = 255;
                break;
            }
            case kKwTexture: {
                V3DTEXTURE* texture = nullptr;
                if (!ReadTextureName(r, &texture))
                    return false;
                V3D_FlareAddElement(flare, texture, size, distance, color[0], color[1], color[2], color[3]);
                break;
            }
            default:
                return MatLibFail(r, "syntax error");
        }
        return true;
    });
}

// ---- BITMAP ---------------------------------------------------------------------------------------------------------
bool ReadBitmap(MatLibReader& r) {
    // The bitmap is listed while still empty and then filled in place. From there on the library
    // owns it, so the later failure returns must not free it.
    V3DBITMAP* bitmap = V3D_NewBitmap(nullptr, 0, 0);
    if (!bitmap || !V3D_MatLib_Add(r.lib, V3D_ML_BITMAPS, g_matLibParse.blockName, bitmap)) {
        V3D_FreeBitmap(bitmap);
        return MatLibFail(r, "syntax error");
    }
    bool sample = false;
    if (!MatLibEachKeyword(r, [&](int code) {
            if (code == kKwTexture) {
                if (!ReadTextureName(r, &bitmap->texture))
                    return false;
            } else if (code == kKwRegion) {
                int32_t rect[4];
                if (!MatLibIntList(r, rect, nullptr, 4, "bad parameter list"))
                    return false;
                V3D_SetBitmapRect(bitmap, rect[0], rect[1], rect[2], rect[3]);
                // Remembered instead of acted on, because TEXTURE may come after REGION and
                // sampling needs both. The last REGION line decides: 4, 7, 1, 1 asks for sampling,
                // and a later 0, 0, 16, 16 cancels it.
                sample = rect[2] == 1 && rect[3] == 1;
            } else {
                return MatLibFail(r, "syntax error");
            }
            return true;
        }))
        return false;
    if (sample)
        V3D_SampleBitmapColor(bitmap);
    return true;
}

// ---- COLLECTION -----------------------------------------------------------------------------------------------------
bool ReadCollection(MatLibReader& r) {
    const V3DCOLLECTIONOWNER& owner = V3D_CollectionOwner();
    // The name is recorded before the body is read, so it changes even for a block that names no
    // file or fails. The copy takes the full size of the destination, so the block name buffer
    // must be at least that large.
    std::memcpy(g_matLibParse.collectionName, g_matLibParse.blockName, sizeof g_matLibParse.collectionName);
    void* collection = nullptr;
    const bool read = MatLibEachKeyword(r, [&](int code) {
        if (code != kKwFile)
            return MatLibFail(r, "syntax error");
        char name[kMatLibNameSize];
        if (!MatLibReadName(r, name))
            return MatLibFail(r, "unexpected end of file");
        // One block holds one collection. Loading a second would overwrite the only pointer to the
        // first, so the block fails here and the first is freed after the loop.
        if (collection)
            return MatLibFail(r, "multiple files specified");
        collection = owner.load ? owner.load(name, r.lib) : nullptr;
        if (!collection)
            return MatLibFail(r, "error loading collection '%s'", name);
        // Set only after a successful load, so a failed one leaves the previous file name in
        // place. The whole name buffer is copied, so the destination must hold at least
        // kMatLibNameSize bytes.
        std::memcpy(g_matLibParse.collectionFile, name, sizeof name);
        return true;
    });
    if (!read) {
        if (collection && owner.free)
            owner.free(collection);
        return false;
    }
    // A block without a FILE line is valid and adds nothing to the library.
    if (!collection)
        return true;
    if (g_matLibParse.owner && owner.setOwner)
        owner.setOwner(collection, g_matLibParse.owner);
    // If the library refuses the collection it is freed here, since this function still owns it,
    // and the block still succeeds.
    if (!V3D_MatLib_Add(r.lib, V3D_ML_COLLECTIONS, g_matLibParse.blockName, collection) && owner.free)
        owner.free(collection);
    return true;
}

}  // namespace

// Pairs each block keyword with the function that reads its body. A new resource block needs a
// reader with the same signature and a row here; the last three rows use readers defined outside
// this source file.
const MatLibBlockRow kMatLibResourceBlocks[] = {
    {kKwLayerTex, ReadLayerTexture},
    {kKwStream, ReadStream},
    {kKwFlash, ReadFlash},
    {kKwBrowser, ReadBrowser},
    {kKwFont, ReadFont},
    {kKwFlare, ReadFlare},
    {kKwBitmap, ReadBitmap},
    {kKwCollection, ReadCollection},
    {kKwProcTex, MatLibReadProcTex},
    {kKwMovie, MatLibReadMovie},
    {kKwObject, MatLibReadObject},
};
// Worked out from the table itself, so it follows when rows are added or removed; the eleven rows
// above give 11.
const int kMatLibResourceBlockCount = int(sizeof kMatLibResourceBlocks / sizeof kMatLibResourceBlocks[0]);
