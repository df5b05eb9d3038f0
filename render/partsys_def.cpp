// PARTSYS blocks of material library texts: emitter and attractor settings with their defaults, curves, matrix rows
// and the shape extras, handed to the particle owner.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/lexer.h"
#include "core/list.h"
#include "render/matlib.h"
#include "render/matlib_local.h"
#include "render/matlib_owners.h"

namespace {

using Def = V3DEMITTERDEF;

// Keywords taking one word from a list of choices: the setting and (word, value) pairs.
struct Choice {
    // Lexer word code. In a ChoiceRow a zero word ends the list.
    int word;
    int value;
};
struct ChoiceRow {
    int keyword;
    // Must name a 32-bit integer field, because EmitterKeyword writes through it as int32_t
    // without a check.
    size_t offset;  // int32 field
    Choice choices[8];
};
// Word codes have a meaning only within their row. 126 is a shape here and also the PANEL keyword
// in EmitterKeyword, and 157 is both the blend keyword and one of its choices.
const ChoiceRow kEmitterChoices[] = {
    {20, offsetof(Def, type), {{152, 0}, {139, 1}, {153, 2}, {154, 3}}},
    {36, offsetof(Def, alphaSource), {{32, 0}, {11, 1}, {155, 2}, {156, 3}}},
    {157, offsetof(Def, blend), {{157, 0}, {158, 1}, {156, 2}, {159, 3}, {155, 4}}},
    {120, offsetof(Def, shape), {{130, 0}, {131, 1}, {126, 3}, {304, 4}, {311, 5}}},
    {160, offsetof(Def, emitShape), {{130, 0}, {131, 1}, {162, 2}, {163, 3}, {164, 4}, {165, 5}}},
    {133, offsetof(Def, palMode), {{5, 0}, {137, 1}, {138, 2}, {139, 3}, {151, 4}, {56, 5}, {150, 6}}},
};

// Scalars written as a number: keyword, field, float or int.
struct ScalarRow {
    int keyword;
    size_t offset;
    // Must match the field's real type: it decides whether the number is stored as a float or as
    // an integer.
    bool isFloat;
};
const ScalarRow kEmitterScalars[] = {
    {101, offsetof(Def, particles), false},   {58, offsetof(Def, rate), true},
    {104, offsetof(Def, variance), true},     {106, offsetof(Def, minAngle), true},
    {107, offsetof(Def, maxAngle), true},     {108, offsetof(Def, angVelocity), true},
    {116, offsetof(Def, life), true},         {117, offsetof(Def, decay), true},
    {119, offsetof(Def, growth), true},       {134, offsetof(Def, palStart), false},
    {135, offsetof(Def, palEnd), false},      {136, offsetof(Def, palRate), true},
    {128, offsetof(Def, image), false},       {129, offsetof(Def, frameRate), true},
    {306, offsetof(Def, objectIndex), false}, {309, offsetof(Def, maxTime), true},
    {310, offsetof(Def, interval), true},
};

// Switches: keyword, int32 field, value written (ON and OFF set enabled).
struct SwitchRow {
    int keyword;
    size_t offset;
    int value;
};
// Randomising and orientation switches can only be turned on, since Defaults clears them; enabled
// has a word for either state, and the last one read wins.
const SwitchRow kEmitterSwitches[] = {
    {4, offsetof(Def, enabled), 1},    {5, offsetof(Def, enabled), 0},      {110, offsetof(Def, randDir), 1},
    {123, offsetof(Def, randLife), 1}, {124, offsetof(Def, randDecay), 1},  {132, offsetof(Def, randImage), 1},
    {166, offsetof(Def, xform), 1},    {305, offsetof(Def, randObject), 1}, {307, offsetof(Def, orient), 1},
};

// Bits OR-ed into a word: option bits and the movie bits of the image flags.
struct BitRow {
    int keyword;
    size_t offset;
    uint32_t bit;
};
// The image bits 0x40 and 0x80 lie above the five bits that PANEL replaces, so the two settings
// can come in either order.
const BitRow kEmitterBits[] = {
    {122, offsetof(Def, options), 0x1}, {125, offsetof(Def, options), 0x2},     {302, offsetof(Def, options), 0x4},
    {405, offsetof(Def, options), 0x8}, {127, offsetof(Def, imageFlags), 0x40}, {109, offsetof(Def, imageFlags), 0x80},
};

// Float lists of three.
struct ListRow {
    int keyword;
    size_t offset;
    int count;
};
// The colour row reads four numbers, the fourth being alpha. Keyword 35 in kEmitterCurves writes
// that same float, so the later of the two settings wins.
const ListRow kEmitterLists[] = {
    {90, offsetof(Def, params), 3},
    {102, offsetof(Def, position), 3},
    {103, offsetof(Def, velocity), 3},
    {121, offsetof(Def, color), 4},
};

// Curves: keyword, scalar, curve.
struct CurveRow {
    int keyword;
    size_t scalar;
    size_t curve;
};
const CurveRow kEmitterCurves[] = {
    {105, offsetof(Def, dampen), offsetof(Def, dampenCurve)},
    {29, offsetof(Def, size), offsetof(Def, sizeCurve)},
    {308, offsetof(Def, length), offsetof(Def, lengthCurve)},
    {35, offsetof(Def, color) + 3 * sizeof(float), offsetof(Def, alphaCurve)},
};

// PANEL words of emitters and the layout number each gives.
constexpr Choice kEmitterPanels[] = {{144, 1}, {145, 2}, {500, 3}, {501, 4}, {506, 5}, {507, 6}, {512, 7}, {513, 8}};

template <typename T>
T& Field(Def& def, size_t offset) {
    // Nothing ties T to the offset, so a wrong pair in a table compiles and silently overwrites
    // other bytes of the definition.
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&def) + offset);
}

