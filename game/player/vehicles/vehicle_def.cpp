// Vehicle descriptions: defaults, checked setters, the ".pxv" reader (versions 4 to 9) and writer (9), binding to the
// model's nodes and the suspension animations beside the file.
#include "game/player/vehicles/vehicle_def.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "models/anim/v3d_anim.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_vehicle.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"

namespace {

// Names in the file are read whole up to this size and then cut to the record's 259 characters; a longer one
// refuses the file.
constexpr uint32_t kLongestFileName = 4096;
// Ordered by wheel index; BindToModel falls back on these for wheels the description leaves
// unnamed.
const char* const kWheelNodeNames[VehicleDef::kWheels] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
// In the same wheel order, since LoadSuspensionAnimations stores each result under its index.
const char* const kSuspensionFiles[VehicleDef::kWheels] = {"susp_fl.v3b", "susp_fr.v3b", "susp_rl.v3b", "susp_rr.v3b"};

// Little-endian fields over a physics stream; the first failure sticks.
class FieldReader {
public:
    // The stream is borrowed: Load creates it and deletes it after Read.
    explicit FieldReader(IPhysicsFileStream* stream) : stream_(stream) {}
    bool ok() const { return ok_; }
    // Lets Read refuse a value that was read correctly but is out of range; every later field then
    // comes back as 0 or empty without touching the stream.
    void Fail() { ok_ = false; }
    int32_t Int() {
        uint8_t b[4] = {};
        if (ok_ && !stream_->Read(b, 4))
            ok_ = false;
        // Put together byte by byte, so the host's byte order does not matter: E8 03 00 00 is
        // 1000.
        return ok_ ? int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24) : 0;
    }
    float Float() {
        const uint32_t bits = uint32_t(Int());
        float value;
        std::memcpy(&value, &bits, 4);
        // Infinities and NaN refuse the whole file here, which keeps them out of the tables and
        // engine figures.
        if (!std::isfinite(value))
            ok_ = false;
        return ok_ ? value : 0.0f;
    }
    void Floats(float* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = Float();
    }
    std::string String() {
        if (!ok_)
            return {};
        std::vector<char> buffer(kLongestFileName);
        if (!stream_->ReadString(buffer.data(), kLongestFileName)) {
            ok_ = false;
            return {};
        }
        return VehicleDef::Cut(buffer.data());
    }
    // A table's count (0 to 8), then its x values and its y values; a table refused leaves the record's as it was.
    void Table(VehicleTable* table) {
        // The count is checked before it is used as a length, because x and y hold only eight
        // entries.
        const int32_t count = Int();
        if (count < 0 || count > VehicleTable::kMaxPoints)
            ok_ = false;
        if (!ok_)
            return;
        VehicleTable read;
        read.count = count;
        Floats(read.x, count);
        Floats(read.y, count);
        if (ok_)
            *table = read;
    }

private:
    IPhysicsFileStream* stream_;
    bool ok_ = true;
};

// The counterpart of FieldReader. Each write is attempted even after a failure, as the call stands
// before the && ok_, but one failure keeps ok() false for good.
class FieldWriter {
public:
    explicit FieldWriter(IPhysicsFileStream* stream) : stream_(stream) {}
    bool ok() const { return ok_; }
    void Int(int32_t value) {
        const uint32_t v = uint32_t(value);
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        ok_ = stream_->Write(b, 4) && ok_;
    }
    void Float(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Int(int32_t(bits));
    }
    void Floats(const float* values, int count) {
        for (int i = 0; i < count; ++i)
            Float(values[i]);
    }
    void String(const std::string& text) { ok_ = stream_->WriteString(text.c_str()) && ok_; }
    void Table(const VehicleTable& table) {
        Int(table.count);
        Floats(table.x, table.count);
        Floats(table.y, table.count);
    }

private:
    IPhysicsFileStream* stream_;
    bool ok_ = true;
};

// The node's index in the model's node list: nodes flagged 0x20 are counted but never match; -1 when none does.
int32_t NodeIndex(V3DMODEL* model, const char* name) {
    // An empty name matches nothing, so an unnamed body or wheel gives -1. Flagged nodes still
    // take up a number, which keeps the result valid as an index for V3D_GetNodeAt.
    if (!model || !name || !*name)
        return -1;
    const int count = V3D_GetNodeCount(model);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(model, i);
        if (node && !(node->flags & 0x20) && std::strcmp(node->name, name) == 0)
            return i;
    }
    return -1;
}

