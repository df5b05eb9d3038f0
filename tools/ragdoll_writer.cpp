// Ragdoll collections written as XML text, and the 15-bone body.
#include "tools/ragdoll_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ragdollwriter {
namespace {

// Joins the values with single spaces and no leading one, so the result can stand directly as an
// attribute's text. Nine significant digits are enough for a float to read back as the same value.
std::string Numbers(const float* values, int count) {
    std::string out;
    char buffer[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%.9g", i ? " " : "", static_cast<double>(values[i]));
        out += buffer;
    }
    return out;
}

std::string One(float value) {
    return Numbers(&value, 1);
}

// A rotation whose third column (the local z axis) is the unit direction d.
void RotationAlong(const float d[3], float pose[12]) {
    // Any vector not along d gives the first column.
    float a[3] = {1, 0, 0};
    // The cross product below shrinks to nothing when a and d are parallel, so a direction close
    // to the x axis is crossed with y instead.
    if (std::fabs(d[0]) > 0.9f)
        a[0] = 0, a[1] = 1;
    float x[3] = {a[1] * d[2] - a[2] * d[1], a[2] * d[0] - a[0] * d[2], a[0] * d[1] - a[1] * d[0]};
    // Cannot be zero for a unit d: with x as helper the length is at least sqrt(1 - 0.81), about
    // 0.44, and with y at least 0.9.
    const float lx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (float& v : x)
        v /= lx;
    // d cross x is already of unit length, as both are unit and perpendicular, and this order
    // keeps the frame right-handed. For d = (0, 0, -1), x is (0, 1, 0) and y is (1, 0, 0).
    const float y[3] = {d[1] * x[2] - d[2] * x[1], d[2] * x[0] - d[0] * x[2], d[0] * x[1] - d[1] * x[0]};
    // Fills only the nine rotation values; the translation in pose[9] to pose[11] stays the
    // caller's.
    for (int r = 0; r < 3; ++r) {
        pose[r * 3 + 0] = x[r];
        pose[r * 3 + 1] = y[r];
        pose[r * 3 + 2] = d[r];
    }
}

}  // namespace

// Builds the whole text in memory, materials first, then actors with their shapes nested inside,
// then joints, which refer to actors by name. Optional names that are empty are left out as
// attributes rather than written empty.
std::string Write(const Collection& collection) {
    std::string out = "<?xml version=\"1.0\"?>\n<zxragdoll version=\"1\">\n";
    for (const Material& m : collection.materials)
        out += "  <material name=\"" + m.name + "\" dynamicFriction=\"" + One(m.dynamicFriction) +
               "\" staticFriction=\"" + One(m.staticFriction) + "\" restitution=\"" + One(m.restitution) + "\"/>\n";
    for (const Actor& a : collection.actors) {
        out += "  <actor name=\"" + a.name + "\" density=\"" + One(a.density) + "\" linearDamping=\"" +
               One(a.linearDamping) + "\" angularDamping=\"" + One(a.angularDamping) + "\" pose=\"" +
               Numbers(a.pose, 12) + "\">\n";
        for (const Shape& s : a.shapes) {
            out += "    <shape type=\"" + s.type + "\" pose=\"" + Numbers(s.pose, 12) + "\" dimensions=\"" +
                   Numbers(s.dimensions, 3) + "\" radius=\"" + One(s.radius) + "\" height=\"" + One(s.height) + "\"";
            if (!s.material.empty())
                out += " material=\"" + s.material + "\"";
            out += "/>\n";
        }
        out += "  </actor>\n";
    }
    for (const Joint& j : collection.joints) {
        out += "  <joint type=\"" + j.type + "\"";
        if (!j.name.empty())
            out += " name=\"" + j.name + "\"";
        out += " actor0=\"" + j.actor0 + "\"";
        if (!j.actor1.empty())
            out += " actor1=\"" + j.actor1 + "\"";
        out += " anchor=\"" + Numbers(j.anchor, 3) + "\" axis=\"" + Numbers(j.axis, 3) + "\" normal=\"" +
               Numbers(j.normal, 3) + "\" twistLow=\"" + One(j.twistLow) + "\" twistHigh=\"" + One(j.twistHigh) +
               "\" swing1=\"" + One(j.swing1) + "\" swing2=\"" + One(j.swing2) + "\"/>\n";
    }
    out += "</zxragdoll>\n";
    return out;
}

