// The ragdoll kit: collections read with expat and made in a scene through the runtime's own calls.
#include "platform/physics_sdk/ragdoll_kit.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nx::kit {

// A parsed material. Shapes find it by name while the XML is read and keep its index, which is why
// two materials may not share a name.
struct KitMaterial {
    std::string name;
    MaterialDesc desc;
};
struct KitShape {
    ShapeDesc desc;
    // Set while reading, so a shape can use only materials that stand earlier in the document.
    int material = -1;  // index into the materials; -1: the scene's default
};
// One body as read. The member initialisers are the values used when an attribute is absent, for
// example density 1000 when neither density nor mass is given.
struct KitActor {
    std::string name;
    std::string properties;
    // Relative to the collection; the caller's root pose is applied on top when the actor is made.
    Mat34 pose = IdentityPose();
    float density = 1000.0f;
    // Zero means unset: the mass is then worked out from density and shapes. A positive value
    // takes precedence over density.
    float mass = 0.0f;  // a total mass when set
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    std::vector<KitShape> shapes;
};
struct KitJoint {
    std::string name;
    std::string properties;
    JointDesc desc;
    // Indices into the collection's actors. A second entry of -1 means the joint has no second
    // actor, and the scene is then given null for that side.
    int actors[2] = {-1, -1};
};
// The result of a load. Shapes and joints refer to materials and actors by position, so the order
// of these vectors must not change after parsing.
struct Collection {
    std::string fileName;
    std::vector<KitMaterial> materials;
    std::vector<KitActor> actors;
    std::vector<KitJoint> joints;
};

namespace {

// Borrowed, not owned: nothing here deletes it, so whoever sets it must keep it alive or set it
// back to null.
ErrorReport* g_report = nullptr;

// Messages are dropped when no report is set; callers still learn of a failure from the return
// value.
void Tell(const std::string& message) {
    if (g_report)
        g_report->report(message.c_str());
}

// Reads exactly `count` finite numbers separated by blanks.
bool ReadNumbers(const char* text, float* out, int count) {
    // Too few and too many values both fail. For a count of 3, "1 2" fails on the third conversion
    // because no text is left, and "1 2 3 4" fails at the end because "4" remains.
    const char* p = text;
    const char* end = text + std::strlen(text);
    for (int i = 0; i < count; ++i) {
        // from_chars does not skip leading blanks itself, so without this loop the second number
        // of a list would fail.
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        auto [next, error] = std::from_chars(p, end, out[i]);
        // from_chars accepts "inf" and "nan" as valid floats, so finiteness is tested separately.
        // The range checks made later on density, mass and damping rely on this, since comparisons
        // with NaN are false.
        if (error != std::errc() || !std::isfinite(out[i]))
            return false;
        p = next;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p == end;
}

// Twelve numbers: the rotation row by row, then the translation. The value at index 5 goes to row
// 1, column 2, and values 9 to 11 become t. On failure the pose is left untouched.
bool ReadPose(const char* text, Mat34& pose) {
    float v[12];
    if (!ReadNumbers(text, v, 12))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.m[r][c] = v[r * 3 + c];
    pose.t = {v[9], v[10], v[11]};
    return true;
}

bool ReadVec(const char* text, Vec3& v) {
    float f[3];
    if (!ReadNumbers(text, f, 3))
        return false;
    v = {f[0], f[1], f[2]};
    return true;
}

// Applies the rotation part alone, without the translation, so it suits directions such as joint
// axes; points need the full transform.
Vec3 Rotate(const Mat34& pose, const Vec3& v) {
    return {pose.m[0][0] * v.x + pose.m[0][1] * v.y + pose.m[0][2] * v.z,
            pose.m[1][0] * v.x + pose.m[1][1] * v.y + pose.m[1][2] * v.z,
            pose.m[2][0] * v.x + pose.m[2][1] * v.y + pose.m[2][2] * v.z};
}

// The inverse of a rigid pose (rotation transposed).
Mat34 InversePose(const Mat34& pose) {
    // From p = R*v + t follows v = R'*p - R'*t, with R' the transpose. So with no rotation and t =
    // (1, 2, 3) the inverse has t = (-1, -2, -3). This holds only for a pure rotation; scale or
    // shear would give a wrong result.
    Mat34 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = pose.m[c][r];
    const Vec3 t = Rotate(out, pose.t);
    out.t = {-t.x, -t.y, -t.z};
    return out;
}

// Fills a collection from expat's callbacks in one pass. The depth and the actor flag decide which
// elements are allowed where, and the first error is kept and ends the parse. After a failure the
// collection may be partly filled, so the caller must discard it.
class Reader {
public:
    explicit Reader(Collection& collection) : c_(collection) {}

    // Good for one call per Reader, as depth, flags and error are not reset. The size must fit an
    // int because expat takes its length as one; LoadCollection bounds it first.
    bool Parse(const void* data, size_t size) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (!parser) {
            Tell("ragdoll collection: out of memory");
            return false;
        }
        parser_ = parser;
        // Expat calls plain functions, so the static handlers get their Reader back through this
        // pointer.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::Start, &Reader::End);
        const bool parsed =
            XML_Parse(parser, static_cast<const char*>(data), static_cast<int>(size), 1) == XML_STATUS_OK;
        // A parse stopped by Start also returns an error status. The specific reason recorded
        // earlier is kept then, instead of expat's generic abort text.
        if (!parsed && error_.empty())
            error_ = std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser));
        XML_ParserFree(parser);
        if (parsed && error_.empty() && !sawRoot_)
            error_ = "no collection";
        if (!error_.empty()) {
            Tell("ragdoll collection " + c_.fileName + ": " + error_);
            return false;
        }
        return true;
    }

