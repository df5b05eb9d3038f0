// The toolkit's clipboard service: the private formats "V3D_StringLine" and "V3D_StringBlock" of styled text and
// plain text, over the platform clipboard opened for the main window. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Clipboard {

inline constexpr const char* kLineFormatName = "V3D_StringLine";
inline constexpr const char* kBlockFormatName = "V3D_StringBlock";

// State: 0 not started, 1 started, 2 closed, 3 open.
int32_t GetState();
// Drops the private copy, closes the clipboard when open, clears (or creates) the undo history, creates the
// format cache and, when not started, registers the two private formats. Another program's text is left alone.
void Startup();
// Drops the undo history without messages, the private copy and the format cache; closes the clipboard.
void Shutdown();
// The id of a named format (names compare without regard to case), registered on first use; 0 for a null or empty
// name or when out of memory.
uint32_t RegisterFormat(const char* name);
// The cached id of a name, else 0.
uint32_t FindFormat(const char* name);
uint32_t GetLineFormat();
uint32_t GetBlockFormat();
// In state 1 or 2 opens the clipboard for the main window (state 3); a refused open changes nothing.
void Open();
void Close();
// Needs state 3: empties the clipboard and drops the private copy.
void Empty();
// Needs state 3 and a size above 0: the clipboard then holds exactly these bytes under the format; the two private
// formats are offered as CF_TEXT, CF_DSPTEXT and CF_OEMTEXT as well (their text ends at the first zero byte).
void SetData(const void* source, size_t size, uint32_t format);
// Needs state 3: the bytes under the format in the service's private buffer (valid until the next clipboard
// operation) and their size; null and 0 when there are none.
const void* GetData(uint32_t format, size_t* size);

}  // namespace Clipboard