// The table is built on the first call and the reference stays valid afterwards. Parents stand
// before their children, an order the collection's actors and joints inherit.
const std::vector<Bone>& Skeleton15() {
    static const std::vector<Bone> bones = {
        {"bip01_pelvis", "", "bip01", {0, 0, 1.00f}, {0, 0, 1.10f}},
        {"bip01_spine", "bip01_pelvis", "bip01", {0, 0, 1.10f}, {0, 0, 1.30f}},
        {"bip01_spine2", "bip01_spine", "bip01_spine", {0, 0, 1.30f}, {0, 0, 1.48f}},
        {"bip01_neck", "bip01_spine2", "bip01_spine2", {0, 0, 1.48f}, {0, 0, 1.56f}},
        {"bip01_head", "bip01_neck", "bip01_neck", {0, 0, 1.56f}, {0, 0, 1.76f}},
        {"bip01_l_upperarm", "bip01_spine2", "bip01_spine2", {0.20f, 0, 1.45f}, {0.20f, 0, 1.17f}},
        {"bip01_l_forearm", "bip01_l_upperarm", "bip01_l_upperarm", {0.20f, 0, 1.17f}, {0.20f, 0, 0.92f}},
        {"bip01_r_upperarm", "bip01_spine2", "bip01_spine2", {-0.20f, 0, 1.45f}, {-0.20f, 0, 1.17f}},
        {"bip01_r_forearm", "bip01_r_upperarm", "bip01_r_upperarm", {-0.20f, 0, 1.17f}, {-0.20f, 0, 0.92f}},
        {"bip01_l_thigh", "bip01_pelvis", "bip01_pelvis", {0.10f, 0, 0.98f}, {0.10f, 0, 0.55f}},
        {"bip01_l_calf", "bip01_l_thigh", "bip01_l_thigh", {0.10f, 0, 0.55f}, {0.10f, 0, 0.12f}},
        {"bip01_l_foot", "bip01_l_calf", "bip01_l_calf", {0.10f, 0, 0.12f}, {0.10f, 0.12f, 0.05f}},
        {"bip01_r_thigh", "bip01_pelvis", "bip01_pelvis", {-0.10f, 0, 0.98f}, {-0.10f, 0, 0.55f}},
        {"bip01_r_calf", "bip01_r_thigh", "bip01_r_thigh", {-0.10f, 0, 0.55f}, {-0.10f, 0, 0.12f}},
        {"bip01_r_foot", "bip01_r_calf", "bip01_r_calf", {-0.10f, 0, 0.12f}, {-0.10f, 0.12f, 0.05f}},
    };
    return bones;
}

Collection Skeleton15Collection() {
    Collection c;
    c.materials.push_back({"flesh", 0.6f, 0.7f, 0.05f});
    for (const Bone& bone : Skeleton15()) {
        Actor actor;
        actor.name = bone.name;
        // The body's frame: identity rotation at the bone's head (as the model's bone nodes stand).
        actor.pose[9] = bone.head[0], actor.pose[10] = bone.head[1], actor.pose[11] = bone.head[2];
        // Becomes the unit direction from head to tail, so a bone added to the table needs a tail
        // apart from its head, or the division below is by zero.
        float d[3] = {bone.tail[0] - bone.head[0], bone.tail[1] - bone.head[1], bone.tail[2] - bone.head[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& v : d)
            v /= length;
        Shape shape;
        shape.material = "flesh";
        shape.radius = 0.05f;
        // The height leaves out the two round ends, so that the whole capsule spans the bone: a
        // thigh of 0.43 gets 0.33. The neck, 0.08 long, would come out at -0.02 and is held at
        // 0.01.
        shape.height = std::max(0.01f, length - 2 * shape.radius);
        RotationAlong(d, shape.pose);
        // Shape poses are relative to the actor, whose origin is the bone's head, so the centre
        // lies half the bone away: (0, 0, -0.215) for a thigh.
        for (int i = 0; i < 3; ++i)
            shape.pose[9 + i] = d[i] * length * 0.5f;
        // Compared as a string because the table holds plain character pointers.
        if (std::string(bone.name) == "bip01_pelvis") {
            // The hips: a box as wide as the legs apart, the heaviest body (a light hub between the spine and two
            // legs makes the joints fight).
            shape = Shape();
            shape.type = "box";
            // The fresh Shape has dropped the capsule's rotation, offset and material, so the
            // material is named again.
            shape.material = "flesh";
            shape.dimensions[0] = 0.16f, shape.dimensions[1] = 0.08f, shape.dimensions[2] = 0.06f;
            shape.pose[11] = 0.04f;
        }
        actor.shapes.push_back(shape);
        c.actors.push_back(actor);
        // The pelvis has no parent and so no joint, which leaves 14 joints for 15 actors.
        if (*bone.parent) {
            Joint joint;
            joint.actor0 = bone.name;
            joint.actor1 = bone.parent;
            // Unlike the shape's pose, the anchor is in the standing body's coordinates, not
            // relative to either actor.
            for (int i = 0; i < 3; ++i)
                joint.anchor[i] = bone.head[i];
            const std::string name = bone.name;
            // Both calves and both feet match here; the other ten joints are spherical and keep
            // the Joint defaults for axes and limits.
            joint.type = name.find("calf") != std::string::npos   ? "revolute"
                         : name.find("foot") != std::string::npos ? "d6"
                                                                  : "spherical";
            if (joint.type == "d6") {
                // Ankles: a little play every way.
                joint.twistLow = -0.1f;
                joint.twistHigh = 0.1f;
                joint.swing1 = joint.swing2 = 0.3f;
            }
            if (joint.type == "revolute") {
                // Knees bend one way about x.
                joint.axis[0] = 1, joint.axis[1] = 0, joint.axis[2] = 0;
                // The default normal is the x axis, which the hinge axis has just taken, so the
                // normal moves to z to stay perpendicular.
                joint.normal[0] = 0, joint.normal[1] = 0, joint.normal[2] = 1;
                joint.twistLow = -2.0f;
                joint.twistHigh = 0.0f;
            }
            c.joints.push_back(joint);
        }
    }
    return c;
}

}  // namespace ragdollwriter
