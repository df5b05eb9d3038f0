// Writer of "ZXFA" facial-animation actor archives for tests.
#include "tools/face_actor_writer.h"

#include "platform/os/byte_order.h"

namespace faceactor {

namespace {

// Flattens an Actor into one archive string, and builds a sample actor to write. WriteActor walks
// bones, nodes and groups in that order while Out appends each field to bytes, so the order of the
// calls is the file layout. Lists go out as a 32-bit count and then their elements, fixed-size
// arrays go out bare, and strings carry a 16-bit length and no closing zero. SpeakingHead only
// fills the structs.
struct Out {
    std::string bytes;
    void U32(uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        bytes.append(reinterpret_cast<char*>(b), 4);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) {
        uint8_t b[4];
        os::StoreLEFloat(b, v);
        bytes.append(reinterpret_cast<char*>(b), 4);
    }
    void Floats(const float* v, int n) {
        for (int i = 0; i < n; ++i)
            F32(v[i]);
    }
    void String(const std::string& s) {
        uint8_t b[2];
        os::StoreLE16(b, uint16_t(s.size()));
        bytes.append(reinterpret_cast<char*>(b), 2);
        bytes += s;
    }
};

}  // namespace

std::string WriteActor(const Actor& actor, uint32_t version) {
    Out o;
    o.bytes = "ZXFA";
    // The version changes this field alone; the layout that follows is the same for whatever
    // number is passed.
    o.U32(version);
    o.I32(int32_t(actor.bones.size()));
    for (const Bone& b : actor.bones) {
        o.String(b.name);
        o.Floats(b.position, 3);
        o.Floats(b.rotation, 4);
        o.Floats(b.scale, 3);
    }
    o.I32(int32_t(actor.nodes.size()));
    for (const Node& n : actor.nodes) {
        o.String(n.name);
        o.String(n.className);
        o.F32(n.value);
        o.F32(n.minimum);
        o.F32(n.maximum);
        o.I32(int32_t(n.poses.size()));
        for (const Pose& p : n.poses) {
            o.I32(p.bone);
            o.Floats(p.offset, 3);
            o.Floats(p.rotation, 4);
            o.F32(p.scale);
        }
    }
    o.I32(int32_t(actor.groups.size()));
    for (const Group& g : actor.groups) {
        o.String(g.name);
        o.I32(int32_t(g.anims.size()));
        for (const Anim& a : g.anims) {
            o.String(a.name);
            o.F32(a.start);
            o.F32(a.end);
            o.I32(int32_t(a.curves.size()));
            for (const Curve& c : a.curves) {
                o.String(c.name);
                o.I32(int32_t(c.keys.size()));
                for (const auto& [time, value] : c.keys) {
                    o.F32(time);
                    o.F32(value);
                }
            }
        }
    }
    return o.bytes;
}

Actor SpeakingHead() {
    Actor a;
    // Only the name is given, so the bone keeps the struct's defaults: zero position, identity
    // rotation and scale 1.
    a.bones = {{"bn_jaw"}};
    // The jaw turns a quarter turn down about x when fully open.
    const float half = 0.70710678f;
    // A rotation quaternion holds the cosine and sine of half the angle, so w = x = 0.70710678
    // means 2 * 45 = 90 degrees about x. The pose's leading 0 is the index of "bn_jaw" in a.bones;
    // a bone inserted before it would shift that index.
    a.nodes.push_back({"Jaw", "FxFaceGraphNode", 0, 0, 1, {Pose{0, {0, 0, 0}, {half, half, 0, 0}, 1}}});
    // The turn and bend reach 35 and 28 degrees.
    a.nodes.push_back({"Head_Twist", "FxFaceGraphNode", 0, -35, 35, {}});
    a.nodes.push_back({"Head_Bend", "FxFaceGraphNode", 0, -28, 28, {}});
    for (const char* name : {"Head Left and Right", "Head Up And Down"})
        a.nodes.push_back({name, "FxFaceGraphNode", 0, -1, 1, {}});
    for (const char* name : {"Blink_Left", "Blink_Right", "Neutral", "Angry", "Happy", "Sad", "Disgust", "Fear",
                             "Surprise", "Suspicious"})
        a.nodes.push_back({name, "FxFaceGraphNode", 0, 0, 1, {}});
    // kSpeakingHeadOpenAt, 0.2 s, lies between the "Jaw" keys at 0.1 s and 0.5 s, both 1; keep it
    // between them when changing the times.
    const Anim hello{"hello",
                     0,
                     1.2f,
                     // Open for 0.4 s, then nearly shut for 0.4 s: a client at a few frames a second still draws
                     // a frame of each.
                     {{"Jaw", {{0, 0}, {0.1f, 1}, {0.5f, 1}, {0.6f, 0.1f}, {1.0f, 0.1f}, {1.2f, 0}}},
                      {"*wave", {{0.5f, 1}}}}};
    a.groups = {{"npc", {hello}}, {"Default", {hello}}};
    return a;
}

}  // namespace faceactor