// Where the node stands in the model (its placement as the file gives it).
void Translation(const V3DNODE* node, float out[3]) {
    // Elements 3, 7 and 11 are the translation column of the row-major matrix. A null node gives
    // the zero point, so a model without roots needs no special case.
    out[0] = node ? node->baseMatrix.m[3] : 0.0f;
    out[1] = node ? node->baseMatrix.m[7] : 0.0f;
    out[2] = node ? node->baseMatrix.m[11] : 0.0f;
}

V3DNODE* FirstRoot(V3DMODEL* model) {
    return model && V3D_GetRootCount(model) > 0 ? V3D_GetRootAt(model, 0) : nullptr;
}

}  // namespace

// With the default torque curve, 2000 lies halfway between (1000, 230) and (3000, 250) and gives
// 240.
float VehicleTable::Value(float v) const {
    if (count <= 0)
        return 0.0f;
    // count is a public field, so it is limited again before it indexes the arrays.
    const int n = count > kMaxPoints ? kMaxPoints : count;
    if (v < x[0])
        return y[0];
    if (v >= x[n - 1])
        return y[n - 1];
    for (int i = 1; i < n; ++i) {
        if (v < x[i]) {
            const float span = x[i] - x[i - 1];
            // Two points at the same x: the later one holds from there on.
            return span > 0.0f ? y[i - 1] + (y[i] - y[i - 1]) * (v - x[i - 1]) / span : y[i];
        }
    }
    // Reached only when NaN is involved, since every comparison above is then false.
    return y[n - 1];
}

// Points past the eighth are dropped. The points are not sorted, so the caller must pass them with
// x ascending for Value to work.
void VehicleTable::Set(std::initializer_list<std::pair<float, float>> points) {
    count = 0;
    for (const auto& p : points) {
        if (count == kMaxPoints)
            break;
        x[count] = p.first;
        y[count] = p.second;
        ++count;
    }
}

// These tables and the member initialisers are the values that remain when an older file lacks a
// field. The torque falls to 0 at 6000, the default top engine speed.
VehicleDef::VehicleDef() : physics_(std::make_unique<PhysicsVehicleImpl>()) {
    torqueCurve_.Set({{0, 0}, {1000, 230}, {3000, 250}, {4000, 260}, {6000, 0}});
    steerSensitivity_.Set({{0, 1.0f}, {4.8f, 1.0f}, {34, 0.13f}, {200, 0.05f}});
    steerReturn_.Set({{0, 0}, {200, 0.63f}});
}

VehicleDef::~VehicleDef() {
    // The animations are raw pointers owned here, while the physics description frees itself. The
    // bound model is not freed, as it belongs to whoever passed it to BindToModel.
    FreeAnimations();
}

std::string VehicleDef::Cut(const char* text) {
    if (!text)
        return {};
    // strnlen looks at no more than 259 characters, so a longer text is cut rather than refused.
    return std::string(text, strnlen(text, kMaxName));
}

void VehicleDef::SetGearCount(int32_t count) {
    // A count out of range leaves the old one. Raising it uncovers whatever ratio is stored there:
    // going from the default 4 to 5 makes gear 4 readable with a ratio of 0.
    if (count >= 0 && count <= kMaxGears - 1)
        gearCount_ = count;
}

// Gears count from 0, so with four gears the valid ones are 0 to 3. Ratios stored beyond the count
// stay hidden.
float VehicleDef::GetGearRatio(int32_t gear) const {
    return gear >= 0 && gear < gearCount_ ? gearRatios_[gear] : 0.0f;
}

void VehicleDef::SetGearRatio(int32_t gear, float ratio) {
    if (gear >= 0 && gear < gearCount_)
        gearRatios_[gear] = ratio;
}

void VehicleDef::SetKickStrength(float value) {
    if (value >= 0.0f)
        kickStrength_ = value;
}

void VehicleDef::SetKickOffset(float value) {
    if (value != 0.0f)
        kickOffset_ = value;
}

void VehicleDef::SetMaxBrakeTorque(float value) {
    if (value >= 0.0f)
        maxBrakeTorque_ = value;
}

float VehicleDef::GetMaxSteerAngle() const {
    return physics_ ? physics_->GetMaxSteerAngle() : 0.0f;
}

