// The clipboard: an in-process store of byte blocks by format, opened for a window like the system's. CF_TEXT is
// mirrored to the backend's system clipboard (Windows-1252 here, UTF-8 there); when another program changes the
// system text, the private formats are dropped and its text becomes CF_TEXT. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/message_queue.h"

namespace wnd {

// Standard format numbers keep their Windows values.
inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_OEMTEXT = 7;
inline constexpr uint32_t CF_DSPTEXT = 0x81;
// Registered formats are numbered from here.
inline constexpr uint32_t kFirstRegisteredFormat = 0xC000;

// False when the clipboard is open already or the backend refuses it.
bool OpenClipboard(WindowHandle owner);
// False when it was not open.
bool CloseClipboard();
// Drops every format of the store (the system clipboard is left alone until text is put on it). Needs the
// clipboard open.
bool EmptyClipboard();
// The number of a named format (names compare without regard to ASCII case); 0 for a null or empty name.
uint32_t RegisterClipboardFormat(const char* name);
// Puts a copy of exactly size bytes under the format (replacing what it held). Needs the clipboard open.
bool SetClipboardData(uint32_t format, const void* bytes, size_t size);
bool IsClipboardFormatAvailable(uint32_t format);
// The bytes held under the format and their size, or null. Valid until the clipboard next changes. Needs the
// clipboard open.
const void* GetClipboardData(uint32_t format, size_t* size);
// Forgets everything, registered names included (tests).
void ResetClipboard();

// Windows-1252 bytes to UTF-8 and back (unmappable characters and bad sequences become '?').
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);

}  // namespace wnd
