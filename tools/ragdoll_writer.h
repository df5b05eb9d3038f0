// Test-support writer of ragdoll collections in this client's XML layout, and a 15-bone body (its bones, a
// collection with one body per bone and a joint at each bone's head) for ragdoll tests, fuzz seeds and the bench.
#pragma once

#include <string>
#include <vector>

namespace ragdollwriter {

struct Material {
    std::string name;
    float dynamicFriction = 0.5f;
    float staticFriction = 0.6f;
    float restitution = 0.1f;
};

struct Shape {
    std::string type = "capsule";                           // box, sphere or capsule
    float pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // rotation rows, then translation (metres)
    float dimensions[3] = {0.1f, 0.1f, 0.1f};
    float radius = 0.05f;
    float height = 0.2f;
    std::string material;
};

struct Actor {
    std::string name;
    float pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float density = 1000.0f;
    // Damped as ragdolls usually are, so that a body at rest stops quivering and sleeps.
    float linearDamping = 0.05f;
    float angularDamping = 0.85f;
    std::vector<Shape> shapes;
};

struct Joint {
    std::string type = "spherical";  // spherical, revolute or d6
    std::string name;
    std::string actor0;
    std::string actor1;  // empty: held to the scene
    float anchor[3] = {0, 0, 0};
    float axis[3] = {0, 0, 1};
    float normal[3] = {1, 0, 0};
    float twistLow = -0.4f;
    float twistHigh = 0.4f;
    float swing1 = 0.7f;
    float swing2 = 0.7f;
};

struct Collection {
    std::vector<Material> materials;
    std::vector<Actor> actors;
    std::vector<Joint> joints;
};

std::string Write(const Collection& collection);

// One bone of the 15-bone body standing at the origin, z up: its head (where it joins its parent) and tail, in
// metres; the parent (the body its joint holds it to) is empty for the pelvis. In a model of the body, as in the
// usual rigs, pelvis and spine both hang from a root node "bip01" (nodeParent), the rest from their parent.
struct Bone {
    const char* name;
    const char* parent;
    const char* nodeParent;
    float head[3];
    float tail[3];
};
const std::vector<Bone>& Skeleton15();
// One capsule body per bone from head to tail (pose translation at the head, axis along the bone; the pelvis a box
// across the hips), a joint at each bone's head to its parent (hinges at the knees, six-degree ankles, spherical
// elsewhere); all in material "flesh", damped.
Collection Skeleton15Collection();

}  // namespace ragdollwriter
