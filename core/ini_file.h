// IniFile: a text settings file kept line by line in file order, looked up case-insensitively and
// written back grouped by section.
#pragma once

#include <cstdint>

#include "core/link_list.h"

// Entry flags.
enum : uint32_t {
    kIniEntryWritten = 1u << 0,   // written by the current or last save
    kIniEntryRead = 1u << 1,      // looked up or set since the load
    kIniEntryModified = 1u << 2,  // differs from the saved value, or did not come from the file
};

// One key of the file; a LinkList item owned by the IniFile. Strings are malloc'd and owned.
struct IniEntry {
    LinkListItem link;
    char key[64];   // at most 63 significant characters
    char* section;  // null outside any section
    char* value;
    char* savedValue;  // the value as last read from or written to the file, or null
    uint32_t flags;
};

// Keys and sections compare without regard to case; a null (or empty) section means the entries outside
// any section. While the object is not loaded every getter answers as for a missing key and every setter
// and Save do nothing. All entry access holds the entry list's lock; the value strings the getters return
// are not protected once they have returned.
class IniFile {
public:
    IniFile() = default;
    // LoadFromText(text) when text is given (the buffer is cut into lines in place), else Load(path).
    IniFile(char* text, const char* path);
    virtual ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Replaces the stored path with a copy (null forgets it). Paths may use backslashes and any case.
    void SetPath(const char* path);
    const char* GetPath() const { return path_; }

    // Empties the object, takes the path when given and reads the stored path. False when the file cannot
    // be opened: the object is then empty and not loaded (Reset starts a new file).
    bool Load(const char* path = nullptr);
    // The same from a NUL-terminated buffer, which is cut at each line feed in place; always true.
    bool LoadFromText(char* text);
    // Empties the object and marks it loaded: a new, empty settings file.
    void Reset();
    // Frees every entry.
    void Clear();
    bool IsLoaded() const { return loaded_; }
    // Whether the next loads keep a line with nothing after its '=' ("Name=") as an entry with an empty value. Off
    // by default: settings files drop such lines. Readers that list a file's keys in order (the keys being names)
    // switch it on so that such a line still names something.
    void SetKeepEmptyValues(bool keep) { keepEmptyValues_ = keep; }

    // The first entry in file order with this key and section, marked read; null when there is none.
    IniEntry* GetEntry(const char* key, const char* section);
    const char* GetString(const char* key, const char* section);
    // True for "TRUE" or "YES" in any case and for exactly "1".
    bool GetBool(const char* key, const char* section);
    int GetInt(const char* key, const char* section);
    long GetLong(const char* key, const char* section);
    unsigned long GetHex(const char* key, const char* section);
    double GetFloat(const char* key, const char* section);
    bool IsKeyModified(const char* key, const char* section);
    bool HasSection(const char* section);
    // The key of the n-th entry (0-based) in file order, among the section's entries when one is given.
    const char* GetKeyAt(int n, const char* section);
    // The first entry; walk on through entry->link.next (not guarded against other threads' changes).
    IniEntry* GetFirstEntry();
    bool IsModified();

    // Sets the value (an empty string for null), appending a new entry when the key is missing.
    void SetString(const char* key, const char* value, const char* section);
    void SetBool(const char* key, bool value, const char* section);
    void SetInt(const char* key, int value, const char* section);
    void SetLong(const char* key, long value, const char* section);
    // Stores the value with two decimals.
    void SetFloat(const char* key, const char* section, double value);
    void MarkWritten(const char* key, const char* section);
    void RemoveKey(const char* key, const char* section);
    // Deletes every entry that the last save did not write.
    void RemoveUnwritten();
    // In section "LOGIN", moves the entry of key to directly after the entry of afterKey, when both exist.
    void MoveLoginKeyAfter(const char* key, const char* afterKey);

    // Writes the file at the stored path, grouped by section. False when not loaded, without a path, or
    // when the file cannot be created or written; the entries are then left as they were.
    bool Save();

private:
    void ParseLine(char* line, char* currentSection);
    void AppendParsed(const char* key, const char* value, const char* section);
    IniEntry* FindEntry(const char* key, const char* section);
    // Adds an appended entry to the index while there is one; DropIndex forgets it after any other change.
    void IndexAppended(IniEntry* entry);
    void DropIndex();
    void FreeEntryStrings(IniEntry* entry);
    void EnsureList();

    // The first entry in file order of each section and key, made from the list when a lookup first needs it, so
    // that a lookup compares no names.
    struct Index;
    Index* index_ = nullptr;
    char* path_ = nullptr;
    LinkList* entries_ = nullptr;
    bool loaded_ = false;
    bool keepEmptyValues_ = false;
};
