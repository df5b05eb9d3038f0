// MovementSync: decoding of the packed movement updates, the sample disposal, resets and the predictor switches.
#include "game/player/movement_sync.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/player/player_types.h"

namespace {

float WrapHeading(float heading) {
    float h = std::fmod(heading, 3600.0f);
    if (h < 0)
        h += 3600.0f;
    return h;
}

bool HasFlags2(uint8_t flags, int version) { return version >= 15 && (flags & 0x80); }

// Reads the entry's flags2, age and state (when flagged) unless they were read ahead.
// Inlined: it runs for every entry of every update, and a call costs as much as its work.
[[gnu::always_inline]] inline bool ReadHeader(MovementCursor& in, uint8_t flags, const MovementPreRead& pre,
                                              int version, uint8_t* flags2, int16_t* age, uint8_t* state,
                                              bool* hasState) {
    *hasState = (flags & 0x01) != 0;
    if (pre.valid) {
        *flags2 = pre.flags2;
        *age = pre.age;
        *state = pre.state;
        return true;
    }
    const size_t need = (HasFlags2(flags, version) ? 1 : 0) + 2 + (*hasState ? 1 : 0);
    if (!in.Has(need))
        return false;
    *flags2 = HasFlags2(flags, version) ? in.U8() : 0;
    *age = static_cast<int16_t>(in.U16());
    *state = *hasState ? in.U8() : 0;
    return true;
}

// The byte count of the fields after the header, or SIZE_MAX when flags2 is unknown yet.
size_t BodySize(uint8_t flags, uint8_t flags2, int version) {
    size_t n = 0;
    if (flags & 0x02)
        n += 1;
    if (flags & 0x04)
        n += 2;
    if (flags2 & 0x01)
        n += 24;
    else if (flags & 0x08)
        n += 2;
    else if (flags & 0x10)
        n += 4;
    if (flags & 0x40)
        n += 2;
    else if (version >= 15 && (flags & 0x20))
        n += 1;
    if (version <= 14 && (flags & 0x80))
        n += 24;
    if (flags2 & 0x02)
        n += version >= 19 ? 12 : 8;
    return n;
}

}  // namespace

uint8_t MovementCursor::U8() {
    const uint8_t v = data[0];
    data += 1;
    left -= 1;
    return v;
}

uint16_t MovementCursor::U16() {
    const uint16_t v = static_cast<uint16_t>(data[0] | (data[1] << 8));
    data += 2;
    left -= 2;
    return v;
}

uint64_t MovementCursor::LE(int width) {
    uint64_t bits = 0;
    for (int i = width - 1; i >= 0; --i)
        bits = (bits << 8) | data[i];
    data += width;
    left -= static_cast<size_t>(width);
    return bits;
}

