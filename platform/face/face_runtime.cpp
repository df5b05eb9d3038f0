// The facial-animation runtime: archives, the "ZXFA" actor reader, instances, the player and the bone blend.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/face/face.h"
#include "platform/os/byte_order.h"
#include "platform/os/debug_output.h"
#include "platform/os/path.h"

namespace face {

namespace {

// Turns archive bytes into an actor, plays its animations on instances and blends the bones.
// OpenArchive must succeed before ReadActor; CreateInstance then sizes per-node and per-bone
// arrays that share the actor's indexes, so the actor must stay alive and unchanged while an
// instance uses it. Play pairs curves with nodes, Tick resets the node values, evaluates the
// paired curves and has ComputePose rebuild the bones. Registers enter through BeginUpdate and are
// refreshed by EndUpdate; because Tick resets every node, an override lasts until the next Tick.
// The call log and the running flag are shared by the whole process.
bool g_running = false;
bool g_keepLog = true;
std::vector<std::string> g_log;
constexpr size_t kLogCap = 4096;

// The format attribute lets the compiler check the arguments of each call against its format
// string.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    // Leaves before any formatting, so a disabled log costs neither the text nor the allocation.
    if (!g_keepLog)
        return;
    // vsnprintf cuts an entry at 255 characters, so a long path or name is shortened in the log
    // and cannot overrun the buffer.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_log.size() >= kLogCap)  // a tick per frame must not grow it without end
        g_log.erase(g_log.begin(), g_log.begin() + kLogCap / 2);
    g_log.emplace_back(line);
}

void Complain(const char* why) {
    std::string line = "face: ";
    line += why;
    line += '\n';
    os::OutputDebugText(line.c_str());
}

// A null `b` matches nothing, which is how Play with a null group or animation name ends up
// returning false.
bool EqualNoCase(const std::string& a, const char* b) {
    return b && os::EqualNoCase(a, b);
}

}  // namespace

// ---- Records ----

struct Name {
    std::string text;
};

// `bytes` holds the copy made by CreateMemoryStore, or stays empty until OpenArchive loads the
// file at `path`.
struct Store {
    bool fromFile = false;
    std::string path;
    std::vector<uint8_t> bytes;
};

struct Archive {
    std::unique_ptr<Store> store;
    bool open = false;
};

// Values as they apply at node value 1. ParseActor checks `bone` against the bone count, and
// ComputePose relies on that when it indexes without a test.
struct Pose {
    int32_t bone;
    float offset[3];
    float rotation[4];  // w, x, y, z
    float scale;
};

// `className` is kept for NodeClass alone; curves, registers and poses treat nodes of every class
// alike.
struct Node {
    std::string name;
    std::string className;
    float value = 0, minimum = 0, maximum = 0;
    std::vector<Pose> poses;
};

struct Curve {
    std::string name;
    // In ascending time once ParseActor has sorted them; the binary search in EvaluateCurve
    // depends on it.
    std::vector<std::pair<float, float>> keys;  // time, value
};

struct Anim {
    std::string name;
    // `start` offsets the application clock in Tick. `end` is only reported: playback is not
    // stopped there, and the curves hold their last key until Stop.
    float start = 0, end = 0;
    std::vector<Curve> curves;
};

struct Group {
    std::string name;
    std::vector<Anim> anims;
};

struct Bone {
    std::string name;
    BoneTransform rest;
};

struct Actor {
    std::vector<Bone> bones;
    std::vector<Node> nodes;
    std::vector<Group> groups;
};

// `values`, `registers` and `registerSet` run parallel to the actor's nodes and `bones` to its
// bones. The sizes are fixed in CreateInstance, and the actor is borrowed, not owned.
struct Instance {
    Actor* actor = nullptr;
    std::vector<BoneTransform> bones;
    std::vector<float> values;     // per node
    std::vector<float> registers;  // per node
    // 1 for a register written by SetRegister since the last EndUpdate; BeginUpdate copies only
    // these into the node values.
    std::vector<uint8_t> registerSet;
    PlayerStatus player{PlayerState::Stopped, false, -1, -1, kStoppedTime, kStoppedTime};
    // Application time of the latest Tick, 0 before the first. Play is given no time of its own
    // and takes this as its start time.
    double lastAppTime = 0.0;
    std::vector<std::pair<size_t, size_t>> drives;  // (curve, node) pairs of the playing animation
};