V3DANIM* VehicleDef::GetSuspensionAnimation(int wheel) const {
    return wheel >= 0 && wheel < kWheels ? suspensionAnims_[wheel] : nullptr;
}

const std::string& VehicleDef::GetWheelNode(int wheel) const {
    // The result is a reference, so the out-of-range answer needs a string that outlives the call.
    static const std::string kNone;
    return wheel >= 0 && wheel < kWheels ? wheels_[wheel].node : kNone;
}

float VehicleDef::GetWheelValue(int wheel) const {
    return wheel >= 0 && wheel < kWheels ? wheels_[wheel].value : 0.0f;
}

bool VehicleDef::Load(VFDIR* dir, const char* path) {
    if (!path)
        return false;
    IPhysicsFileStream* stream = PhysicsFileStreamImpl::Create(dir, path, "rb", true);
    if (!stream)
        return false;
    // The animations are loaded only after a successful read; a refused file leaves the earlier
    // ones in place.
    const bool read = Read(stream, path);
    delete stream;
    if (!read)
        return false;
    LoadSuspensionAnimations(path, dir);
    return true;
}

bool VehicleDef::Save(VFDIR* dir, const char* path) const {
    if (!path)
        return false;
    IPhysicsFileStream* stream = PhysicsFileStreamImpl::Create(dir, path, "wb", false);
    if (!stream)
        return false;
    Write(stream);
    delete stream;
    return true;
}

bool VehicleDef::Read(IPhysicsFileStream* stream, const char* path) {
    if (!stream || !physics_)
        return false;
    std::string model = path ? path : "";
    // A dot counts as an extension only after the last separator: "cars/jeep.pxv" gives
    // "cars/jeep.v3c", and "cars.v2/jeep" keeps its folder and gives "cars.v2/jeep.v3c".
    const size_t dot = model.find_last_of('.');
    const size_t slash = model.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        model.resize(dot);
    modelFile_ = Cut((model + ".v3c").c_str());

    // The physics block comes before the version number, so it has to be consumed first; Write
    // saves it first as well.
    if (!physics_->Load(stream))
        return false;
    FieldReader r(stream);
    const int32_t version = r.Int();
    if (!r.ok() || version < kOldestFileVersion)
        return false;
    r.String();  // the model file: always the path's own
    engineSound_ = r.String();
    // Fields a file is too old to hold keep their present values, which are the defaults on a
    // fresh object.
    if (version >= 7) {
        for (std::string& name : hitSounds_)
            name = r.String();
        r.Floats(hitThresholds_, 3);
    }
    if (version >= 5)
        reserved2120_ = r.Float();
    if (version >= 6)
        exhaustEffect_ = r.String();
    // The tables carry no tags, so this order, sensitivity, torque, return, must stay the same as
    // in Write.
    r.Table(&steerSensitivity_);
    r.Table(&torqueCurve_);
    r.Table(&steerReturn_);
    // Files up to version 6 hold two more blocks of four floats and a name here. They are read and
    // dropped only to bring the stream to the next field.
    if (version <= 6) {
        for (int block = 0; block < 2; ++block) {
            float skipped[4];
            r.Floats(skipped, 4);
            r.String();
        }
    }
    maxSpeed_ = r.Float();
    maxRpm_ = r.Float();
    idleRpm_ = r.Float();
    upshiftRpm_ = r.Float();
    downshiftRpm_ = r.Float();
    // The count is checked and the read abandoned before gearCount_ changes, so the ratios can
    // never run past the ten entries. Ten is accepted here although SetGearCount stops at nine.
    const int32_t gears = r.Int();
    if (gears < 0 || gears > kMaxGears)
        r.Fail();
    if (!r.ok())
        return false;
    gearCount_ = gears;
    r.Floats(gearRatios_, gears);
    reverseRatio_ = r.Float();
    finalDrive_ = r.Float();
    r.Floats(reservedTriple_, 3);
    modelHeightOffset_ = r.Float();
    steerRate_ = r.Float();
    kickStrength_ = r.Float();
    kickOffset_ = r.Float();
    maxMotorTorque_ = r.Float();
    maxBrakeTorque_ = r.Float();
    steerInputScale_ = r.Float();
    if (version >= 8)
        reserved2124_ = r.Float();
    bodyNode_ = r.String();
    for (int i = 0; i < kWheels; ++i) {
        // Not a field of the stream: the radius comes from the physics block loaded at the top, so
        // that load has to come first.
        wheels_[i].value = physics_->GetWheelRadius(i);
        r.String();  // always written empty
        wheels_[i].node = r.String();
    }
    // Failures in the fields after the gear count show up only here; by then the fields from the
    // failure on have become 0 or empty.
    return r.ok();
}

