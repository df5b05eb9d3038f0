// The diagnostic commands: the world's characters, occluder candidates, texture memory and streaming, the player's
// location, animation rates, the log level and the debug flag, in the chat window or in dump files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/commands/command_handlers.h"
#include "app/commands/commands_local.h"
#include "app/settings.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/animation_set.h"
#include "game/entities/game_world.h"
#include "game/world/resource_mgr.h"
#include "gui/clipboard.h"
#include "gui/glyph_class.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "render/matpack.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_texture_stream.h"

namespace zxcmd {
namespace {

// A double, so that integer byte counts divided by it keep their fraction: 1572864 bytes print as
// 1.50MB.
constexpr double kMegabyte = 1048576.0;

// A dump file written the client's way; null when it cannot be made (the command then writes nothing).
FILE* OpenDump(const char* name) {
    // Mode "w" empties an earlier dump of the same name. The caller owns the file and must close
    // it.
    return std::fopen(DiskPath(name).c_str(), "w");
}

void PrintObjects(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    if (FILE* file = OpenDump(kPrintObjFile)) {
        std::fputs("\nOBJECT VIEW START\n=================\n", file);
        // Without a world the file holds just its header and footer.
        if (GameWorld* world = World())
            world->characters.ForEachWithPlayer(nullptr, [file](Actor* character) {
                // The low word is printed as a signed number, so an id of 0x80000000 or more shows
                // as negative.
                std::fprintf(file, "\n%d: %g,%g\n", int32_t(character->uid.low), character->Pos.x, character->Pos.y);
            });
        std::fputs("===============\n\nOBJECT VIEW END\n", file);
        std::fclose(file);
    }
    Reply(w, "Object View is dumped.");
}

bool ResourcesBusy() {
    ResourceMgr* resources = ResourceMgr::Existing();
    // Up to 49 objects awaiting removal are tolerated, while anything still loading counts as
    // busy. With no resource manager the answer is idle.
    return resources && (resources->ObjectsToLoad() != 0 || resources->ObjectsLoaded() != 0 ||
                         resources->ActorsToLoad() > 0 || resources->ObjectsAwaitingRemoval() >= 50);
}

void OccluderDump(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    // Objects without a model are skipped below, so a dump made during loading would leave out
    // those whose model has yet to arrive.
    if (ResourcesBusy()) {
        Reply(w, "Resource manager still busy!");
        return;
    }
    V3DSCENE* scene = WorldScene();
    // The file is opened only when there is a scene, so using the command outside a world does not
    // empty an earlier dump.
    FILE* file = scene ? OpenDump(kOccluderDumpFile) : nullptr;
    if (file) {
        V3DLIST* list = scene->lists[V3D_SCENELIST_MODELS];
        for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
            auto* object = static_cast<V3DOBJECT*>(n->data);
            // Placed model objects only; skinned characters ("bip01") are no occluders.
            if (!object || object->kind != V3D_OBJ_MODEL || (object->words[0] == 0 && object->words[1] == 0))
                continue;
            // The model is tested first, so the node search always has one to look in.
            if (!object->model || V3D_FindNode("bip01", object->model))
                continue;
            V3D_ComputeObjectTransform(object);
            const double* b = object->bounds;
            // The first three bounds are rounded down and the last three up, so the whole-number
            // box still encloses the object: -3.2 becomes -4 and 7.1 becomes 8. ClampToInt keeps
            // values beyond the int32 range from an undefined conversion.
            std::fprintf(file, "%d %d %d (%d,%d,%d) (%d,%d,%d)\n", object->words[0], object->words[1],
                         object->words[2], ClampToInt(std::floor(b[0]), INT32_MIN, INT32_MAX),
                         ClampToInt(std::floor(b[1]), INT32_MIN, INT32_MAX),
                         ClampToInt(std::floor(b[2]), INT32_MIN, INT32_MAX),
                         ClampToInt(std::ceil(b[3]), INT32_MIN, INT32_MAX),
                         ClampToInt(std::ceil(b[4]), INT32_MIN, INT32_MAX),
                         ClampToInt(std::ceil(b[5]), INT32_MIN, INT32_MAX));
        }
        std::fclose(file);
    }
    Reply(w, "Occluder dump complete!");
}

void TextureCache(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    FILE* file = OpenDump(kTextureListFile);
    int count = 0, references = 0, bytes = 0, saved = 0, frameCount = 0, frameBytes = 0;
    V3D_TexCacheStats(file, &count, &references, &bytes, &saved, &frameCount, &frameBytes);
    Reply(w, "Loaded=%d, Referenced=%d, Bytes Loaded=%.2fMB, Bytes Saved=%.2fMB, Frame=%d, Bytes=%.2fMB", count,
          references, bytes / kMegabyte, saved / kMegabyte, frameCount, frameBytes / kMegabyte);
    int packCount = 0;
    int64_t loadedBytes = 0, usedBytes = 0;
    int32_t bias[V3D_TEXSTREAM_HISTOGRAM] = {};
    V3D_GetTextureStreamStats(WorldScene(), &packCount, &loadedBytes, &usedBytes, bias);
    Reply(w, "MatPack count=%d, memory=%.2f/%.2fMB", packCount, double(usedBytes) / kMegabyte,
          double(loadedBytes) / kMegabyte);
    // The index is the bias shown. The array starts zeroed and zero entries are skipped, so the
    // chat gets lines only for biases in use.
    for (int i = 0; i < V3D_TEXSTREAM_HISTOGRAM; ++i)
        if (bias[i] != 0)
            Reply(w, " Bias %2d: %d", i, bias[i]);
    // Closed last, and only if it was opened; the chat replies above do not depend on the file.
    if (file)
        std::fclose(file);
}

void TextureDump(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    V3DMATPACK* pack = V3D_MatPack_Get();
    if (!pack)
        return;
    V3DSCENE* scene = WorldScene();
    if (FILE* file = OpenDump(kTextureDumpFile)) {
        for (int i = 0; i < pack->packEntryCount; ++i) {
            V3DTEXLOAD record{};
            const char* name = V3D_MatPack_GetPackEntry(i, &record);
            const V3DTEXTURE* texture = pack->entryTextures ? pack->entryTextures[i] : nullptr;
            int level = 0;
            // The logarithm is cut to a whole number before 4 is taken off: a width of 256 gives
            // 4, 16 gives 0, 8 gives -1 and 1000 gives 5. The width test keeps zero away from
            // log2; an entry without a texture stays at 0.
            if (texture && texture->width > 0)
                level = int(std::log2(double(texture->width))) - 4;
            // The scene's streaming arrays are indexed like the pack's entries but may be shorter
            // or absent. Entries past streamTextureCount, or dumped without a scene, print 0 for
            // both current and wanted.
            const bool streamed = scene && i < scene->streamTextureCount;
            const int current = streamed && scene->streamCurrent ? scene->streamCurrent[i] : 0;
            const int wanted = streamed && scene->streamWanted ? scene->streamWanted[i] : 0;
            // The blank alternative is as wide as "PENDING", which keeps the names in one column.
            std::fprintf(file, "%3d: %2d %2d %2d %s '%s'\n", i, current, level, wanted,
                         (record.resourceFlags & 8) ? "PENDING" : "       ", name ? name : "");
        }
        std::fclose(file);
    }
    Reply(w, "texdump.txt has been generated in the game folder.");
}

void Location(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    const Actor* player = LocalPlayer();
    if (!player)
        return;
    // One buffer serves both the chat line and the clipboard, so the two texts are the same.
    char text[128];
    std::snprintf(text, sizeof text, "Loc=%.0f, %.0f, %.0f Yaw=%.0f", player->Pos.x, player->Pos.y, player->Pos.z,
                  double(player->GetHeading()));
    Reply(w, "%s", text);
    // Remembers whether the clipboard was already open, so that one opened here is closed again
    // and one opened elsewhere stays open.
    const bool wasOpen = Clipboard::GetState() == 3;
    if (!wasOpen)
        Clipboard::Open();
    // The state is read again because Open may not have succeeded; the copy is then skipped.
    if (Clipboard::GetState() == 3) {
        Clipboard::Empty();
        // The length includes the terminating zero.
        Clipboard::SetData(text, std::strlen(text) + 1, Clipboard::GetLineFormat());
        if (!wasOpen)
            Clipboard::Close();
    }
    Reply(w, "(Location copied to clipboard)");
}

void AnimationRate(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    Actor* actor = TargetOrPlayer();
    if (!actor)
        return;
    // A rate below 1 would stop (or reverse) the animations.
    int32_t rate = std::max(IntArgument(args, 0), 1);
    if (actor->animationTree) {
        // These two nodes belong to this actor alone, unlike the set's clips changed below. Either
        // may be null or have no frame input.
        for (V3DCLIPNODE* clip : {actor->primaryClip, actor->secondaryClip})
            if (clip && clip->frameInput)
                clip->frameInput->rate = float(rate);
        // The clips the character's set has loaded play at that many frames a second (shared by every character
        // of the set, as the clips are).
        if (actor->animationSet)
            actor->animationSet->ForEachClip(
                [](V3DCLIP* clip, void* context) {
                    // The rate arrives through the untyped context pointer, so the type read here
                    // must stay the same as that of the local variable passed in.
                    if (clip->anim)
                        clip->anim->frameRate = *static_cast<const int32_t*>(context);
                },
                &rate);
    }
    Reply(w, "FPS for %s animations(aleady played)=%d", actor->GetName() ? actor->GetName() : "", rate);
}

void Debug(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // Without an argument the fallback of 1 switches debugging on. Zero, a negative number or a
    // word without a leading number, which reads as 0, switches it off.
    const bool on = IntArgument(args, 1) > 0;
    // Sets or clears the debug bit alone; the word's other settings keep their values.
    g_settingsWordA = on ? g_settingsWordA | kWordA_Debug : g_settingsWordA & ~uint32_t(kWordA_Debug);
    Reply(w, on ? "Debug is enabled!" : "Debug is disabled!");
}

void LogLevel(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t level = 0;
    // Text without a leading number leaves the current level as it is.
    if (!LeadingInt(args, &level))
        return;
    // The settings keep the level in a byte.
    level = std::clamp(level, 0, 255);
    // The running log and the stored setting are changed together so that they agree. The clamp
    // has to come first: 256 cast to a byte would be stored as 0, whereas now it is held at 255.
    LogSetLevel(level);
    g_userSettings.logLevel = uint8_t(level);
}

void HeapCheck(ChatMgr*, ChatWnd*, const char*, intptr_t) {}

// One line per registered widget class: its own data size, then 0.
void WidgetClasses(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    FILE* file = OpenDump(kWidgetClassFile);
    if (!file)
        return;
    // Ids run from 0 up to the class count, and an id without a class gets no line.
    for (int32_t id = 0; id < GlyphClass::GetCount(); ++id)
        if (const GlyphClass* c = GlyphClass::Get(id))
            std::fprintf(file, "%8d - %8d\n", c->ownSize, 0);
    std::fclose(file);
}

// The name serves FindCommandHandler and the slot serves InstallCommandTable, so a new command
// needs both here as well as a matching member in the chat's handler table. The row count follows
// from the array's size.
const NamedCommand kDiagnosticCommands[] = {
    {"print_obj", &ChatCommandHandlerTable::print_obj, PrintObjects},
    {"occdump", &ChatCommandHandlerTable::occdump, OccluderDump},
    {"texcache", &ChatCommandHandlerTable::texcache, TextureCache},
    {"texdump", &ChatCommandHandlerTable::texdump, TextureDump},
    {"loc", &ChatCommandHandlerTable::loc, Location},
    {"fps", &ChatCommandHandlerTable::fps, AnimationRate},
    {"debug", &ChatCommandHandlerTable::debug, Debug},
    {"loglevel", &ChatCommandHandlerTable::loglevel, LogLevel},
    {"heapchk", &ChatCommandHandlerTable::heapchk, HeapCheck},
    {"classes", &ChatCommandHandlerTable::classes, WidgetClasses},
};

}  // namespace

// The count pointer must not be null. The rows are static, so the returned pointer stays valid and
// the caller frees nothing.
const NamedCommand* DiagnosticCommandTable(int* count) {
    *count = int(sizeof kDiagnosticCommands / sizeof kDiagnosticCommands[0]);
    return kDiagnosticCommands;
}

}  // namespace zxcmd

void InstallDiagnosticCommandHandlers() {
    int count = 0;
    // Kept as a statement of its own because it fills count. Inside the call below, count might be
    // read before it was set, as the order in which arguments are evaluated is not fixed.
    const zxcmd::NamedCommand* rows = zxcmd::DiagnosticCommandTable(&count);
    zxcmd::InstallCommandTable(rows, count);
}
