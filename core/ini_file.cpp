// IniFile: reading, lookup, editing and the grouped save of settings files.
#include "core/ini_file.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fold_lower.h"
#include "platform/os/path.h"

namespace {

constexpr size_t kMaxName = 63;     // keys and section names
constexpr size_t kMaxValue = 1023;  // values read from a file
constexpr int kLineBuffer = 1089;   // longer lines are read, and parsed, in pieces
constexpr int kFloatDecimals = 2;

// Case-insensitive equality over at most `limit` characters: names are stored cut to 63 characters, so
// a longer name given to a lookup or a setter means the same, cut entry.
bool EqualNoCase(const char* a, const char* b, size_t limit = SIZE_MAX) {
    for (size_t i = 0; i < limit; ++i) {
        int ca = FoldLower(static_cast<unsigned char>(a[i]));
        int cb = FoldLower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
    return true;
}

// A section and key as one name of the index: each folded to lower case and cut where the compares above stop, a
// section marked apart from none (names hold no NUL, so the NUL after the section ends it).
std::string IndexName(const char* key, const char* section) {
    std::string name;
    name.reserve(2 * kMaxName + 2);
    if (section && *section) {
        name += '\1';
        for (size_t i = 0; i < kMaxName && section[i]; ++i)
            name += char(FoldLower(static_cast<unsigned char>(section[i])));
    }
    name += '\0';
    for (size_t i = 0; i < kMaxName && key[i]; ++i)
        name += char(FoldLower(static_cast<unsigned char>(key[i])));
    return name;
}

// An empty section name means no section, like null: entries outside any section are stored with null,
// and an empty header could not be read back.
const char* NoEmpty(const char* section) {
    return section && *section ? section : nullptr;
}

bool SameSection(const char* a, const char* b) {
    if (!a || !b)
        return a == b;
    return EqualNoCase(a, b, kMaxName);
}

char* CopyString(const char* text) {
    return strdup(text ? text : "");
}

// The "C" locale, so numbers read and written here do not depend on the user's locale.
locale_t CLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Formats in the "C" locale (a decimal point whatever the process locale says).
template <typename T>
void FormatC(char* out, size_t size, const char* format, T value) {
    locale_t c = CLocale();
    locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
    std::snprintf(out, size, format, value);
    if (c)
        uselocale(previous);
}

// ASCII printable, whatever the locale: 0x20 to 0x7E.
bool IsPrintable(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

// Lines that hold no setting. "//" comments are recognised in files only, not in text buffers.
bool IsSkipped(const char* line, bool slashComments) {
    char c = line[0];
    if (c == '\0' || c == '\n' || c == '\r' || c == ' ' || c == '#')
        return true;
    return slashComments && c == '/' && line[1] == '/';
}

IniEntry* AsEntry(LinkListItem* item) {
    return reinterpret_cast<IniEntry*>(item);
}

// Holds an entry list's lock for a scope; nothing without a list.
class ListLock {
public:
    explicit ListLock(LinkList* list) : list_(list) {
        if (list_)
            list_->Lock();
    }
    ~ListLock() {
        if (list_)
            list_->Unlock();
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    LinkList* list_;
};

}  // namespace

struct IniFile::Index {
    std::unordered_map<std::string, IniEntry*> first;
};

IniFile::IniFile(char* text, const char* path) {
    if (text) {
        LoadFromText(text);
    } else {
        Load(path);
    }
}

IniFile::~IniFile() {
    Clear();  // drops the index too
    delete entries_;
    std::free(path_);
}

void IniFile::SetPath(const char* path) {
    // Copied before the old one is freed: the caller may pass GetPath() itself.
    char* copy = path ? strdup(path) : nullptr;
    std::free(path_);
    path_ = copy;
}

void IniFile::EnsureList() {
    if (!entries_)
        entries_ = new (std::nothrow) LinkList(sizeof(IniEntry), false);
}

void IniFile::IndexAppended(IniEntry* entry) {
    if (index_)
        index_->first.emplace(IndexName(entry->key, entry->section), entry);  // an earlier one stays first
}

void IniFile::DropIndex() {
    delete index_;
    index_ = nullptr;
}

void IniFile::FreeEntryStrings(IniEntry* entry) {
    std::free(entry->section);
    std::free(entry->value);
    std::free(entry->savedValue);
    entry->section = nullptr;
    entry->value = nullptr;
    entry->savedValue = nullptr;
}

void IniFile::Clear() {
    if (!entries_)
        return;
    ListLock lock(entries_);
    for (LinkListItem* at = entries_->GetHead(); at; at = at->next)
        FreeEntryStrings(AsEntry(at));
    entries_->RemoveAll();
    DropIndex();
}

void IniFile::Reset() {
    Clear();
    EnsureList();
    loaded_ = entries_ != nullptr;
}

bool IniFile::Load(const char* path) {
    loaded_ = false;
    Clear();
    if (path)
        SetPath(path);
    if (!path_)
        return false;
    std::string resolved = os::ResolvePath(path_);
    FILE* file = std::fopen(resolved.c_str(), "r");
    if (!file)
        return false;
    EnsureList();
    if (!entries_) {
        std::fclose(file);
        return false;
    }
    loaded_ = true;
    ListLock lock(entries_);
    char line[kLineBuffer];
    char section[kMaxName + 1] = "";
    while (std::fgets(line, sizeof line, file)) {
        if (IsSkipped(line, true))
            continue;
        ParseLine(line, section);
    }
    // A read error (a directory opens for reading here) is a failed load, not an empty file.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        Clear();
        loaded_ = false;
        return false;
    }
    return true;
}

bool IniFile::LoadFromText(char* text) {
    loaded_ = false;
    Clear();
    EnsureList();
    if (!entries_)
        return false;
    loaded_ = true;
    if (!text)
        return true;
    ListLock lock(entries_);
    char section[kMaxName + 1] = "";
    char* line = text;
    while (*line) {
        char* lineFeed = std::strchr(line, '\n');
        if (lineFeed)
            *lineFeed = '\0';
        if (!IsSkipped(line, false))
            ParseLine(line, section);
        if (!lineFeed)
            break;
        line = lineFeed + 1;
    }
    return true;
}

void IniFile::ParseLine(char* line, char* currentSection) {
    if (line[0] == '[') {
        const char* close = std::strchr(line, ']');
        // "[]" names nothing and is read as an ordinary line below.
        if (close && close > line + 1) {
            size_t length = std::min<size_t>(close - (line + 1), kMaxName);
            std::memcpy(currentSection, line + 1, length);
            currentSection[length] = '\0';
            return;
        }
    }
    const char* key = line;
    while (*key == '=')
        ++key;
    const char* equals = std::strchr(key, '=');
    if (!equals || equals == key)
        return;  // no '=' after the key: not a setting
    char keyText[kMaxName + 1];
    size_t keyLength = std::min<size_t>(equals - key, kMaxName);
    std::memcpy(keyText, key, keyLength);
    keyText[keyLength] = '\0';

    const char* value = equals + 1;
    size_t valueLength = std::min(std::strcspn(value, "\r\n"), kMaxValue);
    if (valueLength == 0 && !keepEmptyValues_)
        return;  // "Name=" keeps no entry
    char valueText[kMaxValue + 1];
    std::memcpy(valueText, value, valueLength);
    valueText[valueLength] = '\0';
    // Files edited by hand end some values with a tab or a stray control byte; at most two are cut and
    // trailing spaces are kept, as they may be part of the value.
    for (int i = 0; i < 2 && valueLength > 0; ++i) {
        if (IsPrintable(static_cast<unsigned char>(valueText[valueLength - 1])))
            break;
        valueText[--valueLength] = '\0';
    }
    AppendParsed(keyText, valueText, currentSection[0] ? currentSection : nullptr);
}

void IniFile::AppendParsed(const char* key, const char* value, const char* section) {
    LinkListItem* item = entries_->AddTail();
    if (!item)
        return;
    IniEntry* entry = AsEntry(item);
    std::snprintf(entry->key, sizeof entry->key, "%s", key);
    entry->section = section ? strdup(section) : nullptr;
    entry->value = CopyString(value);
    entry->savedValue = CopyString(value);
    entry->flags = 0;
    if ((section && !entry->section) || !entry->value || !entry->savedValue) {
        FreeEntryStrings(entry);
        entries_->RemoveItem(item, true);
        return;
    }
    IndexAppended(entry);
}

IniEntry* IniFile::FindEntry(const char* key, const char* section) {
    if (!entries_ || !key || !*key)
        return nullptr;
    if (!index_) {
        index_ = new Index;
        for (LinkListItem* at = entries_->GetHead(); at; at = at->next) {
            IniEntry* entry = AsEntry(at);
            index_->first.emplace(IndexName(entry->key, entry->section), entry);
        }
    }
    const auto found = index_->first.find(IndexName(key, NoEmpty(section)));
    return found == index_->first.end() ? nullptr : found->second;
}

IniEntry* IniFile::GetEntry(const char* key, const char* section) {
    if (!loaded_)
        return nullptr;
    ListLock lock(entries_);
    IniEntry* entry = FindEntry(key, section);
    if (entry)
        entry->flags |= kIniEntryRead;
    return entry;
}

const char* IniFile::GetString(const char* key, const char* section) {
    IniEntry* entry = GetEntry(key, section);
    return entry ? entry->value : nullptr;
}

bool IniFile::GetBool(const char* key, const char* section) {
    // Parsed under the lock: another thread's setter may free the value as soon as it is released.
    ListLock lock(entries_);
    const char* value = GetString(key, section);
    if (!value)
        return false;
    return EqualNoCase(value, "TRUE") || EqualNoCase(value, "YES") || std::strcmp(value, "1") == 0;
}

int IniFile::GetInt(const char* key, const char* section) {
    ListLock lock(entries_);
    const char* value = GetString(key, section);
    return value ? std::atoi(value) : 0;
}

long IniFile::GetLong(const char* key, const char* section) {
    ListLock lock(entries_);
    const char* value = GetString(key, section);
    return value ? std::atol(value) : 0;
}

unsigned long IniFile::GetHex(const char* key, const char* section) {
    ListLock lock(entries_);
    const char* value = GetString(key, section);
    return value ? std::strtoul(value, nullptr, 16) : 0;
}

double IniFile::GetFloat(const char* key, const char* section) {
    ListLock lock(entries_);
    const char* value = GetString(key, section);
    if (!value)
        return 0.0;
    locale_t c = CLocale();
    return c ? strtod_l(value, nullptr, c) : std::strtod(value, nullptr);
}

bool IniFile::IsKeyModified(const char* key, const char* section) {
    ListLock lock(entries_);
    IniEntry* entry = GetEntry(key, section);
    return entry && (entry->flags & kIniEntryModified) != 0;
}

bool IniFile::HasSection(const char* section) {
    section = NoEmpty(section);
    if (!loaded_ || !section)
        return false;
    ListLock lock(entries_);
    for (LinkListItem* at = entries_->GetHead(); at; at = at->next) {
        if (SameSection(AsEntry(at)->section, section))
            return true;
    }
    return false;
}

const char* IniFile::GetKeyAt(int n, const char* section) {
    section = NoEmpty(section);
    if (!loaded_ || n < 0)
        return nullptr;
    ListLock lock(entries_);
    for (LinkListItem* at = entries_->GetHead(); at; at = at->next) {
        IniEntry* entry = AsEntry(at);
        if (section && !SameSection(entry->section, section))
            continue;
        if (n-- == 0)
            return entry->key;
    }
    return nullptr;
}

IniEntry* IniFile::GetFirstEntry() {
    if (!entries_)
        return nullptr;
    return AsEntry(entries_->GetHead());
}

bool IniFile::IsModified() {
    if (!loaded_)
        return false;
    ListLock lock(entries_);
    for (LinkListItem* at = entries_->GetHead(); at; at = at->next) {
        if (AsEntry(at)->flags & kIniEntryModified)
            return true;
    }
    return false;
}

void IniFile::SetString(const char* key, const char* value, const char* section) {
    // A null or empty key cannot be written as a line that reads back; nothing is stored for it.
    if (!loaded_ || !key || !*key)
        return;
    section = NoEmpty(section);
    ListLock lock(entries_);
    char* copy = CopyString(value);
    if (!copy)
        return;
    IniEntry* entry = FindEntry(key, section);
    if (!entry) {
        LinkListItem* item = entries_->AddTail();
        if (!item) {
            std::free(copy);
            return;
        }
        entry = AsEntry(item);
        std::snprintf(entry->key, sizeof entry->key, "%s", key);
        entry->section = section ? strdup(section) : nullptr;
        if (section && !entry->section) {
            std::free(copy);
            entries_->RemoveItem(item, true);
            return;
        }
        entry->flags = kIniEntryModified;
        IndexAppended(entry);
    }
    std::free(entry->value);
    entry->value = copy;
    entry->flags |= kIniEntryRead;
    if (!entry->savedValue || !EqualNoCase(entry->value, entry->savedValue)) {
        entry->flags |= kIniEntryModified;
    } else {
        entry->flags &= ~kIniEntryModified;
    }
}

void IniFile::SetBool(const char* key, bool value, const char* section) {
    SetString(key, value ? "TRUE" : "FALSE", section);
}

void IniFile::SetInt(const char* key, int value, const char* section) {
    char text[32];
    FormatC(text, sizeof text, "%d", value);
    SetString(key, text, section);
}

void IniFile::SetLong(const char* key, long value, const char* section) {
    char text[32];
    FormatC(text, sizeof text, "%ld", value);
    SetString(key, text, section);
}

void IniFile::SetFloat(const char* key, const char* section, double value) {
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", kFloatDecimals);
    char text[400];  // the largest double has 309 integer digits
    FormatC(text, sizeof text, format, value);
    SetString(key, text, section);
}

void IniFile::MarkWritten(const char* key, const char* section) {
    if (!loaded_)
        return;
    ListLock lock(entries_);
    IniEntry* entry = GetEntry(key, section);
    if (entry)
        entry->flags |= kIniEntryWritten;
}

void IniFile::RemoveKey(const char* key, const char* section) {
    if (!loaded_)
        return;
    ListLock lock(entries_);
    IniEntry* entry = FindEntry(key, section);
    if (!entry)
        return;
    FreeEntryStrings(entry);
    entries_->RemoveItem(&entry->link, true);
    DropIndex();
}

void IniFile::RemoveUnwritten() {
    if (!loaded_)
        return;
    ListLock lock(entries_);
    bool wasDeferred = entries_->IsDeferred();
    entries_->SetDeferred(true);
    for (LinkListItem* at = entries_->GetHead(); at; at = at->next) {
        IniEntry* entry = AsEntry(at);
        if (entry->flags & kIniEntryWritten)
            continue;
        FreeEntryStrings(entry);
        entries_->RemoveItem(at, true);
    }
    entries_->SetDeferred(wasDeferred);
    entries_->Purge();
    DropIndex();
}

void IniFile::MoveLoginKeyAfter(const char* key, const char* afterKey) {
    if (!loaded_)
        return;
    ListLock lock(entries_);
    IniEntry* entry = GetEntry(key, "LOGIN");
    IniEntry* after = GetEntry(afterKey, "LOGIN");
    // Moving an entry after itself would link it to itself.
    if (!entry || !after || entry == after)
        return;
    entries_->DetachItem(&entry->link, true);
    entries_->InsertAfter(&entry->link, &after->link);
    DropIndex();  // the first of two equal names may have changed
}

bool IniFile::Save() {
    if (!loaded_ || !entries_ || !path_)
        return false;
    ListLock lock(entries_);
    std::string resolved = os::ResolvePath(path_);
    FILE* file = std::fopen(resolved.c_str(), "w");
    if (!file)
        return false;

    std::vector<IniEntry*> entries;
    for (LinkListItem* at = entries_->GetHead(); at; at = at->next)
        entries.push_back(AsEntry(at));
    // Which entries this save has written; the flags change only once the file is safely on disk.
    std::vector<bool> written(entries.size(), false);
    std::string out;
    auto writeEntry = [&](size_t i) {
        out += entries[i]->key;
        out += '=';
        out += entries[i]->value ? entries[i]->value : "";
        out += '\n';
        written[i] = true;
    };

    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]->section)
            writeEntry(i);
    }
    // Each pass writes the section of its first unwritten entry, gathering all of that section's entries
    // under one header even when they were scattered through the file.
    for (bool wroteAny = true; wroteAny;) {
        wroteAny = false;
        const char* passSection = nullptr;
        for (size_t i = 0; i < entries.size(); ++i) {
            const char* section = entries[i]->section;
            if (!section || written[i])
                continue;
            if (!passSection) {
                passSection = section;
                if (!out.empty())
                    out += '\n';  // a blank line between groups, none before the first
                out += '[';
                out += section;
                out += "]\n";
            }
            if (SameSection(section, passSection)) {
                writeEntry(i);
                wroteAny = true;
            }
        }
    }

    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        return false;  // a full disk is a failed save: the entries still count as unsaved

    for (size_t i = 0; i < entries.size(); ++i) {
        IniEntry* entry = entries[i];
        entry->flags &= ~kIniEntryWritten;
        if (!written[i])
            continue;
        char* saved = CopyString(entry->value);
        if (!saved)
            continue;  // out of memory: keep it marked as not saved
        std::free(entry->savedValue);
        entry->savedValue = saved;
        entry->flags = (entry->flags | kIniEntryWritten) & ~kIniEntryModified;
    }
    return true;
}
