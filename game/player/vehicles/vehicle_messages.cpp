// Message 2175 both ways: the local driver's report of its vehicle and its pending control changes, and the
// server's relay of another driver's report, which feeds the vehicle's dead reckoning.
#include <algorithm>
#include <cmath>

#include "core/alloc.h"
#include "core/log.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "net/packet_buffer.h"
#include "physics/engine/physics_objects.h"

namespace {

constexpr int kVehicleMessage = 2175;
constexpr double kQuaternionScale = 32767.0;

// A coordinate as tenths of a unit, toward zero, held to the int32 range (not finite: 0).
int32_t Tenths(double v) {
    // 12.37 becomes 123. Testing after the multiplication also catches a product that has
    // overflowed to infinity.
    const double t = std::trunc(v * 10.0);
    if (!std::isfinite(t))
        return 0;
    // Converting a double outside the int32 range is undefined, so the clamp has to come before
    // the cast.
    return int32_t(std::clamp(t, -2147483648.0, 2147483647.0));
}

int16_t QuaternionPart(float v) {
    if (!std::isfinite(v))
        return 0;
    return int16_t(std::clamp(double(v), -1.0, 1.0) * kQuaternionScale);
}

}  // namespace

// A waiting control change is reason enough; otherwise only the distance from the position stored
// by the last SendReport counts.
bool VehicleActor::NeedsReport() const {
    if (!changes_.empty())
        return true;
    double at[3];
    if (IPhysicsVehicleInstance* instance = GetPhysicsInstance())
        instance->GetPosition(at);
    else
        at[0] = Pos.x, at[1] = Pos.y, at[2] = Pos.z;
    const double dx = at[0] - lastReportPosition_[0], dy = at[1] - lastReportPosition_[1],
                 dz = at[2] - lastReportPosition_[2];
    return dx * dx + dy * dy + dz * dz > kReportDistance * kReportDistance;
}

// Without a connection it returns before ReleaseChanges, so the pending changes stay for a later
// call. Without a physics instance the actor's Pos goes out, with no rotation and no speed.
bool VehicleActor::SendReport(PacketBuffer* connection, double gameTime) {
    if (!connection)
        return false;
    IPhysicsVehicleInstance* instance = GetPhysicsInstance();
    double at[3] = {Pos.x, Pos.y, Pos.z};
    float quaternion[4] = {0, 0, 0, 1};
    double velocity[3] = {0, 0, 0};
    if (instance) {
        instance->GetPosition(at);
        instance->GetGlobalOrientationQuat(quaternion);
        instance->GetLinearVelocity(velocity);
    }
    // The fields go out in the order and widths in which ReadBroadcast takes them; change both
    // together.
    connection->BeginMessage(kVehicleMessage);
    connection->WriteDouble(gameTime);
    connection->WriteFloat(collidable_ ? collidable_->GetSteer() : 0.0f);
    for (double v : at)
        connection->WriteInt32(Tenths(v));
    for (float q : quaternion)
        connection->WriteInt16(QuaternionPart(q));
    for (double v : velocity)
        connection->WriteFloat(float(v));
    // The trackers keep at most 255 changes, all that the one-byte count can name.
    const size_t count = std::min<size_t>(changes_.size(), 255);
    connection->WriteUInt8(uint8_t(count));
    for (size_t i = 0; i < count; ++i) {
        const InputChange* change = changes_[i];
        connection->WriteUInt8(change->id);
        // The time travels as an offset from the report's own time, small enough for a float: a
        // change made 0.2 s earlier goes as -0.2, and the reader adds it back.
        connection->WriteFloat(float(change->time - gameTime));
        connection->WriteUInt16(change->value);
    }
    // The loop above still reads through the pointers in changes_, so the release has to follow
    // it.
    ReleaseChanges();
    for (int i = 0; i < 3; ++i)
        lastReportPosition_[i] = at[i];
    lastReportTime_ = gameTime;
    return connection->EndMessage();
}

bool VehicleActor::ReadBroadcast(PacketBuffer* buffer, double gameTime) {
    constexpr int kFixed = kReportBytes;
    // The fixed fields are read without further checks, so their length is tested once, before the
    // first read.
    if (!buffer || buffer->BytesLeft() < kFixed) {
        LogPrintf(2, "GAMEPACKET_VEHICLEBROADCAST: message cut short (%d bytes)", buffer ? buffer->BytesLeft() : 0);
        return false;
    }
    const double time = buffer->ReadDouble();
    const float steer = buffer->ReadFloat();
    double position[3];
    for (double& v : position)
        v = double(buffer->ReadInt32()) / 10.0;
    float orientation[4];
    // The cast to int16_t brings the sign back: 32769 on the wire is -32767, which gives -1.0.
    for (float& q : orientation)
        q = float(double(int16_t(buffer->ReadUInt16())) / kQuaternionScale);
    float velocity[3];
    for (float& v : velocity)
        v = buffer->ReadFloat();
    int count = buffer->ReadUInt8();
    // Entries cut short by the end of the message are not there to apply.
    count = std::min(count, buffer->BytesLeft() / kChangeBytes);

    latency_ = gameTime - time;
    IPhysicsVehicleInstance* instance = GetPhysicsInstance();
    // The first broadcast starts the dead reckoning and puts the body straight at the reported
    // place; later ones go through VehicleSync, which moves it only on a large drift.
    if (!sync_) {
        sync_ = new VehicleSync(gameTime, this);
        if (instance && std::isfinite(time)) {
            instance->SetPosition(position);
            instance->SetGlobalOrientationQuat(orientation);
        }
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t id = buffer->ReadUInt8();
        const float offset = buffer->ReadFloat();
        const uint16_t value = buffer->ReadUInt16();
        // The entry's seven bytes are already read, so skipping it leaves the buffer at the next
        // entry.
        if (id < kForward || id > kStopped)
            continue;  // a control this client does not know
        sync_->AddUpdate(int32_t(id) - 1, position, value, time + double(offset), steer, orientation, velocity);
    }
    // The report's own position goes in last, so it is applied after a change that has the same
    // key.
    sync_->AddUpdate(0, position, 0, time, steer, orientation, velocity);
    return true;
}

// The result tells only whether the character rides a vehicle; a message that ReadBroadcast finds
// too short still gives true. The IsVehicle test is what makes the cast below valid.
bool ReadVehicleState(Actor* character, PacketBuffer* buffer, double gameTime) {
    Actor* mount = character ? character->GetMount() : nullptr;
    if (!mount || !mount->IsVehicle())
        return false;
    static_cast<VehicleActor*>(mount)->ReadBroadcast(buffer, gameTime);
    return true;
}