// Mirrors Read field by field for the newest version. A field added here needs a higher
// kFileVersion and a matching version test in Read, or existing files would be read out of step.
bool VehicleDef::Write(IPhysicsFileStream* stream) const {
    if (!stream || !physics_ || !physics_->Save(stream))
        return false;
    FieldWriter w(stream);
    w.Int(kFileVersion);
    w.String(modelFile_);
    w.String(engineSound_);
    for (const std::string& name : hitSounds_)
        w.String(name);
    w.Floats(hitThresholds_, 3);
    w.Float(reserved2120_);
    w.String(exhaustEffect_);
    w.Table(steerSensitivity_);
    w.Table(torqueCurve_);
    w.Table(steerReturn_);
    for (float v : {maxSpeed_, maxRpm_, idleRpm_, upshiftRpm_, downshiftRpm_})
        w.Float(v);
    // Goes before the ratios because Read uses it to know how many follow.
    w.Int(gearCount_);
    w.Floats(gearRatios_, gearCount_);
    w.Float(reverseRatio_);
    w.Float(finalDrive_);
    w.Floats(reservedTriple_, 3);
    for (float v : {modelHeightOffset_, steerRate_, kickStrength_, kickOffset_, maxMotorTorque_, maxBrakeTorque_,
                    steerInputScale_, reserved2124_})
        w.Float(v);
    w.String(bodyNode_);
    for (const Wheel& wheel : wheels_) {
        // Read takes two strings for each wheel and drops the first, so this empty one keeps the
        // names in step.
        w.String("");
        w.String(wheel.node);
    }
    return w.ok();
}

void VehicleDef::BindToModel(V3DMODEL* model) {
    // Must be set before the calls below, which look their names up in model_. A null model makes
    // each of those lookups give -1.
    model_ = model;
    SetBodyNode(bodyNode_.c_str());
    float origin[3];
    Translation(FirstRoot(model), origin);
    // The first root's place is also what SetWheelNode subtracts, so the model offset and wheel
    // positions share one reference point.
    physics_->SetModelOffset(origin);
    // A wheel the description names is bound to that node (the file's names are read before any model is known);
    // an unnamed one takes the model's standard wheel node when there is one.
    for (int i = 0; i < kWheels; ++i) {
        // Passes a copy, because SetWheelNode overwrites the very string the name comes from.
        if (!wheels_[i].node.empty())
            SetWheelNode(i, std::string(wheels_[i].node).c_str());
        else if (NodeIndex(model, kWheelNodeNames[i]) >= 0)
            SetWheelNode(i, kWheelNodeNames[i]);
    }
    if (model) {
        // Brings the node matrices up to date before the shapes are built from the model.
        V3D_UpdateModelMatrices(model);
        physics_->BuildShapes(model);
    }
}

void VehicleDef::SetBodyNode(const char* name) {
    bodyNode_ = Cut(name);
    // Without a model the index is -1 but the name is kept, so a later BindToModel can resolve it.
    physics_->SetChassisNode(NodeIndex(model_, bodyNode_.c_str()));
}

void VehicleDef::SetWheelNode(int wheel, const char* name) {
    if (wheel < 0 || wheel >= kWheels)
        return;
    wheels_[wheel].node = Cut(name);
    const int32_t index = NodeIndex(model_, wheels_[wheel].node.c_str());
    // The index is handed over even when it is -1, so the physics does not hold on to an earlier
    // node; the wheel's position then stays as it was.
    physics_->SetWheelNode(wheel, index);
    if (index < 0)
        return;
    float root[3], at[3];
    Translation(FirstRoot(model_), root);
    Translation(V3D_GetNodeAt(model_, index), at);
    // A wheel at (80, 120, 10) under a root at (0, 0, 5) gets (80, 120, 5).
    const float position[3] = {at[0] - root[0], at[1] - root[1], at[2] - root[2]};
    physics_->SetWheelPosition(wheel, position);
}