private:
    static void Start(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<Reader*>(user);
        if (self->error_.empty())
            self->Element(name, attributes);
        // Counted even for a rejected element, because expat may still deliver the matching end
        // callback after a stop, and End always decrements. Element must run first, as it expects
        // the depth of the parent: 0 for the root, 1 for its children, 2 for shapes.
        ++self->depth_;
        if (!self->error_.empty())
            XML_StopParser(self->parser_, XML_FALSE);
    }
    static void End(void* user, const XML_Char*) {
        auto* self = static_cast<Reader*>(user);
        --self->depth_;
        // Back at depth 1, a child of the root has just closed. Closing a shape only returns to
        // depth 2, so the actor stays open for further shapes.
        if (self->depth_ == 1)
            self->inActor_ = false;
    }

    const char* Attribute(const XML_Char** attributes, const char* key) {
        // Expat passes names and values alternately, ended by a null name, hence the step of two.
        for (int i = 0; attributes[i]; i += 2) {
            if (std::strcmp(attributes[i], key) == 0)
                return attributes[i + 1];
        }
        return nullptr;
    }
    // An absent optional attribute succeeds and leaves the output as it was. The limit counts
    // bytes, and a text of exactly the maximum length is accepted.
    bool Name(const XML_Char** attributes, const char* key, std::string& out, bool required) {
        const char* text = Attribute(attributes, key);
        if (!text)
            return !required || Fail(std::string("missing ") + key);
        if (std::strlen(text) > kMaxCollectionName)
            return Fail(std::string(key) + " too long");
        out = text;
        return true;
    }
    bool Number(const XML_Char** attributes, const char* key, float& out) {
        const char* text = Attribute(attributes, key);
        // Absent keeps the caller's default, readable overwrites it, and anything else records the
        // error. Fail returns false, so the caller's chain of checks stops there.
        return !text || ReadNumbers(text, &out, 1) || Fail(std::string("bad ") + key);
    }
    bool Vector(const XML_Char** attributes, const char* key, Vec3& out) {
        const char* text = Attribute(attributes, key);
        return !text || ReadVec(text, out) || Fail(std::string("bad ") + key);
    }
    bool Pose(const XML_Char** attributes, Mat34& out) {
        const char* text = Attribute(attributes, "pose");
        return !text || ReadPose(text, out) || Fail("bad pose");
    }
    bool Fail(const std::string& why) {
        // The first reason wins; later ones do not replace it.
        if (error_.empty())
            error_ = why;
        return false;
    }
    // A linear search, giving -1 when nothing matches. It returns an index because the vector may
    // still reallocate as more materials are added, which would break a pointer.
    int FindMaterial(const std::string& name) const {
        for (size_t i = 0; i < c_.materials.size(); ++i)
            if (c_.materials[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    int FindActor(const std::string& name) const {
        for (size_t i = 0; i < c_.actors.size(); ++i)
            if (c_.actors[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    void Element(const char* name, const XML_Char** attributes) {
        if (depth_ == 0) {
            const char* version = Attribute(attributes, "version");
            // The version is compared as text, so "1.0" is refused as well as "2".
            if (std::strcmp(name, "zxragdoll") != 0 || !version || std::strcmp(version, "1") != 0) {
                Fail("not a collection of this client (root <zxragdoll version=\"1\">)");
                return;
            }
            sawRoot_ = true;
        } else if (depth_ == 1 && std::strcmp(name, "material") == 0) {
            if (c_.materials.size() >= kMaxCollectionMaterials) {
                Fail("too many materials");
                return;
            }
            KitMaterial material;
            if (!Name(attributes, "name", material.name, true) ||
                !Number(attributes, "dynamicFriction", material.desc.dynamicFriction) ||
                !Number(attributes, "staticFriction", material.desc.staticFriction) ||
                !Number(attributes, "restitution", material.desc.restitution))
                return;
            // A second material of the same name could not be reached by name lookup, which stops
            // at the first match.
            if (FindMaterial(material.name) >= 0) {
                Fail("material " + material.name + " twice");
                return;
            }
            c_.materials.push_back(std::move(material));
        } else if (depth_ == 1 && std::strcmp(name, "actor") == 0) {
            if (c_.actors.size() >= kMaxCollectionActors) {
                Fail("too many actors");
                return;
            }
            KitActor actor;
            if (!Name(attributes, "name", actor.name, true) ||
                !Name(attributes, "properties", actor.properties, false) || !Pose(attributes, actor.pose) ||
                !Number(attributes, "density", actor.density) || !Number(attributes, "mass", actor.mass) ||
                !Number(attributes, "linearDamping", actor.linearDamping) ||
                !Number(attributes, "angularDamping", actor.angularDamping))
                return;
            // Zero is allowed for mass, where it means unset, but not for density, which is the
            // fallback the mass is then computed from.
            if (actor.density <= 0.0f || actor.mass < 0.0f || actor.linearDamping < 0.0f ||
                actor.angularDamping < 0.0f) {
                Fail("actor " + actor.name + ": density must be positive, mass and damping not negative");
                return;
            }
            if (FindActor(actor.name) >= 0) {
                Fail("actor " + actor.name + " twice");
                return;
            }
            c_.actors.push_back(std::move(actor));
            // Set only once the actor is stored, since the shape branch adds to the last actor in
            // the vector.
            inActor_ = true;
        } else if (depth_ == 2 && inActor_ && std::strcmp(name, "shape") == 0) {
            KitActor& actor = c_.actors.back();
            if (actor.shapes.size() >= kMaxActorShapes) {
                Fail("actor " + actor.name + ": too many shapes");
                return;
            }
            KitShape shape;
            const char* type = Attribute(attributes, "type");
            if (!type) {
                Fail("shape without type");
                return;
            }
            if (std::strcmp(type, "box") == 0)
                shape.desc.type = kShapeBox;
            else if (std::strcmp(type, "sphere") == 0)
                shape.desc.type = kShapeSphere;
            else if (std::strcmp(type, "capsule") == 0)
                shape.desc.type = kShapeCapsule;
            else {
                Fail(std::string("unknown shape type ") + type);
                return;
            }
            std::string material;
            if (!Pose(attributes, shape.desc.localPose) || !Vector(attributes, "dimensions", shape.desc.dimensions) ||
                !Number(attributes, "radius", shape.desc.radius) || !Number(attributes, "height", shape.desc.height) ||
                !Name(attributes, "material", material, false))
                return;
            // A missing or empty material name leaves the index at -1. A name that is given must
            // already be known, so a misspelling fails the load rather than falling back to the
            // default.
            if (!material.empty() && (shape.material = FindMaterial(material)) < 0) {
                Fail("unknown material " + material);
                return;
            }
            actor.shapes.push_back(shape);
        } else if (depth_ == 1 && std::strcmp(name, "joint") == 0) {
            if (c_.joints.size() >= kMaxCollectionJoints) {
                Fail("too many joints");
                return;
            }
            KitJoint joint;
            const char* type = Attribute(attributes, "type");
            if (!type) {
                Fail("joint without type");
                return;
            }
            if (std::strcmp(type, "spherical") == 0)
                joint.desc.type = kJointSpherical;
            else if (std::strcmp(type, "revolute") == 0)
                joint.desc.type = kJointRevolute;
            else if (std::strcmp(type, "d6") == 0)
                joint.desc.type = kJointD6;
            else {
                Fail(std::string("unknown joint type ") + type);
                return;
            }
            std::string names[2];
            if (!Name(attributes, "name", joint.name, false) ||
                !Name(attributes, "properties", joint.properties, false) ||
                !Name(attributes, "actor0", names[0], true) || !Name(attributes, "actor1", names[1], false) ||
                !Vector(attributes, "anchor", joint.desc.anchor) || !Vector(attributes, "axis", joint.desc.axis) ||
                !Vector(attributes, "normal", joint.desc.normal) ||
                !Number(attributes, "twistLow", joint.desc.twistLow) ||
                !Number(attributes, "twistHigh", joint.desc.twistHigh) ||
                !Number(attributes, "swing1", joint.desc.swing1) || !Number(attributes, "swing2", joint.desc.swing2))
                return;
            for (int side = 0; side < 2; ++side) {
                // An omitted actor1 leaves its index at -1, which later becomes a null second
                // actor.
                if (names[side].empty())
                    continue;
                // Actors must come before the joints that name them, because the lookup sees just
                // those read so far.
                if ((joint.actors[side] = FindActor(names[side])) < 0) {
                    Fail("joint names unknown actor " + names[side]);
                    return;
                }
            }
            c_.joints.push_back(std::move(joint));
        } else {
            Fail(std::string("unexpected element <") + name + ">");
        }
    }

    Collection& c_;
    XML_Parser parser_ = nullptr;
    std::string error_;
    int depth_ = 0;
    bool sawRoot_ = false;
    bool inActor_ = false;
};

}  // namespace

void SetErrorReport(ErrorReport* report) {
    g_report = report;
}

ErrorReport* GetErrorReport() {
    return g_report;
}

// Returns a collection the caller owns and must hand to ReleaseCollection, or null after telling
// the report why. A null file name becomes an empty one, used in messages.
Collection* LoadCollection(const char* fileName, const void* data, size_t size) {
    auto collection = std::make_unique<Collection>();
    collection->fileName = fileName ? fileName : "";
    if (!data || size == 0 || size > kMaxCollectionBytes) {
        Tell("ragdoll collection " + collection->fileName + ": empty or larger than the kit takes");
        return nullptr;
    }
    // If parsing fails, the unique_ptr frees the half-filled collection on return.
    Reader reader(*collection);
    if (!reader.Parse(data, size))
        return nullptr;
    return collection.release();
}

// Makes materials, then actors, then joints, as each step needs the results of the one before. A
// failed item is skipped and the rest still made, so false can mean a partial ragdoll; objects
// already made are not removed here.
bool InstantiateCollection(Collection* collection, PhysicsSDK* sdk, UserNotify* notify, Scene* scene,
                           const Mat34& rootPose) {
    (void)sdk;
    if (!collection || !scene)
        return false;
    UserNotify fallback;
    // A null receiver is replaced by a plain UserNotify, so the calls below need no null checks.
    if (!notify)
        notify = &fallback;
    bool whole = true;
    // Maps a material's position in the collection to its index in the scene. An entry stays 0
    // when the material could not be made.
    std::vector<uint16_t> materialIndex(collection->materials.size(), 0);
    for (size_t i = 0; i < collection->materials.size(); ++i) {
        KitMaterial& material = collection->materials[i];
        // A copy is handed out, so the collection keeps its loaded values for another
        // instantiation.
        MaterialDesc desc = material.desc;
        uint16_t index = 0;
        // When the receiver returns false, nothing is created and the index it left is used, which
        // lets it share an existing material.
        if (!notify->materialPending(desc, index, material.name.c_str())) {
            materialIndex[i] = index;
            continue;
        }
        Material* made = scene->createMaterial(desc);
        if (!made) {
            whole = false;
            continue;
        }
        materialIndex[i] = made->getMaterialIndex();
        notify->materialCreated(made, material.name.c_str());
    }
    // Runs parallel to the collection's actors, with null for one that was not made, so the joint
    // indices work on it directly.
    std::vector<Actor*> actors(collection->actors.size(), nullptr);
    for (size_t i = 0; i < collection->actors.size(); ++i) {
        KitActor& kit = collection->actors[i];
        ActorDesc desc;
        desc.globalPose = MultiplyPose(rootPose, kit.pose);
        for (const KitShape& shape : kit.shapes) {
            desc.shapes.push_back(shape.desc);
            // Without a material the descriptor keeps its own default index.
            if (shape.material >= 0)
                desc.shapes.back().materialIndex = materialIndex[shape.material];
        }
        BodyDesc body;
        body.linearDamping = kit.linearDamping;
        body.angularDamping = kit.angularDamping;
        // Points at a local, which is enough because createActor is called within the same
        // iteration.
        desc.body = &body;
        desc.name = kit.name.c_str();
        // An actor without shapes is not sent to the scene; it counts as a failure.
        Actor* actor = desc.shapes.empty() ? nullptr : scene->createActor(desc);
        if (!actor) {
            whole = false;
            continue;
        }
        // Exactly one of the two arguments is non-zero: a mass of 12 passes (0, 12), while an
        // unset mass with the default density passes (1000, 0).
        actor->updateMassFromShapes(kit.mass > 0.0f ? 0.0f : kit.density, kit.mass);
        actors[i] = actor;
        notify->actorCreated(actor, kit.properties.c_str());
    }
    for (KitJoint& kit : collection->joints) {
        JointDesc desc = kit.desc;
        desc.actors[0] = actors[kit.actors[0]];
        desc.actors[1] = kit.actors[1] >= 0 ? actors[kit.actors[1]] : nullptr;
        // A null second actor is fine if the joint names none, but not if the named one failed to
        // be made. Attaching the joint anyway would tie the body to something else.
        if (!desc.actors[0] || (kit.actors[1] >= 0 && !desc.actors[1])) {
            whole = false;
            continue;
        }
        // The joint keeps its place on its first actor, wherever the receiver put that actor.
        const Mat34 toMade =
            MultiplyPose(desc.actors[0]->getGlobalPose(), InversePose(collection->actors[kit.actors[0]].pose));
        desc.anchor = TransformPoint(toMade, kit.desc.anchor);
        // Axis and normal are directions, so they take the rotation but not the shift.
        desc.axis = Rotate(toMade, kit.desc.axis);
        desc.normal = Rotate(toMade, kit.desc.normal);
        desc.name = kit.name.empty() ? nullptr : kit.name.c_str();
        Joint* joint = scene->createJoint(desc);
        if (!joint) {
            whole = false;
            continue;
        }
        notify->jointCreated(joint, kit.properties.c_str());
    }
    return whole;
}

// Frees the parsed data alone; objects made in a scene are not touched. Null is allowed, as delete
// ignores it.
void ReleaseCollection(Collection* collection) {
    delete collection;
}

size_t CollectionActorCount(const Collection* collection) {
    return collection ? collection->actors.size() : 0;
}

// The text belongs to the collection and is valid until that is released. Null is returned for a
// null collection or an index past the end.
const char* CollectionActorName(const Collection* collection, size_t index) {
    return collection && index < collection->actors.size() ? collection->actors[index].name.c_str() : nullptr;
}

}  // namespace nx::kit
