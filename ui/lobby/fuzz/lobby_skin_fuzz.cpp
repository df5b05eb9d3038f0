// Fuzz target: arbitrary bytes as the lobby skin file read into a copy of the control table: no crash, and nothing
// written outside the rows' four numbers (the guard after the table and every other field stay as they were).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/lexer.h"
#include "ui/lobby/lobby_controls.h"

namespace {

std::string g_bytes;

class BytesSource : public LexSource {
public:
    int Read(void* buffer, int size) override {
        const size_t n = std::min(static_cast<size_t>(size), g_bytes.size() - pos_);
        std::memcpy(buffer, g_bytes.data() + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }
    bool AtEnd() override { return pos_ >= g_bytes.size(); }
    bool Rewind() override {
        pos_ = 0;
        return true;
    }
    int32_t Size() override { return static_cast<int32_t>(g_bytes.size()); }

private:
    size_t pos_ = 0;
};

LexSource* OpenBytes(VFDIR*, const char* path) {
    return std::strcmp(path, "skin.kxp") == 0 ? new BytesSource : nullptr;
}

struct Guarded {
    LobbyControlTable table;
    uint8_t guard[64];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (V3D_LexSetSourceOpener(OpenBytes), true);
    (void)installed;
    g_bytes.assign(reinterpret_cast<const char*>(data), size);
    Guarded copy;
    copy.table = DefaultLobbyControls();
    std::memset(copy.guard, 0xA5, sizeof copy.guard);
    LoadLobbySkinFile(nullptr, "skin.kxp", copy.table.rows);
    for (uint8_t b : copy.guard)
        if (b != 0xA5)
            std::abort();
    const LobbyControlTable fresh = DefaultLobbyControls();
    for (int i = 0; i <= kLobbyControlRows; ++i) {
        const LobbyControlDef& a = copy.table.rows[i];
        const LobbyControlDef& b = fresh.rows[i];
        if (a.name != b.name || a.kind != b.kind || a.id != b.id || a.present != b.present || a.skin != b.skin)
            std::abort();
        if (!b.present && (a.width != b.width || a.height != b.height || a.x != b.x || a.y != b.y))
            std::abort();
    }
    return 0;
}
