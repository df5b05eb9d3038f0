// Fuzz target: arbitrary text as a key-binding file (default and user), read through the file layer, saved and read
// back; and the same bytes as a strings file for the string-table parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/strings.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "platform/os/temp_dir.h"

namespace {

KeyMap* StartedKeyMap(const std::string& folder) {
    static KeyMap* keys = [&] {
        VF_Init();
        LogSetLevel(0);  // the skipped-line messages would flood the run
        KeyMap* map = KeyMap::Instance();
        for (const InputActionRow& row : InputActionTable)
            map->RegisterAction(row.id, row.name, row.category, row.handler, row.condition);
        map->SetUserKeymapPath(folder + "/saved_keymap.ini");
        return map;
    }();
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static os::TempDir dir("zx_keymap_fuzz");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = dir.Write("keymap.ini", text);
    KeyMap* keys = StartedKeyMap(dir.path());

    keys->ClearBindings();
    keys->ClearDefaults();
    keys->LoadKeymapFile(path.c_str(), nullptr, true);
    keys->LoadKeymapFile(path.c_str(), nullptr, false);
    keys->AddModifierVariants();
    char buffer[64];
    // Past the highest id (185) too.
    for (int32_t action = 1; action <= 190; ++action) {
        keys->GetKeyText(action, buffer, sizeof buffer);
        keys->GetShortKeyText(action, buffer);
        keys->GetDefaultKeyText(action, 0, buffer);
    }
    // What was read must write out and read back without harm.
    keys->SaveUserKeymap();
    keys->ClearBindings();
    keys->LoadKeymapFile(keys->GetUserKeymapPath().c_str(), nullptr, false);

    StringTable table;
    ParseStringTable(text.data(), text.size(), &table);
    return 0;
}