float MovementCursor::F32() {
    const auto bits = static_cast<uint32_t>(LE(4));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double MovementCursor::F64() {
    const uint64_t bits = LE(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool SkipMovementEntry(MovementCursor& in, uint8_t flags, const MovementPreRead& pre, int version) {
    uint8_t flags2 = 0, state = 0;
    int16_t age = 0;
    bool hasState = false;
    if (!ReadHeader(in, flags, pre, version, &flags2, &age, &state, &hasState))
        return false;
    const size_t body = BodySize(flags, flags2, version);
    if (!in.Has(body))
        return false;
    in.data += body;
    in.left -= body;
    return true;
}

namespace {

// Decodes one entry whose flags byte was read; false (nothing written) when the payload ends inside it. The
// sample's omitted fields come from the baseline, which takes every field the entry carries. Inlined into the
// message loop: a call with nine arguments cost about a tenth of an entry's decoding.
[[gnu::always_inline]] inline bool ReadMovementEntry(MovementCursor& in, uint8_t flags, const MovementPreRead& pre,
                                                     int version, double serverTime, MovementSample& baseline,
                                                     const MovementSample& goal, PendingSample& sample) {
    uint8_t flags2 = 0, state = 0;
    int16_t age = 0;
    bool hasState = false;
    MovementCursor cursor = in;
    if (!ReadHeader(cursor, flags, pre, version, &flags2, &age, &state, &hasState))
        return false;
    // The whole entry must be there before any of it reaches the baseline.
    if (!cursor.Has(BodySize(flags, flags2, version)))
        return false;

    // From here on the entry is whole: it is decoded into the baseline and a local sample, stored into the queue's
    // slot at the end. (Built in place, every field read back from the slot waited on the slot's line, which the
    // queue last touched half a second ago.)
    MovementSample& base = baseline;
    PendingSample s = base;
    s.absolute = 0;
    s.time = serverTime - (age > 0 ? age : 0) * 0.001;
    if (hasState)
        s.state = base.state = state;
    if (flags & 0x02)
        s.stance = base.stance = cursor.U8();
    if (flags & 0x04)
        s.heading = base.heading = static_cast<float>(cursor.U16() / 65535.0 * 3600.0);

    const bool knockback = s.stance == STANCE_KNOCKBACK;
    if (flags2 & 0x01) {
        s.x = cursor.F64();
        s.y = cursor.F64();
        s.z = cursor.F64();
        s.absolute = 1;
        base.x = s.x, base.y = s.y, base.z = s.z;
    } else if (flags & 0x18) {
        double dx, dy;
        if (flags & 0x08) {
            dx = static_cast<int8_t>(cursor.U8());
            dy = static_cast<int8_t>(cursor.U8());
        } else {
            dx = static_cast<int16_t>(cursor.U16());
            dy = static_cast<int16_t>(cursor.U16());
        }
        s.x = base.x = base.x + dx * 0.5;
        s.y = base.y = base.y + dy * 0.5;
    } else if (knockback) {
        s.x = goal.x;
        s.y = goal.y;
    }
    bool hasDz = true;
    double dz = 0;
    if (flags & 0x40)
        dz = static_cast<int16_t>(cursor.U16());
    else if (version >= 15 && (flags & 0x20))
        dz = static_cast<int8_t>(cursor.U8());
    else
        hasDz = false;
    if (hasDz)
        s.z = base.z = base.z + dz * 0.5;
    else if (knockback && !(flags2 & 0x01))
        s.z = goal.z;
    if (version <= 14 && (flags & 0x80)) {
        s.x = cursor.F64();
        s.y = cursor.F64();
        s.z = cursor.F64();
        s.absolute = 1;
        base.x = s.x, base.y = s.y, base.z = s.z;
    }

    s.flags = 0;
    const bool jumping = s.state == ANIMSTATE_JUMP;
    if ((flags2 & 0x04) || (jumping && (base.flags & kReportSideContact)))
        s.flags |= kReportSideContact;
    if ((flags2 & 0x08) || (jumping && (base.flags & kReportStrafing)))
        s.flags |= kReportStrafing;
    if (flags2 & 0x02) {
        s.flags |= kReportVelocity;
        s.velocity[0] = cursor.F32();
        s.velocity[1] = cursor.F32();
        s.velocity[2] = version >= 19 ? cursor.F32() : 0.0f;
        std::memcpy(base.velocity, s.velocity, sizeof s.velocity);
    } else {
        std::memcpy(s.velocity, base.velocity, sizeof s.velocity);
    }
    if (version >= 23) {
        if (flags2 & 0x10)
            s.flags |= kReportOnMovingBody;
        if (flags2 & 0x20)
            s.flags |= kReportMountPlacementFailed;
        if (flags2 & 0x40)
            s.flags |= kReportVehicleAirborne;
    }
    base.flags |= s.flags;
    const uint16_t motion = kReportSideContact | kReportStrafing | kReportOnMovingBody | kReportVehicleAirborne;
    if (!(s.flags & motion) && s.state != ANIMSTATE_JUMP && s.state != ANIMSTATE_FALLING) {
        s.velocity[0] = s.velocity[1] = s.velocity[2] = 0;
        s.flags &= static_cast<uint16_t>(~kReportVelocity);
    }
    sample = s;
    in = cursor;
    return true;
}

}  // namespace

MovementSync::MovementSync(MovementCharacter* character) : owner(character) {}

void MovementSync::SetState(float heading, int32_t stance, int32_t state, uint16_t flags, int mode, double time,
                            const double position[3], const float velocity[3]) {
    authorityTime = time;
    settling = 1;
    MovementSample s;
    s.x = position[0];
    s.y = position[1];
    s.z = position[2];
    s.time = time;
    s.heading = WrapHeading(heading);
    s.stance = stance;
    s.state = state;
    s.flags = flags;
    std::memcpy(s.velocity, velocity, sizeof s.velocity);
    s.latency = 0;
    s.arrival = time;
    current = goal = target = s;
    if (mode == 1)
        reset = baseline = s;
    else if (mode == 2)
        baseline = s;
}

void MovementSync::Reset(const std::string& characterName, const double position[3], float heading,
                         int32_t state, uint16_t flags, const float velocity[3], double time, int32_t stance) {
    name = characterName;
    SetState(heading, stance, state, flags, 1, time, position, velocity);
    lastStepTime = -1;
    lastGroundTime = 0;
    previousStance = stance;
    turnRate = 0;
    mountTurn = 0;
    started = received = hold = newTarget = settling = freeVertical = resync = steeringStarted = skip = 0;
}

void MovementSync::AddHistory(const MovementSample& sample) {
    if (history.size() >= kHistory)
        history.pop_back();
    history.insert(history.begin(), sample);
}

void MovementSync::Accept(const MovementSample& sample) {
    pending.spare() = sample;
    AcceptSpare(sample.latency, sample.arrival);
}

namespace {

// What a character on hold does with a sample: takes it at once, unless an authority set since is newer.
[[gnu::cold]] void ApplyHeld(MovementSync& sync, const PendingSample& sample) {
    const bool disabledNpc = sync.owner != nullptr && sync.owner->UidHigh() >= 0xB0000000u &&
                             sample.state == ANIMSTATE_DISABLED;
    if (sample.time >= sync.authorityTime || disabledNpc) {
        const double position[3] = {sample.x, sample.y, sample.z};
        sync.SetState(sample.heading, sample.stance, sample.state, sample.flags, 0, sample.time, position,
                      sample.velocity);
    }
}

// A server that never lets the display clock catch up cannot grow the queue without bound: the oldest makes way
// (the spare slot stays where it is, behind the back).
[[gnu::cold]] void DropOldestPending(MovementSync& sync) {
    sync.pending.pop_front();
    if (sync.droppedPending++ == 0)
        LogPrintf(1, "Movement: pending samples of %s capped at %u, oldest dropped\n", sync.name.c_str(),
                  static_cast<unsigned>(MovementSync::kMaxPending));
}

// The predictor's history and recording; false when its playback owns the character and the sample is not queued.
[[gnu::cold]] bool ShowToPredictor(MovementSync& sync, PredictorState& predictor, const PendingSample& sample,
                                   double latency, double arrival) {
    if (predictor.history)
        sync.AddHistory(MovementSample(sample, latency, arrival));
    else if (!sync.history.empty())
        sync.history.clear();
    const bool watched = sync.owner != nullptr && sync.owner == predictor.watched;
    if (predictor.recording && watched && predictor.recorded.size() < PredictorState::kMaxRecorded)
        predictor.recorded.push_back(MovementSample(sample, latency, arrival));
    return !(predictor.playback && watched);
}

// AcceptSpare's work, inlined into the message loop as well: a call per sample cost as much as the queueing.
[[gnu::always_inline]] inline void QueueSpare(MovementSync& sync, double latency, double arrival) {
    if (sync.owner != nullptr && (sync.owner->LifeState() & 0x300)) {
        sync.settling = 1;
        return;
    }
    if (sync.hold) {
        ApplyHeld(sync, sync.pending.spare());
        return;
    }
    PredictorState& predictor = Predictor();
    if ((predictor.history || predictor.recording || predictor.playback || !sync.history.empty()) &&
        !ShowToPredictor(sync, predictor, sync.pending.spare(), latency, arrival))
        return;
    SampleQueue& pending = sync.pending;
    if (pending.size() >= MovementSync::kMaxPending) [[unlikely]]
        DropOldestPending(sync);
    pending.push_spare();
    if (pending.size() == 1)
        sync.newTarget = 1;
}

}  // namespace

void MovementSync::AcceptSpare(double latency, double arrival) {
    QueueSpare(*this, latency, arrival);
}

int ReadMovementUpdates(const uint8_t* payload, size_t size, int version, double now,
                        MovementCharacters& characters) {
    MovementCursor in{payload, size};
    if (!in.Has(8))
        return 0;
    const double serverTime = in.F64();
    int decoded = 0;
    const bool inWorld = characters.GameState() == 11;
    while (in.Has(2)) {
        const uint16_t slot = in.U16();
        MovementCharacter* character = characters.FindBySlot(slot);
        if (character == nullptr)
            return decoded;
        MovementPreRead pre;
        MovementSync* sync = character->Sync();
        uint8_t flags = 0;
        if (sync != nullptr) {
            if (!in.Has(1))
                return decoded;
            flags = in.U8();
        } else {
            // Peek: a character without a body takes a sync state at once; else the first entry decides.
            bool create = true;
            if (character->BodyKind() != 0) {
                if (!in.Has(1))
                    return decoded;
                pre.flags = in.U8();
                pre.valid = true;
                create = false;
                if (pre.flags != 0) {
                    uint8_t f2 = 0, st = 0;
                    int16_t age = 0;
                    bool hasState = false;
                    MovementPreRead none;
                    if (!ReadHeader(in, pre.flags, none, version, &f2, &age, &st, &hasState))
                        return decoded;
                    pre.flags2 = f2;
                    pre.age = age;
                    std::string n;
                    double p[3];
                    float h;
                    int32_t state, stance;
                    double created;
                    character->Describe(&n, p, &h, &state, &stance, &created);
                    pre.state = hasState ? st : static_cast<uint8_t>(state);
                    create = pre.state != ANIMSTATE_IDLE && pre.state != ANIMSTATE_TRANSITION &&
                             (!character->Inactive() || pre.state == ANIMSTATE_DISABLED);
                }
            }
            if (create && (sync = character->CreateSync()) != nullptr) {
                std::string n;
                double p[3];
                float h;
                int32_t state, stance;
                double created;
                character->Describe(&n, p, &h, &state, &stance, &created);
                const float zero[3] = {0, 0, 0};
                sync->Reset(n, p, h, state, 0, zero, created, stance);
            }
            if (pre.valid) {
                flags = pre.flags;
            } else {
                if (!in.Has(1))
                    return decoded;
                flags = in.U8();
            }
        }
        while (flags != 0) {
            if (in.left == 0)
                return decoded;
            if (sync != nullptr) {
                sync->SetHold(!inWorld);
                // Decoded into the queue's free slot, which QueueSpare queues or leaves.
                if (!ReadMovementEntry(in, flags, pre, version, serverTime, sync->baseline, sync->goal,
                                       sync->pending.spare()))
                    return decoded;
                QueueSpare(*sync, now - serverTime, now);
                ++decoded;
            } else if (!SkipMovementEntry(in, flags, pre, version)) {
                return decoded;
            }
            pre.valid = false;
            if (!in.Has(1))
                return decoded;
            flags = in.U8();
        }
    }
    return decoded;
}

PredictorState& Predictor() {
    static PredictorState state;
    return state;
}

std::string PredictorStartRecording(const MovementCharacter* target) {
    PredictorState& p = Predictor();
    p.watched = target;
    p.recording = true;
    p.playback = false;
    p.recorded.clear();
    return "record";
}

std::string PredictorPlay(float speed) {
    PredictorState& p = Predictor();
    if (speed == 0)
        speed = 1;
    p.recording = false;
    if (!p.recorded.empty()) {
        p.playbackClock = p.recorded.front().arrival;
        p.playback = true;
        p.playbackSpeed = speed;
        p.playbackIndex = 0;
    }
    char line[64];
    std::snprintf(line, sizeof line, "play %f", speed);
    return line;
}

std::string PredictorStop() {
    PredictorState& p = Predictor();
    p.recording = false;
    p.playback = false;
    return "stop";
}

std::string PredictorShow(int n) {
    PredictorState& p = Predictor();
    p.overlay = p.history = n != 0;
    char line[64];
    std::snprintf(line, sizeof line, "showpredictor = %d", n);
    return line;
}