// These values stand for settings the block omits. The memset must come first, and the fields not
// named afterwards rely on its zeros, shape among them: without a shape keyword ReadEmitter makes
// no extra owner call.
void Defaults(Def& d) {
    std::memset(&d, 0, sizeof d);
    d.enabled = 1;
    d.type = 2;
    d.particles = 15;
    d.dampen = d.size = d.length = 1.0f;
    for (float* curve : {d.dampenCurve, d.sizeCurve, d.lengthCurve, d.alphaCurve})
        curve[8] = V3D_CURVE_ABSENT;
    d.life = 1.0f;
    for (float& c : d.color)
        c = 1.0f;
    d.blend = 1;
    d.palEnd = 255;
    for (int i = 0; i < 4; ++i)
        d.matrix[i][i] = 1.0f;
    d.maxTime = 1.0f;
    d.interval = 0.1f;
}

// The word is consumed whether or not it matches. On a mismatch the output keeps its old value and
// the failure ends the enclosing block.
bool ReadChoice(MatLibReader& r, const Choice* choices, int count, int* out) {
    const int word = V3D_LexGetWord(r.lexer, nullptr, 0);
    for (int i = 0; i < count; ++i) {
        if (choices[i].word == word) {
            *out = choices[i].value;
            return true;
        }
    }
    return MatLibFail(r, "syntax error");
}

