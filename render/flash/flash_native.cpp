// The provider that plays the movie stand-in's native movies through the Flash layer.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/movie/movie.h"
#include "render/flash/flash_local.h"

using namespace flash_local;

namespace {

// Bridges the Flash layer's provider callbacks to the native movies of the movie namespace.
// Registration puts these callbacks on a provider; a layer movie created through it then carries
// the native movie's pointer as its integer handle, and the callbacks turn that handle back into
// the pointer and forward the call. Commands travel the other way through ToHost, whose context is
// the FlashMovie given when the native movie was opened. The two lookups at the end cross between
// both kinds of movie.
movie::Movie* Native(intptr_t handle) {
    return reinterpret_cast<movie::Movie*>(handle);
}

void ToHost(void* context, const char* command, const char* argument) {
    V3D_FlashSendCommand(static_cast<FlashMovie*>(context), command, argument);
}

// The provider's name selects the movie to open. With no definition, provider or name nothing is
// opened, and the handle is 0, as it also is when OpenMovie gives null.
intptr_t Create(FlashMovie* m, void*) {
    const char* name = m->def && m->def->provider ? m->def->provider->name : nullptr;
    movie::Movie* native = name ? movie::OpenMovie(name, ToHost, m) : nullptr;
    return reinterpret_cast<intptr_t>(native);
}

void Destroy(FlashMovie*, intptr_t handle) {
    movie::CloseMovie(Native(handle));
}

int Advance(FlashMovie*, intptr_t handle, float seconds) {
    return movie::AdvanceMovie(Native(handle), seconds) ? 1 : 0;
}

int Display(FlashMovie* m, intptr_t handle) {
    return movie::DisplayMovie(Native(handle), m->left, m->top, m->width, m->height) ? 1 : 0;
}

void Message(FlashMovie*, intptr_t handle, int message, int a, int b, int c, int d) {
    movie::SendMovieMessage(Native(handle), message, a, b, c, d);
}

int HitTest(FlashMovie*, intptr_t handle, int x, int y) {
    return movie::HitTestMovie(Native(handle), x, y) ? 1 : 0;
}

int32_t ToInt(double v) {
    // Only NaN differs from itself; it becomes 0.
    if (!(v == v))
        return 0;
    // The clamp comes before the cast because casting a double outside the int32 range is
    // undefined. So 3e9 gives 2147483647 and -2.7 gives -2.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Static, so a returned pointer outlives the call, but the next successful Invoke or GetVariable
// of any native movie overwrites its text.
std::string& Answer() {
    static std::string answer;
    return answer;
}

const char* Invoke(FlashMovie*, intptr_t handle, const char* path, const FlashValueList* list) {
    movie::MovieArgs args;
    for (int i = 0; i < V3D_FlashArgCount(list); ++i) {
        const FlashValue* v = V3D_FlashArgAt(list, i);
        movie::MovieValue out;
        switch (V3D_FlashValueType(v)) {
        case FLASH_VALUE_NUMBER:
            out.isNumber = true;
            out.number = ToInt(V3D_FlashValueGetNumber(v));
            break;
        case FLASH_VALUE_BOOL:
            out.isNumber = true;
            out.number = V3D_FlashValueGetBool(v);
            break;
        case FLASH_VALUE_STRING:
            out.text = V3D_FlashValueGetString(v) ? V3D_FlashValueGetString(v) : "";
            break;
        default:
            break;  // undefined and null pass as an empty text
        }
        args.push_back(std::move(out));
    }
    std::string result;
    if (!movie::CallMovie(Native(handle), path, args, &result))
        return nullptr;
    Answer() = std::move(result);
    return Answer().c_str();
}

int IsAvailable(FlashMovie*, intptr_t handle, const char* path) {
    return movie::MovieHasPath(Native(handle), path) ? 1 : 0;
}

int SetVariable(FlashMovie*, intptr_t handle, const char* path, const char* text) {
    return movie::SetMovieVariable(Native(handle), path, text) ? 1 : 0;
}

const char* GetVariable(FlashMovie*, intptr_t handle, const char* path) {
    std::string text;
    if (!movie::GetMovieVariable(Native(handle), path, &text))
        return nullptr;
    Answer() = std::move(text);
    return Answer().c_str();
}

// The create callback is the mark of a native provider. Handles of other providers must not be
// cast to movie::Movie, so check this before calling Native.
bool IsNativeProvider(const FlashMovieProvider* p) {
    return p && p->create == Create;
}

}  // namespace

FlashMovieProvider* V3D_FlashRegisterNativeMovie(const char* name) {
    if (!name)
        return nullptr;
    if (FlashMovieProvider* existing = V3D_FlashFindProvider(name); IsNativeProvider(existing))
        return existing;
    FlashMovieProvider* p = V3D_FlashRegisterProvider(name, Create, Destroy, Advance, Display, Message);
    if (!p)
        return nullptr;
    // The registering call takes only the five basic callbacks; these are set on the provider it
    // returns.
    p->invoke = Invoke;
    p->isAvailable = IsAvailable;
    p->setVariable = SetVariable;
    p->getVariable = GetVariable;
    p->hitTest = HitTest;
    return p;
}

movie::Movie* V3D_FlashNativeMovie(FlashMovie* movie) {
    if (!IsLive(movie) || !movie->def || !IsNativeProvider(movie->def->provider))
        return nullptr;
    return Native(movie->providerHandle);
}

FlashMovie* V3D_FlashMovieOfNative(movie::Movie* native) {
    // Refused first, since a null argument would otherwise match a movie whose handle is 0.
    if (!native)
        return nullptr;
    for (FlashMovie* m : Layer().movies)
        if (m->def && IsNativeProvider(m->def->provider) && Native(m->providerHandle) == native)
            return m;
    return nullptr;
}
