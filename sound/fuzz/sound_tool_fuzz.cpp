// Fuzz target: the bytes as what the sound tool sent (16-bit type and length framing), handled by the link over a
// fake scene; the connection is not open, so the answers are skipped while every request is read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/connection.h"
#include "platform/audio/record/record_backend.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/sound_tool_link.h"

namespace {

struct Object {
    double position[3];
    bool alive;
};
struct Record {
    Object* object;
};
std::vector<Record*> g_records;

void* Add(void* object, void*, void (*)(void*)) {
    if (!object)
        return nullptr;
    g_records.push_back(new Record{static_cast<Object*>(object)});
    return g_records.back();
}
void Remove(void* record) {
    for (size_t i = 0; i < g_records.size(); ++i)
        if (g_records[i] == record) {
            delete g_records[i];
            g_records.erase(g_records.begin() + long(i));
            return;
        }
}
int Position(void* record, double* out) {
    const Object* o = static_cast<Record*>(record)->object;
    if (!o->alive)
        return 0;
    for (int i = 0; i < 3; ++i)
        out[i] = o->position[i];
    return 1;
}
const SoundSceneTable kScene = {Add, Remove, Position, nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool selected = audio::SelectBackend("record");
    (void)selected;
    SoundMgr::SetSceneTable(&kScene);
    SoundMgr::ResetToolLink();
    auto* connection = new Connection(SoundMgr::kToolBufferSize, nullptr, SoundMgr::kToolKeepAliveId);
    SoundMgr::AdoptToolConnection(connection);
    // The receive block takes what fits; the rest comes after the first part was handled, as reads would bring it.
    size_t at = 0;
    while (at < size && SoundMgr::GetToolConnection()) {
        Connection* c = SoundMgr::GetToolConnection();
        const int room = c->ReceiveSide().capacity - c->ReceiveSide().length;
        const int n = int(size - at) < room ? int(size - at) : room;
        if (n <= 0 || c->AppendReceived(data + at, n, false) != n)
            break;
        at += size_t(n);
        SoundMgr::ProcessToolMessages();
    }
    SoundMgr::ResetToolLink();
    SoundMgr::SetSceneTable(nullptr);
    return 0;
}