// ---- Runtime and names ----

bool Startup() {
    Record("Startup");
    // Only IsRunning reads this flag; the other calls work the same whether or not Startup has
    // run.
    g_running = true;
    return true;
}
void Shutdown() {
    Record("Shutdown");
    g_running = false;
}
bool IsRunning() {
    return g_running;
}

Name* CreateName(const char* text) {
    if (!text)
        return nullptr;
    return new Name{text};
}
void FreeName(Name* name) {
    delete name;
}
const char* NameText(const Name* name) {
    // An empty string instead of null lets SetRegister pass the result straight to a %s format.
    return name ? name->text.c_str() : "";
}

// ---- Archives ----

Store* CreateMemoryStore(const uint8_t* data, size_t size) {
    Record("CreateMemoryStore %zu", size);
    auto* store = new Store;
    // Null data or size 0 leaves an empty store, which OpenArchive refuses for being shorter than
    // 8 bytes.
    if (data && size)
        store->bytes.assign(data, data + size);
    return store;
}

Store* CreateFileStore(const char* path) {
    Record("CreateFileStore %s", path ? path : "(null)");
    // CreateArchive accepts this null, and OpenArchive then returns false, so a caller may chain
    // the calls without a check.
    if (!path)
        return nullptr;
    auto* store = new Store;
    store->fromFile = true;
    store->path = path;
    return store;
}

Archive* CreateArchive(Store* store) {
    auto* archive = new Archive;
    // The archive owns the store from here on and frees it in DestroyArchive; the caller must not
    // delete or share it.
    archive->store.reset(store);
    return archive;
}