// The curve block after "{": KEY (time, value) lines, at most eight kept.
bool ReadCurveKeys(MatLibReader& r, float* curve) {
    float values[8];
    float times[8];
    int count = 0;
    if (!MatLibEachKeyword(r, [&](int code) {
            if (code != kKwKey)
                return MatLibFail(r, "syntax error");
            // A ninth key is not read: its list is then a stray delimiter.
            if (count == 8)
                return true;
            float key[2];
            if (!MatLibFloatList(r, key, nullptr, 2, "bad parameter list"))
                return false;
            times[count] = key[0];
            values[count] = key[1];
            ++count;
            return true;
        }))
        return false;
    // An empty block counts as no curve, so the scalar stays in force.
    if (count == 0) {
        curve[8] = V3D_CURVE_ABSENT;
        return true;
    }
    // The time axis ends at 1.
    if (times[count - 1] < 1.0f) {
        if (count < 8) {
            values[count] = values[count - 1];
            times[count] = 1.0f;
            ++count;
        } else {
            times[7] = 1.0f;
        }
    }
    // Values fill slots 0 to 7 and times slots 8 to 15, with zeros after the last key.
    for (int i = 0; i < 8; ++i) {
        curve[i] = i < count ? values[i] : 0.0f;
        curve[8 + i] = i < count ? times[i] : 0.0f;
    }
    return true;
}

// A curve setting: the one character after the keyword's blank decides between a curve block and a number.
bool ReadCurve(MatLibReader& r, float* scalar, float* curve) {
    char ch = 0;
    const int code = V3D_LexGetChar(r.lexer, &ch);
    if (code == -8)
        return ReadCurveKeys(r, curve);
    curve[8] = V3D_CURVE_ABSENT;
    if (code == V3D_LEX_END)
        return MatLibFail(r, "unexpected end of file");
    char text[kMatLibNameSize + 1] = {};
    // When the character read was only a separator, the number is still to come and is read whole.
    // A line end is pushed back first so that the name reader meets it; a blank is simply dropped.
    if (code == V3D_LEX_IGNORE || code == V3D_LEX_CR || code == V3D_LEX_LF) {
        if (code != V3D_LEX_IGNORE)
            V3D_LexPushBack(r.lexer, code);
        if (!MatLibReadName(r, text))
            return MatLibFail(r, "unexpected end of file");
    } else {
        // The character read starts the number; the rest of the name follows it.
        text[0] = ch;
        V3D_LexGetString(r.lexer, text + 1, kMatLibNameSize - 1, V3D_LEX_IGNORE, 0, 0);
    }
    *scalar = MatLibToFloat(text);
    return true;
}

bool LookupName(MatLibReader& r, const char* missing, void** out, int which) {
    char name[kMatLibNameSize];
    if (!MatLibReadName(r, name))
        return MatLibFail(r, "unexpected end of file");
    V3DMATLIB* parent = g_matLibParse.parent;
    // Each lookup gets the library being read and the parent library of the current parse. A name
    // not found is an error, so the referenced item must already be defined.
    if (which == 0)
        *out = V3D_MatLib_LookupTexture(r.lib, parent, name);
    else if (which == 1)
        *out = V3D_MatLib_LookupPalette(r.lib, parent, name);
    else
        *out = V3D_MatLib_LookupCollection(r.lib, parent, name);
    // The message goes in as an argument, not as the format, so a percent sign in it would be
    // printed as it stands.
    return *out ? true : MatLibFail(r, "%s", missing);
}

