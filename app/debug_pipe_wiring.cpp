// The debug pipe as the tuning tool's transport: open with the link's receive routine, write, close.
#include "app/debug_pipe_wiring.h"

#include "app/tuning_transport.h"
#include "core/debug_pipe.h"

namespace {

struct Link {
    TuningReceive receive;
};

void Deliver(V3DPIPE* pipe, const char* bytes, int32_t count) {
    auto* link = static_cast<Link*>(V3D_PipeContext(pipe));
    if (link && link->receive && count > 0)
        link->receive(bytes, size_t(count));
}

void* Open(const char* host, TuningReceive receive) {
    auto* link = new Link{receive};
    V3DPIPE* pipe = V3D_PipeOpen(host, Deliver, link);
    if (!pipe)
        delete link;
    return pipe;
}

void Close(void* handle) {
    auto* pipe = static_cast<V3DPIPE*>(handle);
    auto* link = static_cast<Link*>(V3D_PipeContext(pipe));
    V3D_PipeClose(pipe);  // the reader is joined first: nothing reads the link after this
    delete link;
}

}  // namespace

void RegisterDebugPipeWiring() {
    TuningTransport().open = Open;
    TuningTransport().write = [](void* pipe, const void* bytes, size_t count) {
        return V3D_PipeWrite(static_cast<V3DPIPE*>(pipe), bytes, count) == 1;
    };
    TuningTransport().close = Close;
}