namespace {

bool ReadDiskFile(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(os::ResolvePath(path).c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before the stream is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

bool OpenArchive(Archive* archive) {
    Record("OpenArchive");
    if (!archive || !archive->store)
        return false;
    Store& store = *archive->store;
    // A file already loaded is not read again when the archive is opened a second time.
    if (store.fromFile && store.bytes.empty() && !ReadDiskFile(store.path, &store.bytes))
        return false;
    const std::vector<uint8_t>& b = store.bytes;
    // The size test comes first because the magic takes bytes 0 to 3 and the version bytes 4 to 7.
    // Reader also starts at offset 8 and relies on this check.
    archive->open =
        b.size() >= 8 && std::memcmp(b.data(), "ZXFA", 4) == 0 && os::LoadLE32(b.data() + 4) == kArchiveVersion;
    return archive->open;
}

void DestroyArchive(Archive* archive) {
    Record("DestroyArchive");
    delete archive;
}

// ---- The actor reader ----

namespace {

// A bounds-checked cursor over the archive whose failure is sticky: after the first one, reads
// give null, 0 or -1, so the parser can read a whole record and test ok() afterwards.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // `pos_` never passes `size_`, given the 8 bytes OpenArchive insists on, so the unsigned
    // subtraction does not wrap.
    size_t Left() const { return size_ - pos_; }
    bool ok() const { return ok_; }
    // Reports only the first reason, as later failures merely follow from it. Moving to the end
    // leaves no bytes to read, and the false result lets a caller return the call directly.
    bool Fail(const char* why) {
        if (ok_)
            Complain(why);
        ok_ = false;
        pos_ = size_;
        return false;
    }
    // Gives all `n` bytes or none. Comparing `n` with Left() avoids adding it to `pos_`, a sum
    // that could overflow.
    const uint8_t* Take(size_t n) {
        if (!ok_ || n > Left()) {
            Fail("the archive ends inside a record");
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    float F32() {
        const uint8_t* p = Take(4);
        return p ? os::LoadLEFloat(p) : 0.0f;
    }
    void Floats(float* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = F32();
    }
    // A count whose records take at least `minBytes` each; -1 (failed) when negative or past the bytes left.
    int32_t Count(size_t minBytes) {
        const uint8_t* p = Take(4);
        if (!p)
            return -1;
        const int32_t n = int32_t(os::LoadLE32(p));
        // Dividing the bytes left avoids an overflowing product. With 100 bytes left and bones of
        // at least 42 bytes, a count of 2 passes and 3 fails, so a false count is caught before
        // its loop starts.
        if (n < 0 || size_t(n) > Left() / minBytes) {
            Fail("a count is negative or passes the end of the archive");
            return -1;
        }
        return n;
    }
    bool String(std::string* out) {
        // A length of 0 is valid and gives an empty name, since Take(0) returns a pointer even at
        // the end of the data.
        const uint8_t* p = Take(2);
        if (!p)
            return false;
        const size_t n = os::LoadLE16(p);
        const uint8_t* s = Take(n);
        if (!s)
            return false;
        // Names are handed out as C strings, which would end early at an inner NUL.
        if (std::memchr(s, 0, n))
            return Fail("a name holds a NUL");
        out->assign(reinterpret_cast<const char*>(s), n);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 8;  // after the magic and version
    bool ok_ = true;
};

// Minimum bytes of the records, for the count checks.
constexpr size_t kBoneBytes = 2 + 40;
// Two empty strings at 2 length bytes each, three floats and the pose count, 20 bytes in all.
constexpr size_t kNodeBytes = 2 + 2 + 12 + 4;
constexpr size_t kPoseBytes = 4 + 12 + 16 + 4;
constexpr size_t kGroupBytes = 2 + 4;
constexpr size_t kAnimBytes = 2 + 8 + 4;
constexpr size_t kCurveBytes = 2 + 4;
constexpr size_t kKeyBytes = 8;

// Reads bones, nodes and groups in file order. A failed Count gives -1, which skips its loop, and
// each loop tests ok() before another record. A half-read record may still be appended; ReadActor
// discards everything when this returns false.
bool ParseActor(Reader& in, Actor* actor) {
    const int32_t boneCount = in.Count(kBoneBytes);
    for (int32_t i = 0; i < boneCount && in.ok(); ++i) {
        Bone bone;
        in.String(&bone.name);
        in.Floats(bone.rest.position, 3);
        in.Floats(bone.rest.rotation, 4);
        in.Floats(bone.rest.scale, 3);
        actor->bones.push_back(std::move(bone));
    }
    const int32_t nodeCount = in.ok() ? in.Count(kNodeBytes) : -1;
    for (int32_t i = 0; i < nodeCount && in.ok(); ++i) {
        Node node;
        in.String(&node.name);
        in.String(&node.className);
        node.value = in.F32();
        node.minimum = in.F32();
        node.maximum = in.F32();
        const int32_t poseCount = in.Count(kPoseBytes);
        for (int32_t k = 0; k < poseCount && in.ok(); ++k) {
            Pose pose;
            const uint8_t* p = in.Take(4);
            pose.bone = p ? int32_t(os::LoadLE32(p)) : -1;
            in.Floats(pose.offset, 3);
            in.Floats(pose.rotation, 4);
            pose.scale = in.F32();
            // With two bones, indexes 0 and 1 pass and 2 is refused. ok() is tested first so that
            // a cut record is not taken for a bad index.
            if (in.ok() && (pose.bone < 0 || pose.bone >= boneCount))
                return in.Fail("a bone pose names a bone the actor does not have");
            node.poses.push_back(pose);
        }
        actor->nodes.push_back(std::move(node));
    }
    const int32_t groupCount = in.ok() ? in.Count(kGroupBytes) : -1;
    for (int32_t g = 0; g < groupCount && in.ok(); ++g) {
        Group group;
        in.String(&group.name);
        const int32_t animCount = in.Count(kAnimBytes);
        for (int32_t a = 0; a < animCount && in.ok(); ++a) {
            Anim anim;
            in.String(&anim.name);
            anim.start = in.F32();
            anim.end = in.F32();
            const int32_t curveCount = in.Count(kCurveBytes);
            for (int32_t c = 0; c < curveCount && in.ok(); ++c) {
                Curve curve;
                in.String(&curve.name);
                const int32_t keyCount = in.Count(kKeyBytes);
                for (int32_t k = 0; k < keyCount && in.ok(); ++k) {
                    // Time is read in a statement of its own because C++ does not fix the order in
                    // which function arguments are evaluated, and time precedes value in the file.
                    const float time = in.F32();
                    curve.keys.emplace_back(time, in.F32());
                    // A NaN time would break the ordering that the sort below and the search in
                    // EvaluateCurve need.
                    if (in.ok() && !std::isfinite(time))
                        return in.Fail("a key time is not finite");
                }
                // A stable sort keeps keys of equal time in file order, so two keys at one time
                // make a step: with (1, 0), (2, 0), (2, 1), (3, 1) the curve is 0 just before 2
                // and 1 at 2.
                std::stable_sort(curve.keys.begin(), curve.keys.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                anim.curves.push_back(std::move(curve));
            }
            group.anims.push_back(std::move(anim));
        }
        actor->groups.push_back(std::move(group));
    }
    if (in.ok() && in.Left() != 0)
        return in.Fail("bytes after the last group");
    return in.ok();
}

}  // namespace

Actor* CreateActor() {
    return new Actor;
}

void DestroyActor(Actor* actor) {
    Record("DestroyActor");
    delete actor;
}

// The actor is emptied first, so each refusal leaves it empty, and a partly parsed one is emptied
// again. Do not read into an actor that has instances: their arrays and indexes still fit the old
// content.
bool ReadActor(Actor* actor, Archive* archive) {
    Record("ReadActor");
    if (!actor)
        return false;
    *actor = Actor{};
    if (!archive || !archive->open)
        return false;
    const std::vector<uint8_t>& b = archive->store->bytes;
    Reader in(b.data(), b.size());
    if (!ParseActor(in, actor)) {
        *actor = Actor{};
        return false;
    }
    return true;
}

void PrepareActor(Actor* actor) {
    Record("PrepareActor");
    (void)actor;
}

int GroupCount(const Actor* actor) {
    return actor ? int(actor->groups.size()) : 0;
}
// The pointer leads into the actor's own string and ends with DestroyActor or the next ReadActor;
// the same holds for the animation, bone and node names.
const char* GroupName(const Actor* actor, int group) {
    if (!actor || group < 0 || group >= GroupCount(actor))
        return nullptr;
    return actor->groups[size_t(group)].name.c_str();
}
int AnimCount(const Actor* actor, int group) {
    if (!actor || group < 0 || group >= GroupCount(actor))
        return 0;
    return int(actor->groups[size_t(group)].anims.size());
}
const char* AnimName(const Actor* actor, int group, int anim) {
    // AnimCount gives 0 for a null actor or a group out of range, so this one test covers all
    // three arguments.
    if (anim < 0 || anim >= AnimCount(actor, group))
        return nullptr;
    return actor->groups[size_t(group)].anims[size_t(anim)].name.c_str();
}

Anim* CopyAnim(const Actor* actor, int group, int anim) {
    if (anim < 0 || anim >= AnimCount(actor, group))
        return nullptr;
    // A deep copy with its own curves and keys, so it stays usable after the actor is destroyed or
    // read again.
    return new Anim(actor->groups[size_t(group)].anims[size_t(anim)]);
}
void ReleaseAnim(Anim* anim) {
    delete anim;
}
float AnimStart(const Anim* anim) {
    return anim ? anim->start : 0.0f;
}
float AnimEnd(const Anim* anim) {
    return anim ? anim->end : 0.0f;
}
int CurveCount(const Anim* anim) {
    return anim ? int(anim->curves.size()) : 0;
}
const char* CurveName(const Anim* anim, int curve) {
    if (curve < 0 || curve >= CurveCount(anim))
        return nullptr;
    return anim->curves[size_t(curve)].name.c_str();
}
int KeyCount(const Anim* anim, int curve) {
    if (curve < 0 || curve >= CurveCount(anim))
        return 0;
    return int(anim->curves[size_t(curve)].keys.size());
}
// Key indexes follow time order, not file order. Either output pointer may be null when the caller
// wants just the other value.
bool GetKey(const Anim* anim, int curve, int key, float* time, float* value) {
    if (key < 0 || key >= KeyCount(anim, curve))
        return false;
    const auto& k = anim->curves[size_t(curve)].keys[size_t(key)];
    if (time)
        *time = k.first;
    if (value)
        *value = k.second;
    return true;
}

int BoneCount(const Actor* actor) {
    return actor ? int(actor->bones.size()) : 0;
}
const char* BoneName(const Actor* actor, int bone) {
    if (bone < 0 || bone >= BoneCount(actor))
        return nullptr;
    return actor->bones[size_t(bone)].name.c_str();
}

int NodeCount(const Actor* actor) {
    return actor ? int(actor->nodes.size()) : 0;
}
const char* NodeName(const Actor* actor, int node) {
    if (node < 0 || node >= NodeCount(actor))
        return nullptr;
    return actor->nodes[size_t(node)].name.c_str();
}
const char* NodeClass(const Actor* actor, int node) {
    if (node < 0 || node >= NodeCount(actor))
        return nullptr;
    return actor->nodes[size_t(node)].className.c_str();
}
float NodeValue(const Actor* actor, int node) {
    if (node < 0 || node >= NodeCount(actor))
        return 0.0f;
    return actor->nodes[size_t(node)].value;
}
bool NodeRange(const Actor* actor, int node, float* minimum, float* maximum) {
    if (node < 0 || node >= NodeCount(actor))
        return false;
    if (minimum)
        *minimum = actor->nodes[size_t(node)].minimum;
    if (maximum)
        *maximum = actor->nodes[size_t(node)].maximum;
    return true;
}

// ---- Instances ----

namespace {

// Hamilton product of (w, x, y, z) quaternions.
void QuatMultiply(const float* a, const float* b, float* out) {
    // The products go to locals first, so `out` may be the same array as `a` or `b`.
    const float w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    const float x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    const float y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    const float z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    out[0] = w;
    out[1] = x;
    out[2] = y;
    out[3] = z;
}

// Recomputes every bone from the rest pose and the current node values.
void ComputePose(Instance* inst) {
    // Starts again from the rest pose on each call, so node contributions do not pile up from tick
    // to tick and transforms placed by SetBoneTransform are replaced.
    const Actor& actor = *inst->actor;
    for (size_t b = 0; b < actor.bones.size(); ++b)
        inst->bones[b] = actor.bones[b].rest;
    for (size_t n = 0; n < actor.nodes.size(); ++n) {
        const float v = inst->values[n];
        // At value 0 the offset adds nothing, the turn is identity and the scale factor is 1, so
        // skipping the node changes nothing.
        if (v == 0.0f)
            continue;
        for (const Pose& pose : actor.nodes[n].poses) {
            BoneTransform& t = inst->bones[size_t(pose.bone)];
            for (int c = 0; c < 3; ++c)
                t.position[c] += v * pose.offset[c];
            // Lerp from identity (1, 0, 0, 0). For a quarter turn about z, (0.707, 0, 0, 0.707),
            // at value 0.5 this gives (0.854, 0, 0, 0.354), and normalised (0.924, 0, 0, 0.383), a
            // turn of 45 degrees.
            float turn[4] = {1.0f - v + v * pose.rotation[0], v * pose.rotation[1], v * pose.rotation[2],
                             v * pose.rotation[3]};
            const float length =
                std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2] + turn[3] * turn[3]);
            // The lerp can vanish, as with rotation (-1, 0, 0, 0) at value 0.5; the bone then
            // keeps its rotation instead of being divided by zero.
            if (length > 0.0f) {
                for (float& c : turn)
                    c /= length;
                float out[4];
                // Quaternion products do not commute: the turn goes on the right of the rotation
                // built so far, so the file order of the nodes matters to the result.
                QuatMultiply(t.rotation, turn, out);
                std::memcpy(t.rotation, out, sizeof out);
            }
            const float s = 1.0f + v * (pose.scale - 1.0f);
            for (float& c : t.scale)
                c *= s;
        }
    }
}

// An exact, case-sensitive match, unlike the names given to Play. The first node of a name wins,
// the same choice Play makes for curves.
int FindNode(const Actor& actor, const Name* name) {
    if (!name)
        return -1;
    for (size_t n = 0; n < actor.nodes.size(); ++n)
        if (actor.nodes[n].name == name->text)
            return int(n);
    return -1;
}

// Keys in ascending time: held before the first and after the last, linear between.
float EvaluateCurve(const Curve& curve, double time) {
    const auto& keys = curve.keys;
    if (keys.empty())
        return 0.0f;
    // Written as a negation so that a NaN time also takes the first key. Past this line time lies
    // after the first key, so `after - 1` below is a valid key.
    if (!(time > double(keys.front().first)))
        return keys.front().second;
    const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](double t, const std::pair<float, float>& k) { return t < double(k.first); });
    if (after == keys.end())
        return keys.back().second;
    const auto& k0 = *(after - 1);
    const double t0 = k0.first, t1 = after->first;
    // The search leaves t0 <= time < t1. For keys (1, 0) and (2, 1) at time 1.5, f is 0.5 and the
    // result 0.5.
    const double f = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0;
    return float(k0.second + (after->second - k0.second) * f);
}

void ResetValues(Instance* inst) {
    for (size_t n = 0; n < inst->actor->nodes.size(); ++n)
        inst->values[n] = inst->actor->nodes[n].value;
}

}  // namespace

Instance* CreateInstance(Actor* actor) {
    Record("CreateInstance");
    if (!actor)
        return nullptr;
    auto* inst = new Instance;
    inst->actor = actor;
    inst->bones.resize(actor->bones.size());
    inst->values.resize(actor->nodes.size());
    inst->registers.resize(actor->nodes.size());
    inst->registerSet.assign(actor->nodes.size(), 0);
    // The values start as the file gives them while the bones start at rest, so a node with a
    // non-zero file value and poses first shows in the bones when the pose is recomputed.
    ResetValues(inst);
    // Lets GetRegister return the file's values before the first EndUpdate.
    inst->registers = inst->values;
    for (size_t b = 0; b < actor->bones.size(); ++b)  // the rest pose until the first tick
        inst->bones[b] = actor->bones[b].rest;
    return inst;
}

void DestroyInstance(Instance* instance) {
    Record("DestroyInstance");
    delete instance;
}

void BeginUpdate(Instance* instance) {
    Record("BeginUpdate");
    if (!instance)
        return;
    bool any = false;
    for (size_t n = 0; n < instance->values.size(); ++n) {
        if (instance->registerSet[n]) {
            // Taken as given, without the clamp to the node's range that Tick applies to curve
            // values.
            instance->values[n] = instance->registers[n];
            any = true;
        }
    }
    // With no register set the pose is left alone, including transforms placed by
    // SetBoneTransform.
    if (any)
        ComputePose(instance);
}

void EndUpdate(Instance* instance) {
    Record("EndUpdate");
    if (!instance)
        return;
    // Overwrites every register, so a SetRegister made between BeginUpdate and EndUpdate is lost;
    // it has to come before BeginUpdate.
    instance->registers = instance->values;
    std::fill(instance->registerSet.begin(), instance->registerSet.end(), 0);
}

bool GetBoneTransform(const Instance* instance, int bone, BoneTransform* out) {
    if (!instance || !out || bone < 0 || size_t(bone) >= instance->bones.size())
        return false;
    *out = instance->bones[size_t(bone)];
    return true;
}

bool SetBoneTransform(Instance* instance, int bone, const BoneTransform& transform) {
    if (!instance || bone < 0 || size_t(bone) >= instance->bones.size())
        return false;
    instance->bones[size_t(bone)] = transform;
    return true;
}

float GetRegister(const Instance* instance, const Name* name) {
    if (!instance)
        return 0.0f;
    const int n = FindNode(*instance->actor, name);
    // This is the register, not the live node value: what Tick computes appears here only after
    // EndUpdate. InstanceNodeValue reads the live value.
    return n < 0 ? 0.0f : instance->registers[size_t(n)];
}

void SetRegister(Instance* instance, const Name* name, float value) {
    Record("SetRegister %s %g", NameText(name), double(value));
    if (!instance)
        return;
    const int n = FindNode(*instance->actor, name);
    if (n < 0)
        return;
    instance->registers[size_t(n)] = value;
    instance->registerSet[size_t(n)] = 1;
}

float InstanceNodeValue(const Instance* instance, int node) {
    if (!instance || node < 0 || size_t(node) >= instance->values.size())
        return 0.0f;
    return instance->values[size_t(node)];
}

// ---- Player ----

bool Play(Instance* instance, const char* group, const char* anim) {
    Record("Play %s %s", group ? group : "(null)", anim ? anim : "(null)");
    if (!instance)
        return false;
    const Actor& actor = *instance->actor;
    for (size_t g = 0; g < actor.groups.size(); ++g) {
        // The search goes on past a matching group that lacks the animation, so a later group of
        // the same name can still supply it.
        if (!EqualNoCase(actor.groups[g].name, group))
            continue;
        for (size_t a = 0; a < actor.groups[g].anims.size(); ++a) {
            if (!EqualNoCase(actor.groups[g].anims[a].name, anim))
                continue;
            const Anim& played = actor.groups[g].anims[a];
            // Time counts from the last Tick. Values and bones stay as they are until the next
            // Tick evaluates the curves.
            instance->player =
                PlayerStatus{PlayerState::Playing, true, int(g), int(a), instance->lastAppTime, double(played.start)};
            // Curves are matched to nodes once here, not on every tick.
            std::unordered_map<std::string_view, size_t> nodes;
            // Runs backwards so that the lowest index is written last. The keys are views into the
            // actor's names, good only while this call runs.
            for (size_t n = actor.nodes.size(); n-- > 0;)
                nodes[actor.nodes[n].name] = n;  // the first node of a name wins
            instance->drives.clear();
            for (size_t c = 0; c < played.curves.size(); ++c) {
                // Curves that name no node, such as event curves, get no pair and are never
                // evaluated.
                const auto it = nodes.find(played.curves[c].name);
                if (it != nodes.end())
                    instance->drives.emplace_back(c, it->second);
            }
            return true;
        }
    }
    // Reached without touching the instance, so an animation already playing goes on.
    return false;
}

bool HasAnimation(const Instance* instance) {
    return instance && instance->player.group >= 0;
}

void Stop(Instance* instance) {
    Record("Stop");
    if (!instance)
        return;
    instance->player = PlayerStatus{PlayerState::Stopped, false, -1, -1, kStoppedTime, kStoppedTime};
    instance->drives.clear();
    // The values must be reset before the pose is computed from them. `lastAppTime` and registers
    // already set are kept, so a later Play still counts from the last Tick.
    ResetValues(instance);
    ComputePose(instance);
}

PlayerStatus GetPlayer(const Instance* instance) {
    if (!instance)
        return PlayerStatus{PlayerState::Stopped, false, -1, -1, kStoppedTime, kStoppedTime};
    return instance->player;
}

void Tick(Instance* instance, double audioTime, double appTime) {
    Record("Tick %g %g", audioTime, appTime);
    if (!instance)
        return;
    // Kept up even while nothing plays, because a later Play starts from it.
    instance->lastAppTime = appTime;
    ResetValues(instance);
    PlayerStatus& p = instance->player;
    if (p.playing) {
        // Both indexes are valid here: `playing` is true only after Play has set them, and Stop
        // clears all three together.
        const Anim& anim = instance->actor->groups[size_t(p.group)].anims[size_t(p.anim)];
        // Played at application time 10 with start 0.5, a tick at 11 without audio gives 11 - 10 +
        // 0.5 = 1.5. An audio time of 0 already counts as audio.
        p.currentTime = audioTime >= 0.0 ? audioTime : appTime - p.startTime + double(anim.start);
        for (const auto& [c, n] : instance->drives) {
            const Node& node = instance->actor->nodes[n];
            float v = EvaluateCurve(anim.curves[c], p.currentTime);
            v = v < node.minimum ? node.minimum : v > node.maximum ? node.maximum : v;
            instance->values[n] = v;
        }
    }
    ComputePose(instance);
}

// ---- Call log ----

const std::vector<std::string>& CallLog() {
    // A reference to the live log: later calls change it, so copy it to keep a snapshot.
    return g_log;
}
void ClearCallLog() {
    g_log.clear();
}
void KeepCallLog(bool keep) {
    // Entries already logged stay until ClearCallLog.
    g_keepLog = keep;
}

}  // namespace face