void VehicleDef::FreeAnimations() {
    V3D_FreeAnimation(turnAnim_);
    // Cleared because this runs before every reload and again in the destructor; a stale pointer
    // would be freed twice.
    turnAnim_ = nullptr;
    for (V3DANIM*& anim : suspensionAnims_) {
        V3D_FreeAnimation(anim);
        anim = nullptr;
    }
}

void VehicleDef::LoadSuspensionAnimations(const char* path, VFDIR* dir) {
    FreeAnimations();
    std::string folder = path ? path : "";
    // Cut at the last backslash, then at the last slash; a bare file name has its animations in "anim" of the
    // current folder.
    bool cut = false;
    for (char separator : {'\\', '/'}) {
        const size_t at = folder.find_last_of(separator);
        if (at != std::string::npos) {
            folder.resize(at);
            cut = true;
        }
    }
    if (!cut)
        folder.clear();
    // "cars/jeep.pxv" gives "cars/anim/", while "jeep.pxv" has no separator and gives "anim/".
    const std::string base = folder.empty() ? std::string("anim/") : folder + "/anim/";
    turnAnim_ = V3D_LoadAnimation((base + "susp_turn.v3b").c_str(), dir);
    for (int i = 0; i < kWheels; ++i)
        suspensionAnims_[i] = V3D_LoadAnimation((base + kSuspensionFiles[i]).c_str(), dir);
}

void VehicleDef::SpinWheelNode(V3DNODE* node, float degrees) {
    if (!node)
        return;
    // Tenths of a degree, as the rotation is kept.
    const float a = degrees * 10.0f * 0.0017453292f;
    // The factor is pi / 1800, so 90 degrees become 900 tenths and about 1.5708 radians. The old
    // rotation is overwritten, so the caller passes the total angle and not a step.
    const float c = std::cos(a), s = std::sin(a);
    float* m = node->localMatrix.m;
    // Entries 3, 7 and 11 are left out on purpose: they hold the node's place.
    m[0] = 1, m[1] = 0, m[2] = 0;
    m[4] = 0, m[5] = c, m[6] = -s;
    m[8] = 0, m[9] = s, m[10] = c;
}

// Although const, this changes the node matrices of the bound model, which all vehicles of this
// kind share. Each draw therefore has to set its own spins first; with a null wheelSpin the wheels
// keep the turn of the previous draw.
void VehicleDef::DrawVehicle(const V3DOBJECT* sceneObject, const float wheelSpin[kWheels], V3DCAMERA* camera,
                             const int tint[3]) const {
    if (!model_ || !sceneObject || !camera)
        return;
    for (int i = 0; i < kWheels; ++i) {
        V3DNODE* node = wheels_[i].node.empty() ? nullptr : V3D_FindNode(wheels_[i].node.c_str(), model_);
        if (node && wheelSpin)
            SpinWheelNode(node, wheelSpin[i]);
    }
    // The object's rotation with its place relative to the eye; the camera's view turns it into camera space.
    V3DMATRIX root = sceneObject->rotation;
    for (int i = 0; i < 3; ++i) {
        // The subtraction is done in double and only the small difference becomes a float, which
        // keeps the model steady far from the world's origin.
        const double eye = camera->doublePos ? camera->posD[i] : double(camera->pos[i]);
        root.m[4 * i + 3] = float(sceneObject->position[i] - eye);
    }
    root.m[11] += modelHeightOffset_;
    // The matrix starts as a copy of the object's rotation, so its last row is set here to that of
    // a plain placement.
    root.m[12] = root.m[13] = root.m[14] = 0.0f;
    root.m[15] = 1.0f;
    // Has to follow the spins and precede the draw, so that the new wheel rotations reach the
    // matrices the draw uses.
    V3D_UpdateModelMatrices(model_);
    const bool tinted = tint && (tint[0] != 0 || tint[1] != 0 || tint[2] != 0);
    if (tinted)
        V3D_SetTintColor(tint[0], tint[1], tint[2]);
    V3D_BeginModelDraw();
    V3D_DrawModel(model_, camera, &root, 0, 0);
    V3D_EndModelDraw();
    // The tint is global draw state; without this reset it would carry over to the models drawn
    // next.
    if (tinted)
        V3D_SetTintColor(0, 0, 0);
    V3D_RenderQueueFlush(camera);
}
