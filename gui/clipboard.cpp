// The toolkit's clipboard service over the platform clipboard.
#include "gui/clipboard.h"

#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "gui/text.h"
#include "gui/undo_history.h"
#include "platform/window/clipboard.h"
#include "platform/window/main_window.h"

namespace {

// Wraps the platform clipboard in a small state machine and keeps a private copy of the last block
// written or read. Startup moves the state from 0 to 1, a successful Open to 3, Close to 2, and
// Shutdown back to 0. Empty, SetData and GetData act only in state 3, so callers bracket them with
// Open and Close. The copy is managed by KeepCopy and DropPrivateCopy, and the pointer GetData
// returns is that same buffer.
struct Service {
    int32_t state = 0;
    V3DLIST* formats = nullptr;  // entries: name, value = format id
    uint32_t lineFormat = 0;
    uint32_t blockFormat = 0;
    uint32_t lastFormat = 0;
    uint8_t* lastBytes = nullptr;
    size_t lastSize = 0;
};
Service g_clip;

void DropPrivateCopy() {
    V3D_FreeHook(g_clip.lastBytes);
    g_clip.lastBytes = nullptr;
    g_clip.lastSize = 0;
    g_clip.lastFormat = 0;
}

// Keeps the private copy of the last block put on or read from the clipboard; false when out of memory.
bool KeepCopy(const void* bytes, size_t size, uint32_t format) {
    // A block of the same size reuses the buffer, so a pointer handed out earlier may stay valid
    // but show new bytes.
    if (size != g_clip.lastSize || !g_clip.lastBytes) {
        V3D_FreeHook(g_clip.lastBytes);
        // An empty block still allocates one byte, so that null can only mean out of memory.
        g_clip.lastBytes = static_cast<uint8_t*>(V3D_MallocHook(size ? size : 1));
        g_clip.lastSize = g_clip.lastBytes ? size : 0;
        if (!g_clip.lastBytes)
            return false;
    }
    if (size)
        std::memcpy(g_clip.lastBytes, bytes, size);
    g_clip.lastFormat = format;
    return true;
}

void CloseIfOpen() {
    if (g_clip.state == 3) {
        wnd::CloseClipboard();
        g_clip.state = 2;
    }
}

}  // namespace

namespace Clipboard {

int32_t GetState() {
    return g_clip.state;
}

void Startup() {
    // The system clipboard is not emptied: what another program (or an earlier run) copied stays pasteable.
    DropPrivateCopy();
    CloseIfOpen();
    UndoHistory::Start();
    V3D_ListDestroy(g_clip.formats);
    // The list must exist before the formats are registered, because RegisterFormat answers 0
    // without it.
    g_clip.formats = V3D_ListCreate();
    // A repeated Startup without Shutdown skips this and keeps the two stored ids.
    if (g_clip.state == 0) {
        g_clip.lineFormat = RegisterFormat(kLineFormatName);
        g_clip.blockFormat = RegisterFormat(kBlockFormatName);
        g_clip.state = 1;
    }
}

void Shutdown() {
    UndoHistory::Stop();
    DropPrivateCopy();
    CloseIfOpen();
    V3D_ListDestroy(g_clip.formats);
    g_clip.formats = nullptr;
    // Stopped: the next start registers the private formats again.
    g_clip.state = 0;
}

uint32_t RegisterFormat(const char* name) {
    if (!name || !*name)
        return 0;
    if (const uint32_t cached = FindFormat(name))
        return cached;
    const uint32_t id = wnd::RegisterClipboardFormat(name);
    // When the name cannot be cached the result is 0, although the platform already knows the
    // format.
    if (id == 0 || !g_clip.formats || !V3D_ListAddTail(g_clip.formats, name, int32_t(id), nullptr))
        return 0;
    return id;
}

uint32_t FindFormat(const char* name) {
    if (!name || !g_clip.formats)
        return 0;
    for (const V3DLISTNODE* n = g_clip.formats->head; n; n = n->next) {
        if (Text::CompareNoCase(n->name, name) == 0)
            return uint32_t(n->value);
    }
    return 0;
}

uint32_t GetLineFormat() {
    return g_clip.lineFormat;
}
uint32_t GetBlockFormat() {
    return g_clip.blockFormat;
}

void Open() {
    // Nothing is returned, so a caller learns of a refused open by checking GetState for 3.
    if ((g_clip.state == 1 || g_clip.state == 2) && wnd::OpenClipboard(wnd::MainWindow().window))
        g_clip.state = 3;
}

void Close() {
    CloseIfOpen();
}

void Empty() {
    if (g_clip.state != 3)
        return;
    wnd::EmptyClipboard();
    DropPrivateCopy();
}

void SetData(const void* source, size_t size, uint32_t format) {
    if (g_clip.state != 3 || size == 0 || !source)
        return;
    // This frees the private copy, so source must not be a pointer obtained from GetData.
    Empty();
    wnd::SetClipboardData(format, source, size);
    // A private format whose registration failed has id 0; the first test keeps format 0 from
    // matching it.
    if (format != 0 && (format == g_clip.lineFormat || format == g_clip.blockFormat)) {
        // Plain-text readers see the text before the zero byte; the attribute data follows it.
        wnd::SetClipboardData(wnd::CF_TEXT, source, size);
        wnd::SetClipboardData(wnd::CF_DSPTEXT, source, size);
        wnd::SetClipboardData(wnd::CF_OEMTEXT, source, size);
    }
    // If this runs out of memory the platform clipboard still holds the data; only the private
    // copy is lost.
    KeepCopy(source, size, format);
}

const void* GetData(uint32_t format, size_t* size) {
    // Set first so that each early return below reports size 0 along with null.
    if (size)
        *size = 0;
    if (g_clip.state != 3)
        return nullptr;
    size_t blockSize = 0;
    const void* block = wnd::GetClipboardData(format, &blockSize);
    if (!block)
        return nullptr;
    // The caller gets our copy rather than the platform's block, so the bytes can still be read
    // after Close.
    if (!KeepCopy(block, blockSize, format))
        return nullptr;
    if (size)
        *size = g_clip.lastSize;
    return g_clip.lastBytes;
}

}  // namespace Clipboard
