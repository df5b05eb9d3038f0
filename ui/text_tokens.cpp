// Player placeholders, typographic characters and the name-list lookups.
#include "ui/text_tokens.h"

#include <cstring>

#include "core/list.h"
#include "core/text_util.h"
#include "game/entities/entity_links.h"
#include "ui/request_local.h"
#include "ui/ui_manager.h"

namespace {

// Row i of kGenderWords holds the words for token i, so both tables must change together. For a
// male player token 3 gives "boy", for a female one "girl".
constexpr const char* kGenderTokens[5] = {"<GenderSex>", "<GenderPlain>", "<GenderFormal>", "<GenderYoung>",
                                          "<GenderTitle>"};
// Male and female words of the five gender tokens, in token order.
constexpr const char* kGenderWords[5][2] = {
    {"male", "female"}, {"man", "woman"}, {"gentleman", "lady"}, {"boy", "girl"}, {"Sir", "Ma'am"},
};

struct Typographic {
    unsigned char code;
    const char* text;
};
// One code can grow into several characters: 0x97 becomes two and 0x85 three, so the result can be
// longer than the input.
constexpr Typographic kTypographic[] = {
    {0x92, "'"}, {0x96, "-"}, {0x97, "--"}, {0x93, "\""}, {0x94, "\""}, {0x85, "..."},
};

// Keeps the scratch arrays large enough for any caller: a capacity of 4096 works as 1024, one of
// 256 stays 256.
size_t Limit(size_t capacity) {
    return capacity < kTokenTextCapacity ? capacity : kTokenTextCapacity;
}

// One token replaced in place through a scratch copy of the text.
void ReplaceInPlace(char* text, size_t capacity, const char* token, const char* value) {
    if (!FindNoCase(text, token))
        return;
    char source[kTokenTextCapacity];
    // The text is rebuilt from this copy, because the output overwrites the buffer the token was
    // found in. The callers have ruled out capacity 0, so capacity - 1 does not wrap.
    std::strncpy(source, text, capacity - 1);
    source[capacity - 1] = '\0';
    ReplaceWordKeepCaseN(text, source, token, value ? value : "", capacity);
}

}  // namespace

PlayerTokenValues LocalPlayerTokenValues() {
    PlayerTokenValues values;
    const PlayerLinks& link = PlayerLink();
    values.name = req::PlayerName();
    // The link's entries are function pointers that may be unset, so each is tested before it is
    // called. Without them the struct's defaults stay.
    values.male = link.gender && link.gender() == 1;
    if (link.factionRankName && link.factionRankName())
        values.rankName = link.factionRankName();
    return values;
}

void ReplacePlayerTokens(char* text, size_t capacity, const PlayerTokenValues& values) {
    capacity = Limit(capacity);
    if (!text || capacity == 0)
        return;
    // The terminator is set before any search, so that a text filling the whole buffer still ends
    // inside it.
    text[capacity - 1] = '\0';
    ReplaceInPlace(text, capacity, "<Name>", values.name);
    for (int i = 0; i < 5; ++i)
        ReplaceInPlace(text, capacity, kGenderTokens[i], kGenderWords[i][values.male ? 0 : 1]);
    ReplaceInPlace(text, capacity, "<FactTitle>", values.rankName && values.rankName[0] ? values.rankName : "clone");
}

void ReplacePlayerTokens(char* text, size_t capacity) {
    ReplacePlayerTokens(text, capacity, LocalPlayerTokenValues());
}

void ReplaceTypographicChars(char* text, size_t capacity) {
    capacity = Limit(capacity);
    if (!text || capacity == 0)
        return;
    text[capacity - 1] = '\0';
    char source[kTokenTextCapacity];
    std::memcpy(source, text, std::strlen(text) + 1);
    size_t out = 0;
    // Reads from the copy since the output can overtake the input: after a 0x85 the write position
    // is two ahead of the read position.
    for (const char* p = source; *p; ++p) {
        const char* replacement = nullptr;
        for (const Typographic& entry : kTypographic)
            if (static_cast<unsigned char>(*p) == entry.code)
                replacement = entry.text;
        const char single[2] = {*p, '\0'};
        // A replacement may be cut in the middle: with capacity 4, "a" followed by 0x85 ends as
        // "a..".
        for (const char* r = replacement ? replacement : single; *r && out + 1 < capacity; ++r)
            text[out++] = *r;
        if (out + 1 >= capacity)
            break;
    }
    text[out] = '\0';
}

bool FindListName(V3DLIST* list, int32_t id, char* buffer, size_t size) {
    if (!list || V3D_ListFindValue(id, list, nullptr) < 0 || !list->cursor)
        return false;
    // Without a buffer the call still tells whether the id exists and still moves the cursor.
    if (buffer && size > 0) {
        const char* name = list->cursor->name ? list->cursor->name : V3D_LIST_UNNAMED;
        std::strncpy(buffer, name, size - 1);
        buffer[size - 1] = '\0';
    }
    return true;
}

bool IsTrainerCountyIn(V3DLIST* counties, int32_t id) {
    char name[256];
    // The match is case-sensitive and sees the first 255 characters of the name.
    return FindListName(counties, id, name, sizeof(name)) && std::strstr(name, "Trainer");
}

bool GetAreaName(UIMgr* ui, int32_t id, char* buffer, size_t size) {
    return ui && FindListName(ui->areaList, id, buffer, size);
}

bool GetPlaceName(UIMgr* ui, int32_t id, char* buffer, size_t size) {
    return ui && FindListName(ui->places, id, buffer, size);
}

bool GetCountyName(UIMgr* ui, int32_t id, char* buffer, size_t size) {
    return ui && FindListName(ui->counties, id, buffer, size);
}

bool IsTrainerCounty(UIMgr* ui, int32_t id) {
    return ui && IsTrainerCountyIn(ui->counties, id);
}
