// The Flash layer's ActionScript access: call values and argument lists, invokes, variables, restarts, provider
// data and the movies' own commands.
#include <cstring>

#include "render/flash/flash_local.h"

using namespace flash_local;

namespace {

// Every argument list holds at most this many values (a format's '%' count is bounded by it).
constexpr int kMaxArgs = 64;

// Invokes and variable access find their provider here. A movie that is not live, has a zero
// provider handle or lacks a definition gives null. Callers must still test the callback they
// want, since a provider may leave it empty.
FlashMovieProvider* ProviderOf(FlashMovie* movie) {
    if (!IsLive(movie) || !movie->providerHandle || !movie->def)
        return nullptr;
    return movie->def->provider;
}

// There is one result string for the whole layer, so a returned pointer holds only until the next
// invoke or variable read that yields text, whichever movie it is for. Null leaves the previous
// text in place.
const char* Keep(const char* text) {
    if (!text)
        return nullptr;
    Layer().result = text;
    return Layer().result.c_str();
}

// Points every string value at its copy again (the n-th string value at the n-th copy).
void Repoint(FlashValueList* list) {
    if (!list || !list->strings)
        return;
    // Counts string values only: for "%d%s%d%s", values 1 and 3 take copies 0 and 1. Changing a
    // value's type to or from string therefore shifts the pairing of those after it.
    size_t n = 0;
    for (int i = 0; i < list->count; ++i)
        if (list->values[i].type == FLASH_VALUE_STRING && n < list->strings->copies.size())
            list->values[i].value.string = list->strings->copies[n++].c_str();
}

}  // namespace

// ---- Argument lists --------------------------------------------------------------------------------------------

FlashValueList* V3D_FlashMakeArgsV(const char* format, va_list args) {
    if (!format)
        return nullptr;
    int count = 0;
    for (const char* p = format; *p; ++p)
        if (*p == '%')
            ++count;
    // A format without '%' or with more than 64 gives null, which the invoke functions turn into
    // an empty list.
    if (count == 0 || count > kMaxArgs)
        return nullptr;
    auto* list = new FlashValueList{};
    list->count = count;
    list->values = new FlashValue[count]{};
    list->strings = new FlashArgStrings;
    // The values point into these strings. Growing the vector would move them, and short texts
    // live inside the string object, so their pointers would dangle; the reserve rules that out.
    list->strings->copies.reserve(count);
    int i = 0;
    for (const char* p = format; *p && i < count; ++p) {
        if (*p != '%')
            continue;
        FlashValue& v = list->values[i++];
        // For a '%' at the very end this reads the terminator, which falls through to the null
        // value.
        const char c = p[1];
        if (c == 'd' || c == 'c') {
            v.type = FLASH_VALUE_NUMBER;
            v.value.number = va_arg(args, int32_t);
        } else if (c == 'f') {
            v.type = FLASH_VALUE_NUMBER;
            // A float passed through variable arguments arrives as a double.
            v.value.number = va_arg(args, double);
        } else if (c == 's') {
            const char* text = va_arg(args, const char*);
            list->strings->copies.emplace_back(text ? text : "");
            v.type = FLASH_VALUE_STRING;
            v.value.string = list->strings->copies.back().c_str();
        } else {
            // No argument is consumed here: in "%x%d" the first value is null and the "%d" reads
            // the first argument passed.
            v.type = FLASH_VALUE_NULL;
        }
        // Scanning resumes right after the '%', so the conversion character is looked at again: "%%" gives two
        // null values, and a letter never counts as a '%'.
    }
    return list;
}

FlashValueList* V3D_FlashMakeArgs(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FlashValueList* list = V3D_FlashMakeArgsV(format, args);
    va_end(args);
    return list;
}

// String pointers taken from the list's values die with it, because the copies belong to the list.
void V3D_FlashFreeArgs(FlashValueList* list) {
    if (!list)
        return;
    delete[] list->values;
    delete list->strings;
    delete list;
}

// The list stays with the caller and the provider's answer is dropped. Unlike V3D_FlashInvokeV,
// this does not ask isAvailable first.
void V3D_FlashInvokeList(FlashMovie* movie, const char* path, FlashValueList* list) {
    FlashMovieProvider* p = ProviderOf(movie);
    if (!p || !path || !p->invoke)
        return;
    Repoint(list);
    // The provider is handed a list in every case, so it need not handle a null one.
    static const FlashValueList kNone{};
    p->invoke(movie, movie->providerHandle, path, list ? list : &kNone);
}

