/*
 * Turns the text files beside a level into calls on the loader. ReadLevelObjectFiles checks the
 * level name, installs the handlers with the level object as context, restarts the sub-ids and
 * reads three files in turn. MapObjectFile splits the text into lines, picks a record by the
 * keyword at the line's start and passes it to that keyword's hook. The handlers for instances and
 * cameras move the record from the level's space into the world before they call the loader's
 * table; the music and emitter handlers pass their values on as read. The hooks, their context and
 * the sub-id counter are process-wide, so one level must be read to its end before another starts.
 */
#include "game/world/map_objects.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/entities/world_object.h"
#include "game/world/loader_hooks.h"
#include "math/dgeometry.h"

namespace {

MapObjectHooks g_hooks;
// Sixteen bits wide: after 65535 the next id is 0, unless ResetMapSubIds comes first.
uint16_t g_nextSubId = 256;

constexpr size_t kLineMax = 255;  // characters of a line that count
// Leaves room for the terminating zero in the 64-byte name fields of the records.
constexpr size_t kNameMax = 63;
constexpr const char* kNull = "_null_";

// Splits text into lines at LF, CR or CR LF. A line longer than kLineMax comes back marked too long.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}
    // Returns false only when no text is left. A blank line comes back as an empty string, and a
    // last line without a line end is still delivered.
    bool Next(std::string* line, bool* tooLong) {
        if (rest_.empty())
            return false;
        size_t end = rest_.find_first_of("\r\n");
        const std::string_view body = rest_.substr(0, end);
        size_t skip = end == std::string_view::npos ? rest_.size() : end + 1;
        // CR LF must count as one line end, or the LF would come back as a blank line of its own
        // and add an empty row to a texture text.
        if (end != std::string_view::npos && rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n')
            ++skip;
        *tooLong = body.size() > kLineMax;
        // The line is cut but still handed over; the caller decides what tooLong means. ReadText
        // skips such a line, while ReadTextureText keeps its first 255 characters.
        line->assign(body.substr(0, kLineMax));
        rest_.remove_prefix(skip);
        return true;
    }

private:
    std::string_view rest_;
};

// Case-sensitive and from the first column, so an indented keyword does not match. Only the prefix
// is compared: what follows the word is not looked at.
bool StartsWith(const std::string& line, const char* word) { return line.compare(0, std::strlen(word), word) == 0; }

// The name between the first two '"' (at most 63 characters) and what follows the closing one; false without both.
bool QuotedName(const std::string& line, char* name, const char** after) {
    const size_t open = line.find('"');
    // Without an opening quote the second search is skipped and close takes npos too, so one test
    // covers both failures.
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    // A longer name is cut, but after still points past the real closing quote, so the numbers
    // behind it are read correctly. That pointer lives in line's buffer and is good only until
    // line changes.
    const size_t n = std::min(close - open - 1, kNameMax);
    std::memcpy(name, line.data() + open + 1, n);
    name[n] = '\0';
    *after = line.c_str() + close + 1;
    return true;
}

// A blank-separated field cannot be written as empty, so the files use this word for it.
void NullToEmpty(char* name) {
    if (std::strcmp(name, kNull) == 0)
        name[0] = '\0';
}

// The instance fields of the file's version, into the record (fields a short line lacks keep their values).
void ScanPlacement(const char* text, int version, MapPlacementRecord* r) {
    // sscanf stops at the first field it cannot convert. In version 0, "instance 12 0 1 2 3" sets
    // object 12, flags 0 and offset 1, 2, 3, while the rotation stays as the previous placement
    // line left it. The extra value is absent up to version 0, second in version 1 and last from
    // version 2 on.
    if (version <= 0)
        std::sscanf(text, "%d %u %f %f %f %f %f %f", &r->object, &r->flags, &r->offset[0], &r->offset[1],
                    &r->offset[2], &r->rotation[0], &r->rotation[1], &r->rotation[2]);
    else if (version == 1)
        std::sscanf(text, "%d %d %u %f %f %f %f %f %f", &r->object, &r->extra, &r->flags, &r->offset[0],
                    &r->offset[1], &r->offset[2], &r->rotation[0], &r->rotation[1], &r->rotation[2]);
    else
        std::sscanf(text, "%d %u %f %f %f %f %f %f %d", &r->object, &r->flags, &r->offset[0], &r->offset[1],
                    &r->offset[2], &r->rotation[0], &r->rotation[1], &r->rotation[2], &r->extra);
}

// The texture-text block after an instance line whose flags have 0x100: the next line is consumed; when it opens a
// block, lines up to "texturetextend" (or the end) are joined with LF, at most 255 characters, one final LF dropped.
void ReadTextureText(LineReader& lines, MapPlacementRecord* r) {
    std::string line, text;
    bool tooLong = false;
    if (!lines.Next(&line, &tooLong) || !StartsWith(line, "texturetextbegin"))
        return;
    // The lines "ab" and "cd" build "ab", LF, "cd", LF, and the last LF is dropped below. The end
    // line is consumed here, so ReadText does not see it.
    while (lines.Next(&line, &tooLong) && !StartsWith(line, "texturetextend"))
        text.append(line).push_back('\n');
    // Cut before the copy, so the text and its terminating zero fit the record's 256 bytes.
    if (text.size() > kLineMax)
        text.resize(kLineMax);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::memcpy(r->text, text.data(), text.size());
    r->text[text.size()] = '\0';
}

// The level object's placement of a local point and its angles.
void ToWorld(const WorldObject* level, const float offset[3], double out[3]) {
    using velmora::math::DVec3;
    // LocalToWorld changes p in place. It takes the angles as pitch, bank, heading, whereas a
    // record's rotation is stored as heading, pitch, bank.
    DVec3 p(offset[0], offset[1], offset[2]);
    velmora::math::LocalToWorld(p, DVec3(level->pitch, level->bank, level->heading),
                                DVec3(level->Pos.x, level->Pos.y, level->Pos.z));
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

}  // namespace

MapObjectHooks& MapHooks() { return g_hooks; }

// Installing or setting a hook replaces what the slot held, and it stays for later files until
// replaced again. Passing null to a Set function empties the slot, and its lines are then dropped.
void InstallMapCameraHook() { g_hooks.camera = &OnMapCamera; }
void SetMapCamRegionHook(int32_t (*hook)(const MapCamRegionRecord*, void*)) { g_hooks.camregion = hook; }
void SetMapAreaRegionHook(int32_t (*hook)(const MapAreaRegionRecord*, void*)) { g_hooks.arearegion = hook; }
void SetMapStartLocationHook(int32_t (*hook)(const MapPlacementRecord*, void*)) { g_hooks.startlocation = hook; }
void InstallMapInstanceHook() { g_hooks.instance = &OnMapInstance; }
void SetMapActorHook(int32_t (*hook)(const MapPlacementRecord*, void*)) { g_hooks.actor = hook; }
void SetMapTestInstanceHook(int32_t (*hook)(const char*, void*)) { g_hooks.testinstance = hook; }
void InstallMapDefaultMusicHook() { g_hooks.defaultmusic = &OnMapDefaultMusic; }
void InstallMapMusicRegionHook() { g_hooks.musicregion = &OnMapMusicRegion; }
void InstallMapSoundEmitterHook() { g_hooks.soundemitter = &OnMapSoundEmitter; }
// The one context goes to every hook. The loader's handlers cast it to WorldObject, so while they
// are installed it must be null or point to one.
void SetMapHookContext(void* context) { g_hooks.context = context; }

void ResetMapSubIds() { g_nextSubId = 256; }
uint16_t TakeMapSubId() { return g_nextSubId++; }

// The text need not end in a zero, since only size bounds it. Unknown keywords are passed over in
// silence, and the result is 1 for any non-null data.
int MapObjectFile::ReadText(const char* data, size_t size) {
    if (!data)
        return 0;
    LineReader lines(std::string_view(data, size));
    MapPlacementRecord placement;  // kept between lines; extra is -1 at the file's start
    // Kept between lines like placement: a camera line with too few numbers takes the rest from
    // the camera line before it. The name is read anew on each.
    MapCameraRecord camera;
    // Placement lines ahead of a version line are read in the version 0 layout.
    int version = 0;
    std::string line;
    bool tooLong = false;
    while (lines.Next(&line, &tooLong)) {
        if (tooLong)
            continue;
        const MapObjectHooks& h = g_hooks;
        const char* c = line.c_str();
        if (StartsWith(line, "version")) {
            std::sscanf(c + 7, "%d", &version);
        } else if (StartsWith(line, "defaultmusic")) {
            if (!h.defaultmusic)
                continue;
            char first[64] = {}, second[64] = {};
            float volume = 0;
            int32_t value = -1;
            // The widths of 63 keep each name within its 64 bytes. Fields missing at the end keep
            // the defaults above, so value is then -1.
            std::sscanf(c + 12, "%63s %63s %f %d", first, second, &volume, &value);
            NullToEmpty(first);
            NullToEmpty(second);
            h.defaultmusic(first, second, volume, value, h.context);
        } else if (StartsWith(line, "musicregion")) {
            if (!h.musicregion)
                continue;
            // A fresh record for each line, so unlike placements nothing carries over from an
            // earlier region.
            MapMusicRegionRecord r;
            std::sscanf(c + 11, "%63s %63s %f %lf %lf %lf %lf %lf %lf %f %f %d %f %d", r.first, r.second, &r.volume,
                        &r.corner1[0], &r.corner1[1], &r.corner1[2], &r.corner2[0], &r.corner2[1], &r.corner2[2],
                        &r.radius, &r.third, &r.flags, &r.margin, &r.last);
            NullToEmpty(r.first);
            NullToEmpty(r.second);
            h.musicregion(&r, h.context);
        } else if (StartsWith(line, "soundemitter")) {
            if (!h.soundemitter)
                continue;
            MapSoundEmitterRecord r;  // the name goes as written, "_null_" included
            std::sscanf(c + 12, "%63s %lf %lf %lf %d", r.name, &r.position[0], &r.position[1], &r.position[2],
                        &r.value);
            h.soundemitter(&r, h.context);
        } else if (StartsWith(line, "actor")) {
            // Scanned even when no actor hook is set, because a later short placement line
            // inherits these values.
            ScanPlacement(c + 5, version, &placement);
            if (h.actor)
                h.actor(&placement, h.context);
        } else if (StartsWith(line, "startlocation")) {
            // Sets only the heading of the rotation; pitch, bank, object and flags remain from the
            // last placement line.
            std::sscanf(c + 13, "%f %f %f %f %d", &placement.offset[0], &placement.offset[1], &placement.offset[2],
                        &placement.rotation[0], &placement.extra);
            if (h.startlocation)
                h.startlocation(&placement, h.context);
        } else if (StartsWith(line, "camera")) {
            const char* after = nullptr;
            if (!QuotedName(line, camera.name, &after))
                continue;
            std::sscanf(after, " %f %f %f %f %f %f", &camera.offset[0], &camera.offset[1], &camera.offset[2],
                        &camera.rotation[0], &camera.rotation[1], &camera.rotation[2]);
            if (h.camera)
                h.camera(&camera, h.context);
        } else if (StartsWith(line, "camregion")) {
            MapCamRegionRecord r;
            const char* after = nullptr;
            if (!QuotedName(line, r.name, &after))
                continue;
            std::sscanf(after, " %lf %lf %lf %lf %lf %lf", &r.values[0], &r.values[1], &r.values[2], &r.values[3],
                        &r.values[4], &r.values[5]);
            if (h.camregion)
                h.camregion(&r, h.context);
        } else if (StartsWith(line, "arearegion")) {
            MapAreaRegionRecord r;
            const char* after = nullptr;
            if (!QuotedName(line, r.name, &after))
                continue;
            std::sscanf(after, " %d %lf %lf %lf %lf %lf %lf", &r.value, &r.values[0], &r.values[1], &r.values[2],
                        &r.values[3], &r.values[4], &r.values[5]);
            if (h.arearegion)
                h.arearegion(&r, h.context);
        } else if (StartsWith(line, "instance") || StartsWith(line, "testinstance")) {
            // The first letter is enough to tell the two keywords apart. A testinstance line hands
            // its quoted name to its own hook and then goes on as an ordinary instance.
            if (line[0] == 't') {
                char name[64] = {};
                const char* after = nullptr;
                if (!QuotedName(line, name, &after))
                    continue;
                ScanPlacement(after, version, &placement);
                if (h.testinstance)
                    h.testinstance(name, h.context);
            } else {
                ScanPlacement(c + 8, version, &placement);
            }
            // The record is reused, so without this an instance that has no text block would show
            // the text of an earlier one.
            placement.text[0] = '\0';
            if (placement.flags & 0x100)
                ReadTextureText(lines, &placement);
            if (h.instance)
                h.instance(&placement, h.context);
        }
    }
    return 1;
}

int MapObjectFile::Read(VFFILE* file) {
    if (!file)
        return 0;
    std::vector<char> data;
    char chunk[4096];
    size_t got = 0;
    // A read of 0 bytes ends the loop, and the last chunk is cut so that data does not grow past
    // kMaxFileBytes. The file stays open; closing it is the caller's part.
    while (data.size() < kMaxFileBytes && (got = VF_Read(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + std::min(got, kMaxFileBytes - data.size()));
    ReadText(data.empty() ? "" : data.data(), data.size());
    return 1;
}

// ---- The loader's handlers ------------------------------------------------------------------------------------------

int32_t OnMapInstance(const MapPlacementRecord* record, void* context) {
    auto* level = static_cast<WorldObject*>(context);
    if (!level || !record)
        return 0;
    MapObjectPlacement p;
    p.uid = level->uid;
    // Bit 0x8000 is added to each instance passed on, whatever the file says.
    p.flags = record->flags | 0x8000;
    p.modelId = record->object;
    ToWorld(level, record->offset, p.position);
    // The angles are simply added, not turned with the offset or wrapped: 2700 on a level heading
    // of 900 gives 3600.
    p.heading = record->rotation[0] + level->heading;
    p.pitch = record->rotation[1] + level->pitch;
    p.bank = record->rotation[2] + level->bank;
    p.text = record->text;
    if (record->flags & 0x40) {
        // Taken even when addObject is empty, so the numbering follows the files and not the
        // hooks.
        p.subId = TakeMapSubId();
        p.mode = 2;
    }
    if (auto add = LoaderHookTable().addObject)
        add(p);
    return 1;
}

int32_t OnMapCamera(const MapCameraRecord* record, void* context) {
    auto* level = static_cast<WorldObject*>(context);
    if (!level || !record)
        return 0;
    double position[3];
    ToWorld(level, record->offset, position);
    // A pitch written as 2700 or more looks up (a turn less); one above 900 is held at straight down.
    float pitch = record->rotation[1];
    // 3300 becomes -300, and 1200 is held at 900. This comes before the level's own pitch is
    // added, so the sum may leave that range.
    if (pitch >= 2700.0f)
        pitch -= 3600.0f;
    else if (pitch > 900.0f)
        pitch = 900.0f;
    if (auto add = LoaderHookTable().addCameraPoint)
        add(record->name, position, record->rotation[0] + level->heading, level->pitch + pitch,
            record->rotation[2] + level->bank);
    return 1;
}

int32_t OnMapDefaultMusic(const char* first, const char* second, float volume, int32_t value, void* context) {
    auto* level = static_cast<WorldObject*>(context);
    if (!level)
        return 0;
    if (auto music = LoaderHookTable().defaultMusic)
        music(level, first, second, volume, value);
    return 1;
}

int32_t OnMapMusicRegion(const MapMusicRegionRecord* r, void* context) {
    auto* level = static_cast<WorldObject*>(context);
    if (!level || !r)
        return 0;
    if (auto region = LoaderHookTable().musicRegion)
        region(level, r->second, r->first, r->volume, r->corner1, r->corner2, r->radius, r->third, r->flags,
               r->margin, r->last);
    return 1;
}

int32_t OnMapSoundEmitter(const MapSoundEmitterRecord* r, void* context) {
    auto* level = static_cast<WorldObject*>(context);
    if (!level || !r)
        return 0;
    if (auto emitter = LoaderHookTable().soundEmitter)
        emitter(level, r->name, r->position, r->value);
    return 1;
}

bool ReadLevelObjectFiles(WorldObject* level, const char* levelName, int levelNumber, VFDIR* dir) {
    if (!level || !levelName)
        return false;
    // The name comes from the server: it must name a file in Maps, nothing beside or above it.
    const std::string_view name(levelName);
    // The length limit also keeps the path within its 128 bytes: 5 for the folder, 63 for the
    // name, at most 12 for the underscore and number, and 4 for the ending.
    if (name.empty() || name.size() > kNameMax || name.find_first_of("/\\:") != std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        LogPrintf(1, "Refused map level name \"%.63s\"", levelName);
        return false;
    }
    InstallMapInstanceHook();
    InstallMapCameraHook();
    InstallMapDefaultMusicHook();
    InstallMapMusicRegionHook();
    InstallMapSoundEmitterHook();
    SetMapHookContext(level);
    // Done once ahead of the loop, so the ids run on through the three files and do not repeat
    // from one to the next.
    ResetMapSubIds();
    static const char* const kSuffixes[] = {"mof", "msf", "mcf"};
    bool found = true;
    for (const char* suffix : kSuffixes) {
        char path[128];
        // Number 3 of a level "town" gives "Maps\town_03.mof".
        std::snprintf(path, sizeof path, "Maps\\%s_%02d.%s", levelName, levelNumber, suffix);
        VFFILE* file = VF_Open(dir, path, "rb");
        if (!file) {
            // Comparing pointers is enough, since suffix is taken from this very table. Only the
            // first file is required; when it is missing the other two are still read.
            if (suffix == kSuffixes[0]) {
                LogPrintf(10, "Failed to load map level objects!");
                found = false;
            }
            continue;
        }
        MapObjectFile::Read(file);
        VF_Close(file);
    }
    return found;
}