// One emitter keyword; false after writing a message.
bool EmitterKeyword(MatLibReader& r, Def& d, int code) {
    for (const ChoiceRow& row : kEmitterChoices) {
        if (row.keyword != code)
            continue;
        int count = 0;
        // The zero-filled tail of a short row ends the count, and the limit of 8 covers a full
        // row. The palMode row has seven pairs, so count becomes 7.
        while (count < 8 && row.choices[count].word)
            ++count;
        return ReadChoice(r, row.choices, count, &Field<int32_t>(d, row.offset));
    }
    for (const ScalarRow& row : kEmitterScalars) {
        if (row.keyword != code)
            continue;
        if (row.isFloat)
            return MatLibReadFloat(r, &Field<float>(d, row.offset));
        return MatLibReadInt(r, &Field<int32_t>(d, row.offset));
    }
    for (const SwitchRow& row : kEmitterSwitches) {
        if (row.keyword == code) {
            Field<int32_t>(d, row.offset) = row.value;
            return true;
        }
    }
    for (const BitRow& row : kEmitterBits) {
        if (row.keyword == code) {
            Field<uint32_t>(d, row.offset) |= row.bit;
            return true;
        }
    }
    for (const ListRow& row : kEmitterLists) {
        if (row.keyword == code)
            return MatLibFloatList(r, &Field<float>(d, row.offset), nullptr, row.count, "bad parameter list");
    }
    for (const CurveRow& row : kEmitterCurves) {
        if (row.keyword == code)
            return ReadCurve(r, &Field<float>(d, row.scalar), &Field<float>(d, row.curve));
    }
    void* found = nullptr;
    switch (code) {
        case kKwTexture:
            if (!LookupName(r, "texture not defined", &found, 0))
                return false;
            d.texture = static_cast<V3DTEXTURE*>(found);
            return true;
        case kKwPalette:
            if (!LookupName(r, "palette not defined", &found, 1))
                return false;
            d.palette = found;
            return true;
        case kKwCollection:
            if (!LookupName(r, "collection not defined", &found, 2))
                return false;
            d.collection = found;
            return true;
        case 126: {  // PANEL
            // The old layout has to be cleared because the new one is OR-ed in: with flags 0x42,
            // layout 5 gives 0x40 | 5 = 0x45, whereas without clearing it would be 0x47.
            d.imageFlags &= ~0x1Fu;
            int layout = 0;
            if (!ReadChoice(r, kEmitterPanels, 8, &layout))
                return false;
            d.imageFlags |= uint32_t(layout);
            return true;
        }
        case 167: {  // MATRIX index (x, y, z)
            int index = 0;
            if (!MatLibReadInt(r, &index))
                return false;
            // Out-of-range indexes are clamped, so 7 writes row 2 and -1 writes row 0. Three
            // floats are written, so the fourth column and the last row keep their identity
            // values.
            const int row = index < 0 ? 0 : index > 2 ? 2 : index;
            return MatLibFloatList(r, d.matrix[row], nullptr, 3, "bad parameter list");
        }
        default:
            return MatLibFail(r, "syntax error");
    }
}

const float* Present(const float* curve) {
    return curve[8] == V3D_CURVE_ABSENT ? nullptr : curve;
}

// The whole block is read into a local definition before the owner is called, so a syntax error
// leaves no emitter to release.
bool ReadEmitter(MatLibReader& r, void* system) {
    const V3DPARTICLEOWNER& owner = V3D_ParticleOwner();
    Def d;
    Defaults(d);
    if (!MatLibEachKeyword(r, [&](int code) { return EmitterKeyword(r, d, code); }))
        return false;
    // The definition and its curves live on this stack frame, so the owner may use the pointers
    // only during the call. Curves that were not given are passed as null. An owner without the
    // hook fails just as a refused creation does.
    void* emitter = owner.createEmitter ? owner.createEmitter(&d, Present(d.dampenCurve), Present(d.sizeCurve),
                                                              Present(d.lengthCurve), Present(d.alphaCurve))
                                        : nullptr;
    if (!emitter)
        return MatLibFail(r, "Particle System create failure");
    // The extras depend on the final shape, so they wait until the block is read and the emitter
    // exists. Settings for another shape are accepted in the text but not sent here; image appears
    // twice, as an integer and as a float.
    if ((d.shape == 3 || d.shape == 1) && owner.setImage)
        owner.setImage(emitter, d.imageFlags, d.image, float(d.image), d.frameRate, d.texture);
    else if (d.shape == 5 && owner.setTrail)
        owner.setTrail(emitter, d.texture, d.maxTime, d.interval);
    else if (d.shape == 4 && owner.setCollection)
        owner.setCollection(emitter, d.collection, d.randObject, d.objectIndex, d.orient);
    if (owner.addEmitter)
        owner.addEmitter(emitter, system);
    return true;
}

