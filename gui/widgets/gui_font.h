// The GUI font registry: small integer font ids for a face name, point size and flags, with the regular face opened
// at registration and the styled faces opened on first use. Ids start at 1 and stay within 1..255 (a String keeps a
// font id in one byte): they count on across teardowns and wrap past 255, never to an id still registered. Main
// thread only.
#pragma once

#include <cstdint>

struct V3DFONT;

struct Font {
    // The id of the font (registered when new); -1 for a null face, when the regular face cannot be opened or when
    // 255 fonts are registered.
    static int32_t Register(const char* face, int32_t size, int32_t flags);
    // The id of an already registered font, or -1. Never registers.
    static int32_t Find(const char* face, int32_t size, int32_t flags);
    // Register, then the regular face; null when registration fails.
    static V3DFONT* Open(const char* face, int32_t size, int32_t flags);
    // The face for a style (low two bits: 1 italic, 2 bold, 3 bold italic); the regular face when the styled one
    // cannot be opened (it is tried again next time); null for an unregistered id.
    static V3DFONT* GetFace(int32_t id, int32_t style);
    static int32_t GetHeight(int32_t id);        // 0 for an unregistered id
    static int32_t GetAscent(int32_t id);        // 0 for an unregistered id
    static int32_t GetSize(int32_t id);          // the point size; 0 for an unregistered id
    static const char* GetFaceName(int32_t id);  // null for an unregistered id
    static int32_t GetFlags(int32_t id);         // -1 for an unregistered id
    static int32_t GetLoadedStyle(int32_t id);   // 2 bold, 1 italic, 3 bold italic, 0 regular; -1 unregistered
    // Releases every face and entry; the id counter keeps counting (and wraps past 255).
    static void UnregisterAll();
    // Numbers ids from 1 again. Only for the toolkit's shutdown, when no String holds a font id any more: Strings keep
    // ids in one byte, so a program that starts the toolkit many times would otherwise see them wrap.
    static void ResetIds();
};
