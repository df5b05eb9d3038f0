// Test-support writer of the facial-animation runtime's "ZXFA" version 1 actor archives (platform/face/face.h
// describes the format). bytes() is the file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace faceactor {

struct Bone {
    std::string name;
    float position[3] = {0, 0, 0};
    float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
    float scale[3] = {1, 1, 1};
};

struct Pose {
    int32_t bone = 0;
    float offset[3] = {0, 0, 0};
    float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
    float scale = 1;
};

struct Node {
    std::string name;
    std::string className = "FxFaceGraphNode";
    float value = 0, minimum = 0, maximum = 1;
    std::vector<Pose> poses;
};

struct Curve {
    std::string name;
    std::vector<std::pair<float, float>> keys;  // time, value
};

struct Anim {
    std::string name;
    float start = 0, end = 0;
    std::vector<Curve> curves;
};

struct Group {
    std::string name;
    std::vector<Anim> anims;
};

struct Actor {
    std::vector<Bone> bones;
    std::vector<Node> nodes;
    std::vector<Group> groups;
};

// The archive bytes of the actor (magic, version 1, bones, nodes, groups).
std::string WriteActor(const Actor& actor, uint32_t version = 1);

// A speaking head for the player skeletons' speech actors: the facial controls a character's face drives (head turn
// and bend, the head-turn inputs, both eyelids, the eight moods, and "Jaw", which opens the jaw bone "bn_jaw") and
// the speech animation "hello" in the groups "npc" and "Default", 1.2 s long, whose "Jaw" curve opens and closes
// the jaw three times (open 1.0 at 0.2 s, 0.1 at 0.4 s). Its event "wave" at 0.5 s names an emote.
Actor SpeakingHead();
inline constexpr float kSpeakingHeadOpenAt = 0.2f;

}  // namespace faceactor
