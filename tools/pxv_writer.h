// Test and seed builder of vehicle files (".pxv") of any version 4 to 9, written field by field after a physics
// description block the caller gives, so that older layouts and broken counts can be made on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pxvwriter {

using Bytes = std::vector<uint8_t>;

struct Table {
    int32_t count = 0;  // written as given, even when it disagrees with the points
    std::vector<float> x, y;
};

struct Fields {
    int32_t version = 9;
    std::string modelFile = "car.v3c";
    std::string engineSound = "EngineSound";
    std::string hitSounds[3] = {"hit_s", "hit_m", "hit_l"};  // version 7 on
    float hitThresholds[3] = {10, 20, 30};                   // version 7 on
    float reserved2120 = 7;                                  // version 5 on
    std::string exhaustEffect = "smoke";                     // version 6 on
    Table steerSensitivity{2, {0, 100}, {1, 0.5f}};
    Table torqueCurve{3, {0, 2000, 5000}, {10, 300, 50}};
    Table steerReturn{2, {0, 100}, {0, 1}};
    float maxSpeed = 80, maxRpm = 7000, idleRpm = 800, upshiftRpm = 5000, downshiftRpm = 2000;
    int32_t gearCount = 3;
    std::vector<float> gearRatios = {3, 2, 1};  // written as given
    float reverseRatio = -3, finalDrive = 2;
    float reservedTriple[3] = {1, 2, 3};
    float modelHeightOffset = -5, steerRate = 3, kickStrength = 40, kickOffset = 90, maxMotorTorque = 400,
          maxBrakeTorque = 300, steerInputScale = 50;
    float reserved2124 = 2;  // version 8 on
    std::string bodyNode = "chassis";
    std::string wheelNodes[4] = {"w0", "w1", "w2", "w3"};
};

inline void Int(Bytes& out, int32_t value) {
    const uint32_t v = uint32_t(value);
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
inline void Float(Bytes& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Int(out, int32_t(bits));
}
// The physics stream's string: a dword length counting the terminating zero, the text and the zero.
inline void String(Bytes& out, const std::string& text) {
    Int(out, int32_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
inline void WriteTable(Bytes& out, const Table& table) {
    Int(out, table.count);
    for (float v : table.x)
        Float(out, v);
    for (float v : table.y)
        Float(out, v);
}

// The file: the physics block, then the fields that `f.version` holds (versions 4 to 6 with the two obsolete
// blocks).
inline Bytes Write(const Bytes& physicsBlock, const Fields& f) {
    Bytes out = physicsBlock;
    Int(out, f.version);
    String(out, f.modelFile);
    String(out, f.engineSound);
    if (f.version >= 7) {
        for (const std::string& s : f.hitSounds)
            String(out, s);
        for (float v : f.hitThresholds)
            Float(out, v);
    }
    if (f.version >= 5)
        Float(out, f.reserved2120);
    if (f.version >= 6)
        String(out, f.exhaustEffect);
    WriteTable(out, f.steerSensitivity);
    WriteTable(out, f.torqueCurve);
    WriteTable(out, f.steerReturn);
    if (f.version <= 6) {
        for (int block = 0; block < 2; ++block) {
            for (int i = 0; i < 4; ++i)
                Float(out, 99.0f);
            String(out, "obsolete");
        }
    }
    for (float v : {f.maxSpeed, f.maxRpm, f.idleRpm, f.upshiftRpm, f.downshiftRpm})
        Float(out, v);
    Int(out, f.gearCount);
    for (float v : f.gearRatios)
        Float(out, v);
    Float(out, f.reverseRatio);
    Float(out, f.finalDrive);
    for (float v : f.reservedTriple)
        Float(out, v);
    for (float v : {f.modelHeightOffset, f.steerRate, f.kickStrength, f.kickOffset, f.maxMotorTorque, f.maxBrakeTorque,
                    f.steerInputScale})
        Float(out, v);
    if (f.version >= 8)
        Float(out, f.reserved2124);
    String(out, f.bodyNode);
    for (const std::string& node : f.wheelNodes) {
        String(out, "");
        String(out, node);
    }
    return out;
}

}  // namespace pxvwriter
