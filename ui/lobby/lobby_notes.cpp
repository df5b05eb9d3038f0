// The release notes file of the lobby: a loose file read whole, RTF through the RTF reader.
#include <cstring>
#include <vector>

#include "core/file_layer.h"
#include "core/log.h"
#include "ui/lobby/lobby_actions.h"
#include "ui/lobby/lobby_local.h"

namespace {

// Plain text of an RTF document, at most the file's length.
struct NotesSink {
    std::string* text;
    size_t limit;
};

void AppendNotesChar(void* context, char c) {
    auto* sink = static_cast<NotesSink*>(context);
    if (sink->text->size() < sink->limit)
        sink->text->push_back(c);
}

}  // namespace

namespace lobby {

bool ReadLobbyNotes(VFDIR* dir, const char* path, std::string* text) {
    text->clear();
    VFFILE* file = VF_Open(dir, path, "rb");
    if (!file)
        return false;
    // Only a loose file on disk: the archive's copy is not shown.
    if (!file->stream || file->archiveFile) {
        VF_Close(file);
        return false;
    }
    long length = -1;
    if (VF_Seek(file, 0, 2) == 0)
        length = VF_Tell(file);
    if (length < 0 || length > kNotesFileLimit) {
        LogPrintf(2, "Version notes '%s' refused: %ld bytes (at most %ld)", path, length, kNotesFileLimit);
        VF_Close(file);
        return false;
    }
    VF_Seek(file, 0, 0);
    std::vector<char> bytes(static_cast<size_t>(length));
    const size_t got = length > 0 ? VF_Read(bytes.data(), 1, bytes.size(), file) : 0;
    VF_Close(file);
    bytes.resize(got);
    if (std::strstr(path, ".rtf") || std::strstr(path, ".RTF")) {
        const LobbyActions& a = LobbyActionTable();
        if (!a.readRtf) {
            LogPrintf(2, "Version notes '%s' not shown: no RTF reader", path);
            return false;
        }
        NotesSink sink{text, static_cast<size_t>(length)};
        a.readRtf(bytes.data(), bytes.size(), AppendNotesChar, &sink);
        return true;
    }
    text->assign(bytes.begin(), bytes.end());
    // A NUL in the file ends the text, as it ends the text box's copy.
    text->resize(std::strlen(text->c_str()));
    return true;
}

}  // namespace lobby
