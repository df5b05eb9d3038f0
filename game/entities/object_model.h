// ObjectModel, the shared model record of the entities; the object and actor definitions; model loading and the
// small queries on model nodes, bone zones and snap points that entities use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct V3DANIM;
struct V3DINSTANCE;
struct V3DLEXER;
struct V3DMATLIB;
struct V3DMATPACKSET;
struct V3DMODEL;
struct V3DMORPHANIM;
struct V3DNODE;
struct V3DOBJECT;
struct V3DLIGHT;
struct V3DSCENE;
struct V3DCAMERA;
struct VFDIR;

// One snap point of a placeable object.
struct SnapPoint {
    const char* nodeName = nullptr;
    float position[3] = {0, 0, 0};
    float heading = 0;  // tenths of a degree, [0, 3600)
    V3DNODE* node = nullptr;
    std::vector<std::string> names;
};

struct ObjectModel {
    V3DMODEL* model = nullptr;
    V3DNODE* baseNode = nullptr;
    V3DMATLIB* materialLibrary = nullptr;
    V3DMATPACKSET* materialPack = nullptr;  // the pack set the library came from, else null
    V3DNODE* rootBone = nullptr;
    V3DNODE* headNode = nullptr;
    V3DANIM* animation = nullptr;  // the ".v3b" beside the model, with its notes; a weapon's fire animation
    V3DANIM* secondAnimation = nullptr;  // a weapon's reload animation
    float box[6] = {0, 0, 0, 0, 0, 0};
    float height = 0;
    // Set and used by the asset cache and the entities.
    V3DINSTANCE* instance = nullptr;
    int32_t lodCount = 0;
    // The asset cache's definition id, and an actor's level-of-detail nodes: lodNameCount base names x lodCount
    // levels, level-major (level 0 the plain nodes; null where a level's node is missing).
    int32_t definitionId = 0;
    int32_t lodNameCount = 0;
    std::vector<V3DNODE*> lodNodes;
    // The reload animation's companion file of a weapon, kept whole (empty when missing).
    std::vector<uint8_t> reloadCompanion;
    // The same read as a morph animation (weights per frame), applied while the alternate animation plays; null when
    // missing or unreadable. Owned by the record.
    V3DMORPHANIM* morphAnimation = nullptr;
    // Reference count in bits 2-31, two flag bits of the cache in bits 0-1.
    uint32_t refWord = 0;
    uint16_t placementFlags = 0;
    // The handle of the model's collision definition, made on first use (the physics engine keeps it until it shuts
    // down; a stale handle is made again).
    uint32_t physicsObject = 0;
    std::vector<SnapPoint> snapList;
    bool snapListBuilt = false;

    uint32_t RefCount() const { return refWord >> 2; }
};

namespace os {
class RecursiveLock;
}
// The global model-loading lock: LoadModel runs on the loader thread as well as on the main thread.
os::RecursiveLock& ModelLoadLock();

// A new record for the file, or null (no name, no material library, no model). Only the main file system reads a
// ".mat" library beside the model; another context loads the model without one.
ObjectModel* LoadModel(VFDIR* dir, const char* fileName, bool loadAnimation, bool queueTextures,
                       bool mainFileSystem = true);
// The number of "STOP" notes of a clip.
int CountStopNotes(V3DANIM* clip);
void FreeModel(ObjectModel* record, bool releaseTextures);

// ---- Definitions of "objects.db" and "actors.db" ----
struct ObjectDef {
    int32_t id = 0;
    char category[16] = {};
    char type[16] = {};
    char model[128] = {};
    char material[16] = "DEFAULT";
    char materialSound[16] = {};
    char hitSound[16] = {};
    char fileName[256] = {};
    int32_t iconId = 0;
    uint8_t skin = 255;
    uint32_t colors[3] = {0, 0, 0};
    uint8_t noMaterialPack = 0;
    std::vector<std::string> showNodes;
    std::vector<std::string> hideNodes;
};
using ActorDef = ObjectDef;

// The keyword ids of the definition files and their table (ended by an empty word).
enum : int16_t {
    kDefObject = 1,
    kDefCategory = 2,
    kDefType = 3,
    kDefModel = 4,
    kDefIconFile = 5,
    kDefMat = 6,
    kDefDescription = 7,
    kDefSkin = 8,
    kDefMatSound = 9,
    kDefShow = 10,
    kDefHide = 11,
    kDefFileName = 12,
    kDefHitSound = 13,
    kDefNoMatPack = 14,
    kDefColor0 = 15,
    kDefColor1 = 16,
    kDefColor2 = 17,
};
struct V3DKEYWORD;
extern const V3DKEYWORD kObjectDefKeywords[];
// Makes "=", the blank and the line feed whitespace, as the definition files need.
void PrepareDefinitionLexer(V3DLEXER* lexer);
// Reads one record body (after "{") into out; true at the closing "}" and at the end of the file (the lexer stays
// open: the caller's next read answers the end and it closes the lexer).
bool ReadObjectDef(V3DLEXER* lexer, ObjectDef* out);
// Reads every record of a definition file ("objects.db", "actors.db") into the map; an id already present keeps its
// first record. A missing file leaves the map as it is. The caller holds the map's lock.
void ReadDefinitionDatabase(VFDIR* dir, const char* fileName, std::map<int32_t, ObjectDef>* out);
// The definition readers' number rules: optional blanks and sign then decimal digits (0 when none, saturated);
// an optional "0x" then hexadecimal digits.
int32_t ParseDefInt(const char* text);
uint32_t ParseDefHex(const char* text);

// ---- Queries ----
// The largest of the record's three bounding-box extents (0 without a record).
float LargestExtent(const ObjectModel* record);
float GetModelDrawDistance(const ObjectModel* record, int kind);
bool SetModelNodeVisible(ObjectModel* record, const char* node, bool visible);
void HideMeshNodes(ObjectModel* record);
const char* FindModelNodeProperty(const ObjectModel* record, const char* property, bool includeHidden);
const char* FindInstanceNodeProperty(const char* property, V3DINSTANCE* instance, bool includeHidden);
const char* FindLtfLayer(const ObjectModel* record);
uint8_t GetBoneTargetCode(V3DNODE* node);
uint8_t GetBoneZone(V3DNODE* node);
void BuildSnapList(ObjectModel* record);