// Works like ReadEmitter with local variables in place of a definition record. Left empty, the
// block gives an enabled attractor of type 2 at the origin, direction +z, strength 0 and range 1.
bool ReadAttractor(MatLibReader& r, void* system) {
    // Words 162 and 163 give 1 and 2 here but 2 and 3 for an emitter's emitShape, so the tables
    // cannot be shared.
    static constexpr Choice kTypes[] = {{171, 0}, {162, 1}, {163, 2}, {172, 3}, {173, 4}};
    int enabled = 1;
    int type = 2;
    float params[3] = {0, 0, 0};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float strength = 0.0f;
    float range = 1.0f;
    const bool read = MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwOn:
            case kKwOff:
                enabled = code == kKwOn;
                return true;
            case kKwType:
                return ReadChoice(r, kTypes, 5, &type);
            case 90:
                return MatLibFloatList(r, params, nullptr, 3, "bad parameter list");
            case 102:
                return MatLibFloatList(r, position, nullptr, 3, "bad parameter list");
            case 174:
                return MatLibFloatList(r, direction, nullptr, 3, "bad parameter list");
            case 175:
                return MatLibReadFloat(r, &strength);
            case kKwRange:
                return MatLibReadFloat(r, &range);
            default:
                return MatLibFail(r, "syntax error");
        }
    });
    if (!read)
        return false;
    const V3DPARTICLEOWNER& owner = V3D_ParticleOwner();
    void* attractor = owner.createAttractor
                          ? owner.createAttractor(enabled, type, params, position, direction, strength, range)
                          : nullptr;
    if (!attractor)
        return MatLibFail(r, "Particle System create failure");
    if (owner.addAttractor)
        owner.addAttractor(attractor, system);
    return true;
}

// Results go out through the references even on failure, so that the caller can free a system that
// was already created.
bool PartSysBody(MatLibReader& r, void*& system, int& enabled, const char*& category) {
    const V3DPARTICLEOWNER& owner = V3D_ParticleOwner();
    return MatLibEachKeyword(r, [&](int code) {
        switch (code) {
            case kKwOn:
            case kKwOff:
                enabled = code == kKwOn;
                return true;
            case kKwCategory: {
                char name[kMatLibNameSize];
                if (!MatLibReadName(r, name))
                    return MatLibFail(r, "unexpected end of file");
                // The name sits in a buffer local to this case, so the interned pointer is kept
                // instead; setInfo receives it after the block has ended.
                category = V3D_MatLib_InternCategory(name, r.lib);
                return true;
            }
            case kKwEmitter:
            case kKwAttractor:
                // The system is created at the first emitter or attractor and reused by the later
                // ones. A block without either never calls the owner's create hook.
                if (!system && !(system = owner.create ? owner.create() : nullptr))
                    return MatLibFail(r, "Particle System create failure");
                if (!MatLibOpenBrace(r))
                    return false;
                return code == kKwEmitter ? ReadEmitter(r, system) : ReadAttractor(r, system);
            default:
                return MatLibFail(r, "syntax error");
        }
    });
}

}  // namespace

bool MatLibReadPartSys(MatLibReader& r) {
    const V3DPARTICLEOWNER& owner = V3D_ParticleOwner();
    void* system = nullptr;
    int enabled = 1;
    const char* category = nullptr;
    // One bad line discards the whole system, including emitters that were read without error.
    if (!PartSysBody(r, system, enabled, category)) {
        if (system && owner.free)
            owner.free(system);
        return false;
    }
    // A block with no emitter or attractor is valid text but adds nothing to the library, and its
    // ON, OFF and CATEGORY settings are dropped.
    if (!system)
        return true;
    if (owner.setInfo)
        owner.setInfo(system, enabled, g_matLibParse.owner, category);
    // The library takes the system over when the add succeeds. If it refuses, the system is freed
    // here, and the block still counts as read, so parsing can go on.
    if (!V3D_MatLib_Add(r.lib, V3D_ML_PARTICLESYSTEMS, g_matLibParse.blockName, system) && owner.free)
        owner.free(system);
    return true;
}
