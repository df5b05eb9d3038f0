// The native-component list of the Flash layer and the provider whose movies host one component each.
#include "render/flash/flash_components.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/link_table.h"
#include "core/list.h"
#include "core/log.h"
#include "render/flash/flash_local.h"
#include "render/flash/flash_object_links.h"
#include "render/matlib.h"

using namespace flash_local;

namespace {

// Keeps a registry of named native components and a movie provider whose movies each host one
// component instance. Creating such a movie looks the component up by name and makes the instance;
// advance, display and messages then refresh the host's placement and forward to the component's
// callbacks. Commands travel the other way, to a global hook or else to the movie's own handler.
// Everything shares one state object, and registering needs an initialised layer. A component must
// be registered before a movie hosting it is created.
struct Component {
    std::string name;
    FlashNativeObject entry{};
};

// Components and host names are held by pointer because their addresses are handed out: callers
// keep entry pointers and providers keep name pointers, which must survive the vectors growing.
struct NativeState {
    std::vector<std::unique_ptr<Component>> components;
    std::vector<FlashNativeHost*> hosts;                  // every live host, in creation order
    std::vector<std::unique_ptr<std::string>> hostNames;  // the component names the host providers create
    FlashNativeCommandHook hook = nullptr;
};
NativeState& Natives() {
    static NativeState s;
    return s;
}

// An installed hook takes the command instead of the movie, and only the hook receives the record.
// Without one, a host whose movie is no longer live drops the command.
void HostCommand(FlashNativeHost* host, const char* event, const char* text, const uint8_t* record) {
    if (!host || !event)
        return;
    if (!text)
        text = "";
    if (Natives().hook)
        Natives().hook(host, event, text, record);
    else if (IsLive(host->movie))
        V3D_FlashSendCommand(host->movie, event, text);
}

void Unhost(FlashNativeHost* host) {
    NativeState& s = Natives();
    // Taken out of the list before the destroy callback runs, so a reset triggered from that
    // callback cannot reach a half-destroyed host.
    s.hosts.erase(std::remove(s.hosts.begin(), s.hosts.end(), host), s.hosts.end());
    // After V3D_FlashUnregisterNative the component is null and its instance already destroyed, so
    // only the host itself is left to delete.
    if (host->component) {
        if (host->instance && host->component->destroy)
            host->component->destroy(host, host->instance);
        --host->component->instanceCount;
    }
    delete host;
}

FlashNativeHost* HostOf(intptr_t handle) {
    return reinterpret_cast<FlashNativeHost*>(handle);
}

// Copies the movie's rectangle so the component sees current values in the call that follows. The
// flags are rewritten whole, so a component cannot keep a bit of its own there.
void Place(FlashNativeHost* host, const FlashMovie* m) {
    host->left = m->left;
    host->top = m->top;
    host->width = m->width;
    host->height = m->height;
    host->flags = (m->flags & FLASH_PAUSED) ? uint32_t(FLASH_HOST_PAUSED) : 0u;
}

// The provider carries a component name, resolved anew for each movie, so the component may be
// registered after the provider. A return of 0 means that nothing is hosted.
intptr_t HostCreate(FlashMovie* m, void* userData) {
    const auto* name = static_cast<const std::string*>(userData);
    FlashNativeObject* component = name ? V3D_FlashFindNative(name->c_str()) : nullptr;
    if (!component || !component->create)
        return 0;
    auto* host = new FlashNativeHost{};
    host->command = HostCommand;
    host->movie = m;
    host->component = component;
    Place(host, m);
    // Counted before the create callback, which thus sees the new instance included; a failure
    // takes it back. The host joins the list only once it has an instance.
    ++component->instanceCount;
    host->instance = component->create(host);
    if (!host->instance) {
        --component->instanceCount;
        delete host;
        return 0;
    }
    Natives().hosts.push_back(host);
    return reinterpret_cast<intptr_t>(host);
}

void HostDestroy(FlashMovie*, intptr_t handle) {
    Unhost(HostOf(handle));
}

int HostAdvance(FlashMovie* m, intptr_t handle, float seconds) {
    FlashNativeHost* host = HostOf(handle);
    Place(host, m);
    // The component is null once it has been unregistered; the movie then keeps running and gets
    // 0.
    return host->component && host->component->update ? host->component->update(host, host->instance, seconds) : 0;
}

int HostDisplay(FlashMovie* m, intptr_t handle) {
    FlashNativeHost* host = HostOf(handle);
    Place(host, m);
    return host->component && host->component->render ? host->component->render(host, host->instance) : 0;
}

void Event(FlashNativeHost* host, int kind, int subKind, const uint8_t* data, int length) {
    if (host->component && host->component->event)
        host->component->event(host, host->instance, kind, subKind, data, length);
}

void HostMessage(FlashMovie* m, intptr_t handle, int message, int a, int b, int c, int d) {
    FlashNativeHost* host = HostOf(handle);
    Place(host, m);
    // These three message numbers are passed on unchanged as the event kind. Messages other than
    // these and the custom one are ignored.
    if (message == FLASH_MSG_RESET || message == FLASH_MSG_PAUSE || message == FLASH_MSG_RESUME) {
        Event(host, message, 0, nullptr, 0);
    } else if (message == FLASH_MSG_CUSTOM) {
        // A local data event carries its bytes in the two words: at most eight.
        uint8_t bytes[8];
        // Lowest byte first, c before d: c = 0x04030201 gives 1, 2, 3, 4. With b = 6 the component
        // gets those four and the two low bytes of d. The buffer lives only for this call, so a
        // component must copy what it keeps.
        for (int i = 0; i < 4; ++i) {
            bytes[i] = uint8_t(uint32_t(c) >> (8 * i));
            bytes[4 + i] = uint8_t(uint32_t(d) >> (8 * i));
        }
        Event(host, FLASH_NATIVE_DATA, a, bytes, std::clamp(b, 0, 8));
    }
}

}  // namespace