const char* V3D_FlashInvokeV(FlashMovie* movie, const char* path, const char* format, va_list args) {
    FlashMovieProvider* p = ProviderOf(movie);
    if (!p || !path || !p->invoke)
        return nullptr;
    // A provider without isAvailable is invoked unasked; one that has it can veto the path.
    if (p->isAvailable && !p->isAvailable(movie, movie->providerHandle, path))
        return nullptr;
    // The invoke formats use only "%d" and "%s"; the list parser reads them the same way.
    FlashValueList* list = format ? V3D_FlashMakeArgsV(format, args) : nullptr;
    static const FlashValueList kNone{};
    const char* answer = p->invoke(movie, movie->providerHandle, path, list ? list : &kNone);
    // The answer must be copied before the list is freed, since a provider could return one of the
    // argument strings.
    const char* kept = Keep(answer);
    V3D_FlashFreeArgs(list);
    return kept;
}

const char* V3D_FlashInvoke(FlashMovie* movie, const char* path, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* result = V3D_FlashInvokeV(movie, path, format, args);
    va_end(args);
    return result;
}

int V3D_FlashIsAvailable(FlashMovie* movie, const char* path) {
    FlashMovieProvider* p = ProviderOf(movie);
    if (!p || !path)
        return 0;
    // Without the callback the answer is 0, even though V3D_FlashInvokeV would still try the call.
    if (p->isAvailable)
        return p->isAvailable(movie, movie->providerHandle, path) ? 1 : 0;
    return 0;
}

void V3D_FlashSetVariable(FlashMovie* movie, const char* path, const char* text) {
    FlashMovieProvider* p = ProviderOf(movie);
    if (p && path && p->setVariable)
        p->setVariable(movie, movie->providerHandle, path, text ? text : "");
}

const char* V3D_FlashGetVariable(FlashMovie* movie, const char* path) {
    FlashMovieProvider* p = ProviderOf(movie);
    if (!p || !path || !p->getVariable)
        return nullptr;
    return Keep(p->getVariable(movie, movie->providerHandle, path));
}

void V3D_FlashRestartMovie(FlashMovie* movie) {
    if (IsLive(movie))
        SendMessage(movie, FLASH_MSG_RESET, 0, 0, 0, 0);
}

void V3D_FlashResetProviderMovies() {
    // Works on a copy because a reset handler may create or destroy movies, and tests each one
    // again before touching it.
    const std::vector<FlashMovie*> all = Layer().movies;
    for (FlashMovie* m : all)
        if (IsLive(m) && m->providerHandle)
            SendMessage(m, FLASH_MSG_RESET, 0, 0, 0, 0);
}

// Movies hosting a native component read a as the sub-kind, b as the byte count, and c and d as up
// to eight bytes of data.
void V3D_FlashSendProviderData(FlashMovie* movie, int a, int b, int c, int d) {
    if (IsLive(movie))
        SendMessage(movie, FLASH_MSG_CUSTOM, a, b, c, d);
}

// Goes from the movie outwards to its command handler; without a handler the command is dropped.
// Native components come through here when no command hook is set.
void V3D_FlashSendCommand(FlashMovie* movie, const char* command, const char* args) {
    if (!IsLive(movie) || !command || !movie->commandHandler)
        return;
    movie->commandHandler(movie, command, args ? args : "", nullptr);
}

// ---- Values ----------------------------------------------------------------------------------------------------

int V3D_FlashArgCount(const FlashValueList* list) {
    return list ? list->count : 0;
}

// An index outside the list gives null, which the value getters accept: reading the number at
// index 9 of a two-value list yields 0.0.
const FlashValue* V3D_FlashArgAt(const FlashValueList* list, int index) {
    if (!list || !list->values || index < 0 || index >= list->count)
        return nullptr;
    return &list->values[index];
}

int V3D_FlashValueType(const FlashValue* value) {
    return value ? value->type : FLASH_VALUE_UNDEFINED;
}

int V3D_FlashValueGetBool(const FlashValue* value) {
    return value && value->type == FLASH_VALUE_BOOL ? value->value.boolean : 0;
}

const char* V3D_FlashValueGetString(const FlashValue* value) {
    return value && value->type == FLASH_VALUE_STRING ? value->value.string : nullptr;
}

// There is no conversion between types: a string value "12" reads as 0.0 here, and the other
// getters are equally strict.
double V3D_FlashValueGetNumber(const FlashValue* value) {
    return value && value->type == FLASH_VALUE_NUMBER ? value->value.number : 0.0;
}

void V3D_FlashValueSetUndefined(FlashValue* value) {
    if (value)
        *value = FlashValue{};
}

void V3D_FlashValueSetBool(FlashValue* value, int b) {
    if (!value)
        return;
    *value = FlashValue{};
    value->type = FLASH_VALUE_BOOL;
    value->value.boolean = b ? 1 : 0;
}

// Keeps the pointer and not a copy, so the text must outlive the value.
void V3D_FlashValueSetString(FlashValue* value, const char* text) {
    if (!value)
        return;
    *value = FlashValue{};
    value->type = FLASH_VALUE_STRING;
    value->value.string = text;
}

void V3D_FlashValueSetNumber(FlashValue* value, double number) {
    if (!value)
        return;
    *value = FlashValue{};
    value->type = FLASH_VALUE_NUMBER;
    value->value.number = number;
}
