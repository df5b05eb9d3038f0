// Fuzz target: the bytes as a "ZXFA" face actor archive: read it, then play every animation of the first group on
// an instance, tick it and read its bones.
#include <cstddef>
#include <cstdint>

#include "platform/face/face.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    face::Archive* archive = face::CreateArchive(face::CreateMemoryStore(data, size));
    face::Actor* actor = face::CreateActor();
    if (face::OpenArchive(archive) && face::ReadActor(actor, archive)) {
        face::Instance* instance = face::CreateInstance(actor);
        face::Name* name = face::CreateName(face::NodeCount(actor) > 0 ? face::NodeName(actor, 0) : "x");
        for (int a = 0; a < face::AnimCount(actor, 0) && a < 4; ++a) {
            face::Play(instance, face::GroupName(actor, 0), face::AnimName(actor, 0, a));
            face::SetRegister(instance, name, 0.5f);
            face::BeginUpdate(instance);
            face::Tick(instance, 0.5, 1.0);
            face::Tick(instance, -1.0, 2.0);
            face::EndUpdate(instance);
            face::BoneTransform t;
            for (int b = 0; b < face::BoneCount(actor) && b < 16; ++b)
                face::GetBoneTransform(instance, b, &t);
            face::Stop(instance);
        }
        face::ClearCallLog();
        face::FreeName(name);
        face::DestroyInstance(instance);
    }
    face::DestroyActor(actor);
    face::DestroyArchive(archive);
    return 0;
}