namespace flash_local {

// Called by the layer's shutdown after every movie is gone.
void ShutdownNativeComponents() {
    NativeState& s = Natives();
    // Hosts go first because Unhost still calls into their components and lowers their counts.
    // Each call removes its host from the list, which ends the loop.
    while (!s.hosts.empty())
        Unhost(s.hosts.back());
    s.components.clear();
    s.hostNames.clear();
}

}  // namespace flash_local

FlashNativeObject* V3D_FlashRegisterNative(const char* name, FlashNativeCreate create, FlashNativeDestroy destroy,
                                           FlashNativeUpdate update, FlashNativeRender render, FlashNativeEvent event) {
    if (!name || !name[0] || !Layer().initialised)
        return nullptr;
    // A name already registered keeps its first callbacks; those passed now are ignored.
    if (FlashNativeObject* existing = V3D_FlashFindNative(name))
        return existing;
    auto c = std::make_unique<Component>();
    c->name = name;
    c->entry = FlashNativeObject{nullptr, create, destroy, update, render, event, 0};
    // Points at the component's own copy, so the caller's name need not outlive the call.
    c->entry.name = c->name.c_str();
    Natives().components.push_back(std::move(c));
    LogPrintf(10, "Flash native component: %s", name);
    return &Natives().components.back()->entry;
}

void V3D_FlashUnregisterNative(FlashNativeObject* component) {
    NativeState& s = Natives();
    const std::vector<FlashNativeHost*> hosts = s.hosts;
    for (FlashNativeHost* host : hosts) {
        if (host->component != component)
            continue;
        // The movie stays; it hosts nothing from now on.
        if (host->instance && component->destroy)
            component->destroy(host, host->instance);
        // Clearing both turns later updates, renders and events into no-ops, and keeps Unhost from
        // destroying the instance or lowering the count a second time.
        host->instance = nullptr;
        host->component = nullptr;
        --component->instanceCount;
    }
    // Must follow the loop, which still uses the component; afterwards the caller's pointer is
    // dead.
    s.components.erase(std::remove_if(s.components.begin(), s.components.end(),
                                      [&](const std::unique_ptr<Component>& c) { return &c->entry == component; }),
                       s.components.end());
}

FlashNativeObject* V3D_FlashFindNative(const char* name) {
    if (!name)
        return nullptr;
    for (const auto& c : Natives().components)
        if (c->name == name)
            return &c->entry;
    return nullptr;
}

int V3D_FlashGetNativeCount() {
    return int(Natives().components.size());
}

FlashMovieProvider* V3D_FlashRegisterNativeHostMovie(const char* movieName, const char* component) {
    if (!movieName || !component || !Layer().initialised)
        return nullptr;
    // A movie name already set up as a native host keeps the component it was first given. The
    // create callback tells this provider from others.
    if (FlashMovieProvider* existing = V3D_FlashFindProvider(movieName); existing && existing->create == HostCreate)
        return existing;
    FlashMovieProvider* p =
        V3D_FlashRegisterProvider(movieName, HostCreate, HostDestroy, HostAdvance, HostDisplay, HostMessage);
    if (!p)
        return nullptr;
    // The provider stores only a pointer, so the name is copied to the heap and kept until
    // shutdown.
    Natives().hostNames.push_back(std::make_unique<std::string>(component));
    p->userData = Natives().hostNames.back().get();
    return p;
}

FlashNativeHost* V3D_FlashGetNativeHost(FlashMovie* movie) {
    // Only this provider's handles are host pointers; casting another provider's handle would give
    // a bogus one, hence the comparison.
    if (!IsLive(movie) || !movie->def || !movie->def->provider || movie->def->provider->create != HostCreate)
        return nullptr;
    return HostOf(movie->providerHandle);
}

void V3D_FlashResetNatives() {
    // A copy, because a handler that creates a movie adds to the live list, and its growth would
    // invalidate the iteration.
    const std::vector<FlashNativeHost*> hosts = Natives().hosts;
    for (FlashNativeHost* host : hosts)
        Event(host, FLASH_NATIVE_RESET, 0, nullptr, 0);
}

void V3D_FlashSetNativeCommandHook(FlashNativeCommandHook hook) {
    Natives().hook = hook;
}

FlashObjectLinks& FlashObjectLink() {
    static FlashObjectLinks links;
    return links;
}

int FlashObjectLinksMissing(const char** names, int capacity) {
    static const char* const kNames[] = {"FlashObjectLinks.objectLibrary"};
    return linktable::Missing(FlashObjectLink(), kNames, names, capacity, 0);
}

// Does nothing when the library link is not set or the object has no material library with Flash
// movies. Unlike a custom message, the data is passed by pointer and is not limited to eight
// bytes.
void SceneObject_SendFlashEvent(V3DOBJECT* object, int subKind, const uint8_t* data, int length, int) {
    V3DMATLIB* lib = object && FlashObjectLink().objectLibrary ? FlashObjectLink().objectLibrary(object) : nullptr;
    if (!lib || !lib->flashMovies || length < 0)
        return;
    // Hosts are gathered before any event is sent, so a handler that changes the library's movie
    // list does not disturb the walk. Movies that host no native component are skipped.
    std::vector<FlashNativeHost*> hosts;
    for (V3DLISTNODE* n = lib->flashMovies->head; n; n = n->next)
        if (FlashNativeHost* host = V3D_FlashGetNativeHost(static_cast<FlashMovie*>(n->data)))
            hosts.push_back(host);
    for (FlashNativeHost* host : hosts) {
        // Set before the event so the handler can tell which object it came through; it stays set
        // afterwards.
        host->object = object;
        Event(host, FLASH_NATIVE_DATA, subKind, data, length);
    }
}
