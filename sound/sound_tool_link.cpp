// The sound tool link: the connection to the sound designer's tool, the messages both ways, the instances that live
// in the tool, the object handles the tool may name and the tracked objects.
#include "sound/sound_tool_link.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "net/connection.h"
#include "platform/net/socket.h"
#include "platform/os/process_spawn.h"
#include "platform/os/registry.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "sound/sound.h"
#include "sound/sound_local.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

// Bounds on what the tool can make the client keep.
constexpr size_t kMaxTracking = 1024;
// DefaultItem ignores items past this number, so a list that never ends cannot grow without limit.
constexpr int kMaxListItems = 4096;
constexpr size_t kMaxToolInstances = 65536;
constexpr size_t kMaxObjectHandles = 4096;
constexpr int kNameKept = 128;  // names from the tool: at most 127 characters kept
constexpr uint32_t kRetryPauseMs = 100;
constexpr uint32_t kFrontWaitMs = 10;
constexpr uint32_t kBehindWaitMs = 60;

// An instance that runs in the tool: what the client gave it and the provider and owner words it sent for them.
struct ToolInstance {
    intptr_t provider;
    // Stays in the client and is handed to the world table when the instance ends.
    void* owner;
    // The two words as they went out. FindInstance compares them with what a message from the tool
    // carries.
    int32_t sentProvider;
    int32_t sentOwner;
};

// An object's node that went out to the tool. The handle is (generation << 16) | (slot + 1), so a handle of an
// object that is gone never names a later one; a slot is retired after its last generation.
struct ObjectSlot {
    void* object = nullptr;
    // Null when the slot stands for the object's base and not for one of its nodes.
    void* node = nullptr;
    void* record = nullptr;  // the scene's move-callback record, which tells whether the object still exists
    // Raised before each issue, so the first handle of a slot has generation 1; slot 0 starts with
    // 0x00010001.
    uint16_t generation = 0;
};

// The id is the tool's own name for the tracking, and the record is what the scene passes back
// when the object moves.
struct Tracking {
    int32_t id;
    void* record;
};

// Declared ahead because LinkState uses them as the initial list callbacks.
void DefaultBegin(intptr_t);
void DefaultItem(int value, const char* name, intptr_t);
void DefaultEnd(intptr_t);

struct LinkState {
    // Set once the link has been made and cleared by ResetToolLink. A connection that closes
    // leaves it set.
    int toolLink = 0;
    Connection* connection = nullptr;
    // The last instance id given out. ToolStartInstance counts on from it and goes back to 1 after
    // INT32_MAX, so ids stay positive.
    int32_t counter = 0;
    int port = SoundMgr::kToolPort;
    std::unordered_map<uint32_t, ToolInstance> instances;
    // Slots are reused but not erased while the link lives, since their position is part of the
    // handles already sent.
    std::vector<ObjectSlot> objects;
    // Positions ready for reuse; retired slots are left out.
    std::vector<uint32_t> freeObjects;
    // Slots whose record is set. This count, not the size of the vector, is held against
    // kMaxObjectHandles.
    size_t liveObjects = 0;
    std::vector<Tracking> tracking;
    V3DLIST* received = nullptr;
    SoundMgr::ToolListBegin begin = DefaultBegin;
    SoundMgr::ToolListItem item = DefaultItem;
    SoundMgr::ToolListEnd end = DefaultEnd;
    intptr_t beginContext = 0, itemContext = 0, endContext = 0;
    void (*handler)(intptr_t) = nullptr;
    intptr_t handlerValue = 0;
};

LinkState g_link;

// A new list from the tool replaces the one received before.
void DefaultBegin(intptr_t) {
    V3D_ListDestroy(g_link.received);
    g_link.received = nullptr;
}

void DefaultItem(int value, const char* name, intptr_t) {
    if (!g_link.received)
        g_link.received = V3D_ListCreate();
    if (g_link.received && g_link.received->count < kMaxListItems)
        V3D_ListAddTail(g_link.received, name, value, nullptr);
}

// The list is complete at this point, so the handler can fetch it with CopyToolList.
void DefaultEnd(intptr_t) {
    if (g_link.handler)
        g_link.handler(g_link.handlerValue);
}

bool Open() {
    return g_link.connection && g_link.connection->IsOpen();
}

// Every Begin that returns true must be followed by the message's fields and one End. After false
// nothing was started and End must not be called. Callers that have already tested Open() ignore
// the result.
bool Begin(int type) {
    if (!Open())
        return false;
    g_link.connection->BeginMessage(type);
    return true;
}

void End() {
    g_link.connection->EndMessageAndSend();
}

// A null vector is written as three zeros, so the field keeps its length.
void WriteVector(const float* v) {
    for (int i = 0; i < 3; ++i)
        g_link.connection->WriteFloat(v ? v[i] : 0.0f);
}

// One byte says whether a vector follows; an absent one takes no further room.
void WriteOptionalVector(const float* v) {
    g_link.connection->WriteUInt8(v ? 1 : 0);
    if (v)
        WriteVector(v);
}

// ---- Object handles -------------------------------------------------------------------------------------------------

const SoundSceneTable* Scene() {
    const SoundSceneTable* scene = SoundMgr::GetSceneTable();
    // All three callbacks are required together, so callers that get a table may use any of them
    // without testing.
    return scene && scene->addObjectCallback && scene->removeObjectCallback && scene->getCallbackNodePosition ? scene
                                                                                                             : nullptr;
}

void NoMove(void*) {
    // The record only tells whether the object still exists.
}

uint32_t HandleOfSlot(size_t index) {
    // Slot 4 in generation 2 gives 0x00020005. Adding 1 keeps the low half from being 0, so no
    // valid handle equals 0.
    return (uint32_t(g_link.objects[index].generation) << 16) | uint32_t(index + 1);
}

// The live slot of a handle, or null (0, unknown, an object that is gone).
ObjectSlot* ResolveObject(uint32_t handle) {
    // A low half of 0 wraps round to 0xFFFFFFFF here, which the size test below rejects.
    const uint32_t index = (handle & 0xFFFF) - 1;
    if (handle == 0 || index >= g_link.objects.size())
        return nullptr;
    ObjectSlot& slot = g_link.objects[index];
    // A free slot has no record, and a reused one has a higher generation, so old handles fail
    // here.
    if (!slot.record || slot.generation != (handle >> 16))
        return nullptr;
    double p[3];
    const SoundSceneTable* scene = Scene();
    // The position is thrown away; the call is made to learn whether the object still exists.
    if (!scene || !scene->getCallbackNodePosition(slot.record, p))
        return nullptr;
    return &slot;
}

// Takes back the scene's callback and empties the slot. Calling it for an empty slot does nothing,
// which lets ResetToolLink run it over the whole table.
void ReleaseObject(size_t index) {
    ObjectSlot& slot = g_link.objects[index];
    if (!slot.record)
        return;
    if (const SoundSceneTable* scene = Scene())
        scene->removeObjectCallback(slot.record);
    slot.record = nullptr;
    slot.object = slot.node = nullptr;
    --g_link.liveObjects;
    // After generation 0xFFFF the next increase would wrap to 0 and begin to repeat old handles,
    // so the slot is not offered again.
    if (slot.generation < 0xFFFF)
        g_link.freeObjects.push_back(uint32_t(index));
}

// The handle of an object's node for the tool: the live one already issued, else a new one; 0 for no object, no
// scene or a full table.
uint32_t IssueObject(void* object, void* node) {
    if (!object)
        return 0;
    // The base and each node of an object have slots of their own, so the pair is compared. A pair
    // that is already out keeps its handle.
    for (size_t i = 0; i < g_link.objects.size(); ++i)
        if (g_link.objects[i].record && g_link.objects[i].object == object && g_link.objects[i].node == node)
            return HandleOfSlot(i);
    const SoundSceneTable* scene = Scene();
    if (!scene || g_link.liveObjects >= kMaxObjectHandles)
        return 0;
    size_t index;
    if (!g_link.freeObjects.empty()) {
        index = g_link.freeObjects.back();
        // The slot number plus 1 must fit in 16 bits: the last slot is 0xFFFE, which gives 0xFFFF.
        g_link.freeObjects.pop_back();
    } else if (g_link.objects.size() < 0xFFFF) {
        index = g_link.objects.size();
        // This may move the whole vector, so a pointer from ResolveObject must not be held across
        // a call to IssueObject.
        g_link.objects.push_back({});
    } else {
        return 0;
    }
    void* record = scene->addObjectCallback(object, node, NoMove);
    if (!record) {
        // No handle went out, so the slot goes back with its generation unchanged.
        g_link.freeObjects.push_back(uint32_t(index));
        return 0;
    }
    ObjectSlot& slot = g_link.objects[index];
    slot.object = object;
    slot.node = node;
    slot.record = record;
    ++slot.generation;
    ++g_link.liveObjects;
    return HandleOfSlot(index);
}

// The object field of a message: the handle of the object's base; the node field: the handle of the node, 0 for
// none.
void WriteObjectAndNode(void* object, void* node) {
    g_link.connection->WriteInt32(int32_t(IssueObject(object, nullptr)));
    g_link.connection->WriteInt32(node ? int32_t(IssueObject(object, node)) : 0);
}

// ---- Tracked objects ------------------------------------------------------------------------------------------------

void SendTrackedPosition(int32_t id, void* record) {
    if (!Begin(SoundMgr::kToolTrackedPosition))
        return;
    double p[3];
    const SoundSceneTable* scene = Scene();
    const bool present = scene && scene->getCallbackNodePosition(record, p);
    const float at[3] = {float(p[0]), float(p[1]), float(p[2])};
    g_link.connection->WriteInt32(id);
    // An object without a position goes out as its id and a single 0 byte.
    WriteOptionalVector(present ? at : nullptr);
    End();
}

void OnTrackedObjectMoved(void* record) {
    // Each tracking registered a record of its own, so the record alone finds the id to report
    // under.
    for (const Tracking& t : g_link.tracking)
        if (t.record == record) {
            SendTrackedPosition(t.id, record);
            return;
        }
}

void TrackObject(int32_t id, uint32_t objectHandle, uint32_t nodeHandle) {
    ObjectSlot* base = ResolveObject(objectHandle);
    // The first handle must name an object's base, not a node.
    if (!base || base->node || g_link.tracking.size() >= kMaxTracking)
        return;
    void* node = nullptr;
    if (nodeHandle) {
        ObjectSlot* named = ResolveObject(nodeHandle);
        // The node has to belong to the object named by the first handle. A node handle of 0
        // tracks the base itself.
        if (!named || named->object != base->object)
            return;
        node = named->node;
    }
    // Scene() cannot be null here, since ResolveObject has just succeeded through it. A second
    // record is needed because the slot's own one ignores moves.
    void* record = Scene()->addObjectCallback(base->object, node, OnTrackedObjectMoved);
    if (!record)
        return;
    g_link.tracking.push_back({id, record});
    // Sent at once, so the tool has a position before the object first moves.
    SendTrackedPosition(id, record);
}

void StopTracking(int32_t id) {
    for (size_t i = 0; i < g_link.tracking.size(); ++i)
        if (g_link.tracking[i].id == id) {
            // The callback is removed before the entry, so the scene does not go on reporting a
            // record that no id belongs to.
            if (const SoundSceneTable* scene = Scene())
                scene->removeObjectCallback(g_link.tracking[i].record);
            g_link.tracking.erase(g_link.tracking.begin() + long(i));
            return;
        }
}

// ---- Requests from the tool -----------------------------------------------------------------------------------------

// The instance the client started under that id, when the provider and owner words are the ones it sent.
ToolInstance* FindInstance(uint32_t id, int32_t provider, int32_t owner) {
    auto it = g_link.instances.find(id);
    // The id alone is not enough: both echoed words must match too, so a message meant for another
    // use of the id finds nothing.
    if (it == g_link.instances.end() || it->second.sentProvider != provider || it->second.sentOwner != owner)
        return nullptr;
    return &it->second;
}

void AnswerVariable() {
    Connection* c = g_link.connection;
    // The fields must be read in the order the tool wrote them, even those that turn out not to be
    // needed.
    const int32_t id = c->ReadInt32();
    char name[kNameKept];
    c->ReadString(name, sizeof name);
    const int32_t provider = c->ReadInt32();
    const int32_t owner = c->ReadInt32();
    intptr_t value = 0;
    // The instance itself lives in the tool: a variable that needs its record ("range") is not ready here, and so
    // is any variable of an instance the client does not know.
    int kind = 3;
    if (ToolInstance* instance = FindInstance(uint32_t(id), provider, owner))
        if (strcasecmp(name, "range") != 0)
            kind = SoundMgr::GetVariable(nullptr, instance->provider, instance->owner, name, &value);
    // A string without a pointer cannot be written, so it is answered as not ready.
    if (kind == 1 && !value)
        kind = 3;
    // The value is worked out before the answer is begun, so anything GetVariable does happens
    // outside the message.
    if (!Begin(SoundMgr::kToolVariableAnswer))
        return;
    c->WriteInt32(id);
    c->WriteString(name);
    switch (kind) {
    case 0:
        c->WriteInt32(0);
        c->WriteInt32(int32_t(value));
        break;
    case 1:
        c->WriteInt32(1);
        c->WriteString(reinterpret_cast<const char*>(value));
        break;
    case 2: {
        c->WriteInt32(2);
        // A float travels in the low 32 bits of the integer as its bit pattern, so it is copied
        // and not converted: 0x3F800000 is 1.0.
        const uint32_t bits = uint32_t(value);
        float f;
        std::memcpy(&f, &bits, 4);
        c->WriteFloat(f);
        break;
    }
    default:
        c->WriteInt32(3);
        break;
    }
    End();
}

void InstanceEnded() {
    Connection* c = g_link.connection;
    const int32_t id = c->ReadInt32();
    const int32_t provider = c->ReadInt32();
    const int32_t owner = c->ReadInt32();
    ToolInstance* instance = FindInstance(uint32_t(id), provider, owner);
    if (!instance)
        return;
    // Copied because the erase below destroys the entry the pointer refers to.
    const ToolInstance ended = *instance;
    // Removed before the world is told, so during that callback the id no longer counts as a tool
    // instance.
    g_link.instances.erase(uint32_t(id));
    const SoundWorldTable* world = SoundMgr::GetWorldTable();
    // Only themes and emitters are told. The test for 0 keeps an instance without a provider from
    // matching a getter that returns 0.
    const bool owned = ended.provider != 0 && (ended.provider == SoundMgr::GetThemeProviderId() ||
                                               ended.provider == SoundMgr::GetEmitterProviderId());
    if (owned && world && world->onInstanceEnded)
        world->onInstanceEnded(int(ended.provider), ended.owner, uint32_t(id));
}

void AnswerOcclusion() {
    Connection* c = g_link.connection;
    // The id is returned unchanged with the answer, which lets the tool pair it with its question.
    const int32_t id = c->ReadInt32();
    float point[3];
    for (float& v : point)
        v = c->ReadFloat();
    const int result = SoundMgr::TestOcclusion(point);
    if (!Begin(SoundMgr::kToolOcclusionAnswer))
        return;
    c->WriteInt32(id);
    c->WriteInt32(result);
    End();
}

void HandleMessage(int type) {
    Connection* c = g_link.connection;
    switch (type) {
    case SoundMgr::kToolVariableRequest:
        AnswerVariable();
        break;
    case SoundMgr::kToolInstanceEnded:
        InstanceEnded();
        break;
    case SoundMgr::kToolTrackObject: {
        // Read into locals one by one, because C++ does not fix the order in which function
        // arguments are evaluated.
        const int32_t id = c->ReadInt32();
        const uint32_t object = c->ReadUInt32();
        const uint32_t node = c->ReadUInt32();
        TrackObject(id, object, node);
        break;
    }
    case SoundMgr::kToolStopTracking:
        StopTracking(c->ReadInt32());
        break;
    case SoundMgr::kToolOcclusionQuery:
        AnswerOcclusion();
        break;
    case SoundMgr::kToolListBegins:
        // SetToolListCallbacks accepts null, so each of the three callbacks is tested before use.
        if (g_link.begin)
            g_link.begin(g_link.beginContext);
        break;
    case SoundMgr::kToolListItem: {
        const int32_t value = c->ReadInt32();
        // The name lives in this buffer, so a callback that keeps it needs its own copy.
        char name[kNameKept];
        c->ReadString(name, sizeof name);
        if (g_link.item)
            g_link.item(value, name, g_link.itemContext);
        break;
    }
    case SoundMgr::kToolListEnds:
        if (g_link.end)
            g_link.end(g_link.endContext);
        break;
    default:
        break;  // other types are skipped
    }
}

// Connects to the host (or this machine) once.
bool TryConnect(const char* address) {
    return g_link.connection->Connect(address && *address ? address : "127.0.0.1", g_link.port);
}

// Starts the tool from the folder the registry names; false when it is not installed or could not be started.
bool StartTool() {
    os::RegistryKey key;
    if (!key.Open(SoundMgr::kToolRegistryKey))
        return false;
    char folder[1024];
    size_t size = sizeof folder;
    // An empty folder counts as not installed. It would also leave path empty, and path.back()
    // below needs at least one character.
    if (!key.QueryValue(SoundMgr::kToolRegistryValue, folder, &size) || folder[0] == 0)
        return false;
    std::string path = folder;
    // The registry value may use backslashes: C:\Tools becomes C:/Tools/ before the program name
    // is added.
    for (char& ch : path)
        if (ch == '\\')
            ch = '/';
    if (path.back() != '/')
        path += '/';
    path += SoundMgr::kToolProgram;
    if (!os::SpawnProcess({path})) {
        LogPrintf(1, "Sound tool: could not start %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

namespace SoundMgr {

int OpenToolConnection(wnd::WindowTag* window, const char* address) {
    // An existing connection object is never reopened here; when it is closed the answer is 0
    // until it has been removed.
    if (g_link.connection)
        return g_link.connection->IsOpen() ? 1 : 0;
    // g_link owns the connection. It is deleted on failure below, on a close event, by
    // ResetToolLink and by AdoptToolConnection.
    g_link.connection = new Connection(kToolBufferSize, window, kToolKeepAliveId);
    // The framing is chosen before connecting, so the first message already uses it.
    g_link.connection->SetPlainFraming(true);
    g_link.connection->SetWideIds(true);
    g_link.connection->SetWideLengths(false);
    bool open = TryConnect(address);
    // The tool is started only when no address was given, since a named address may be another
    // machine.
    if (!open && !(address && *address) && StartTool()) {
        // The tool needs a moment before it listens: try again for a bounded time.
        const uint32_t start = os::TickCount();
        // The unsigned difference stays right when the tick count wraps past 0.
        while (!(open = TryConnect(address)) && os::TickCount() - start < kToolStartWaitMs)
            os::Sleep(kRetryPauseMs);
    }
    if (!open) {
        delete g_link.connection;
        g_link.connection = nullptr;
        return 0;
    }
    // Set after the connection stands, so no event reaches OnToolEvent while the attempts are
    // running. The greeting that follows is the first message sent.
    g_link.connection->SetEventCallback(OnToolEvent);
    Begin(kToolHello);
    End();
    return 1;
}

// Connects and then brings the tool up to date with the listener, occlusion mode, running
// instances, region, parameter row, interior and playing sounds. While toolLink is set, further
// calls do nothing.
void ConnectTool(wnd::WindowTag* window, const char* address) {
    if (g_link.toolLink || !OpenToolConnection(window, address))
        return;
    // Set before the calls below, so code they reach already sees IsToolConnected() return 1.
    g_link.toolLink = 1;
    double position[3];
    float forward[3], up[3];
    GetListener(position, nullptr, forward, up, nullptr);
    ToolSendListener(position, forward, up);
    ToolSendOcclusionMode(GetOcclusionMode());
    const SoundWorldTable* world = GetWorldTable();
    if (world && world->restartInTool)
        world->restartInTool();
    ToolSendRegion();
    ToolSendParameterRow();
    ToolSendInterior();
    Sound_ReportPlayingToTool();
    // Comes last: the client's own output goes silent after the tool has been told what is
    // playing.
    Sound_SilenceMaster();
}

int IsToolConnected() {
    return g_link.toolLink;
}

void OnToolEvent(Connection* connection, uint32_t event) {
    // A late event for a connection that has been replaced is ignored.
    if (!connection || connection != g_link.connection)
        return;
    // The low 16 bits carry the kind of event.
    const uint32_t what = event & 0xFFFF;
    // The object is deleted, but instances, handles and tracked objects stay in their tables until
    // ResetToolLink.
    if (what == pnet::FD_CLOSE) {
        g_link.connection->Close();
        delete g_link.connection;
        g_link.connection = nullptr;
        return;
    }
    if (what != pnet::FD_READ)
        return;
    if (g_link.connection->Receive() < 0)
        return;
    ProcessToolMessages();
    // Tested again, because a message handler may have removed the connection.
    if (g_link.connection)
        g_link.connection->ResumeReading();
}

void ProcessToolMessages() {
    Connection* c = g_link.connection;
    if (!c)
        return;
    // A close (the timeout, a handler) empties the buffer, which ends the loop.
    while (c->HasMessage()) {
        c->OpenMessage();
        HandleMessage(c->MessageId());
        c->CloseMessage();
    }
    // A header announcing more than the receive block can ever hold would stall the link for good.
    if (c->ParseHeader() &&
        int64_t(c->HeaderSize()) + c->ReceiveSide().messageLength > c->ReceiveSide().capacity) {
        LogPrintf(1, "Sound tool: message %d of %d bytes cannot fit; link closed\n", c->ReceiveSide().messageId,
                  int(c->ReceiveSide().messageLength));
        c->Close();
        return;
    }
    // This age is checked when the function runs; no timer of its own watches it. As above, the
    // unsigned difference survives a wrap of the tick count.
    if (c->IsOpen() && os::TickCount() - c->ReceiveSide().tick > kToolTimeoutMs) {
        LogPrintf(1, "Disconnect cause of timeout (5 mins in)\n");
        c->Close();
    }
}

void SetToolListCallbacks(ToolListBegin begin, intptr_t beginContext, ToolListItem item, intptr_t itemContext,
                          ToolListEnd end, intptr_t endContext) {
    g_link.begin = begin;
    g_link.beginContext = beginContext;
    g_link.item = item;
    g_link.itemContext = itemContext;
    g_link.end = end;
    g_link.endContext = endContext;
}

// DefaultEnd is what calls this handler, so it stays silent while another end callback is
// installed.
void SetToolListHandler(void (*handler)(intptr_t value), intptr_t value) {
    g_link.handler = handler;
    g_link.handlerValue = value;
}

// Appends to whatever the destination already holds. The result is 1 even when nothing has been
// received; 0 means there was no destination.
int CopyToolList(V3DLIST* destination) {
    if (!destination)
        return 0;
    for (V3DLISTNODE* n = g_link.received ? g_link.received->head : nullptr; n; n = n->next)
        V3D_ListAddTail(destination, n->name, n->value, nullptr);
    return 1;
}

void ResetToolCallbacks() {
    SetToolListCallbacks(DefaultBegin, 0, DefaultItem, 0, DefaultEnd, 0);
}

// Records a new instance and asks the tool to run it. Returns 0 when the link is not open or the
// table is full, so the caller can tell that nothing was started.
uint32_t ToolStartInstance(SoundProgram* program, const float* position, void* object, void* node, float volumeFactor,
                           int duckLevel, intptr_t provider, void* owner) {
    if (!Open() || g_link.instances.size() >= kMaxToolInstances)
        return 0;
    // The next id that names no instance of the client's, in the tool or running here.
    uint32_t id;
    // Ids of instances running here are avoided too, so one id never means both a tool instance
    // and a local one.
    do {
        g_link.counter = g_link.counter == INT32_MAX ? 1 : g_link.counter + 1;
        id = uint32_t(g_link.counter);
    } while (g_link.instances.count(id) || ResolveInstance(id));
    // Provider and owner go out as words the tool echoes: a provider slot's id, and the instance's own id for its
    // owner; a game context value and the owner stay in the client.
    const int32_t sentProvider = provider < 0 && provider >= INT32_MIN ? int32_t(provider) : 0;
    // With provider -3, an owner and id 42, the words sent are -3 and 42. A provider of 7 goes out
    // as 0, though the entry below keeps the 7.
    const int32_t sentOwner = owner ? int32_t(id) : 0;
    // Stored before the message is sent, so a reply about this id finds its entry.
    g_link.instances[id] = {provider, owner, sentProvider, sentOwner};
    Begin(kToolStartInstance);
    Connection* c = g_link.connection;
    c->WriteInt32(int32_t(id));
    c->WriteUInt32(ProgramHash(program));
    WriteOptionalVector(position);
    // May register new objects with the scene in the middle of the message; when that fails the
    // field is 0 and the message keeps its form.
    WriteObjectAndNode(object, node);
    c->WriteFloat(volumeFactor);
    c->WriteInt32(duckLevel);
    c->WriteInt32(sentProvider);
    c->WriteInt32(sentOwner);
    End();
    return id;
}

bool IsToolInstance(uint32_t id) {
    // Looks at the table alone, so the answer stays true after the connection has closed.
    return id != 0 && g_link.instances.count(id) != 0;
}

// Here and in the two functions below, the result says whether the id belongs to the tool, not
// whether a message went out. On false the caller has to deal with the sound itself.
bool ToolStopInstance(uint32_t id) {
    if (!IsToolInstance(id))
        return false;
    // Forgotten at once: a later end message for this id is ignored, and a variable request gets
    // the answer "not ready".
    g_link.instances.erase(id);
    if (Begin(kToolStopInstance)) {
        g_link.connection->WriteInt32(int32_t(id));
        End();
    }
    return true;
}

bool ToolFadeInstance(uint32_t id) {
    if (!IsToolInstance(id))
        return false;
    // The entry stays, because the instance lives on in the tool until its end is reported.
    if (Begin(kToolFadeInstance)) {
        g_link.connection->WriteInt32(int32_t(id));
        End();
    }
    return true;
}

bool ToolMoveInstance(uint32_t id, const float* position) {
    if (!IsToolInstance(id))
        return false;
    if (Begin(kToolMoveInstance)) {
        g_link.connection->WriteInt32(int32_t(id));
        WriteVector(position);
        End();
    }
    return true;
}

void ToolSoundStarted(SoundHandle sound, const char* fileName, void* object, void* node) {
    if (!sound || !Open())
        return;
    // Everything is gathered before the message is begun, so these calls cannot interrupt a
    // half-written one.
    const int groupIndex = Sound_GetHandleGroupIndex(sound);
    const ChannelGroupRecord* group = groupIndex >= 0 ? Sound_GetGroupRecord(groupIndex) : nullptr;
    const bool channel = Sound_GetChannel(sound) != nullptr;
    const int flags = Sound_GetFlags(sound);
    float position[3] = {0, 0, 0};
    if (channel)
        Sound_Get3DPosition(sound, position);
    // The bits are the message's own and not the sound's flags. A looping, occludable, partly
    // occluded sound gives 0x01 + 0x04 + 0x08 = 0x0D. The two occlusion states are looked at only
    // for occludable sounds.
    int playFlags = Sound_IsLoopingForever(sound) ? 0x01 : 0;
    if (flags & kSoundFlagOccludable) {
        playFlags |= 0x04;
        if (flags & kSoundFlagOccluded)
            playFlags |= 0x08;
        if (flags & kSoundFlagOccludedFull)
            playFlags |= 0x10;
    }
    Begin(kToolSoundStarted);
    Connection* c = g_link.connection;
    c->WriteInt32(int32_t(sound));
    c->WriteString(fileName ? fileName : "");
    c->WriteString(group ? group->name : "");
    c->WriteInt32(channel ? Sound_GetVolume(sound) : 0);
    // Whether a position is sent depends on the 3D flag, not on the channel, so a 3D sound without
    // a channel sends zeros.
    WriteOptionalVector(flags & kSoundFlag3D ? position : nullptr);
    c->WriteFloat(Sound_Get3DMinDistance(sound));
    c->WriteFloat(Sound_Get3DMaxDistance(sound));
    c->WriteInt32(int32_t(Sound_GetPositionPcm(sound)));
    WriteObjectAndNode(object, node);
    c->WriteInt32(playFlags);
    End();
}

void ToolSoundStopped(SoundHandle sound) {
    if (sound && Begin(kToolSoundStopped)) {
        g_link.connection->WriteInt32(int32_t(sound));
        End();
    }
}

void ToolSendStopAll() {
    if (Begin(kToolStopAll))
        End();
}

void ToolSendListener(const double* position, const float* forward, const float* up) {
    if (!Begin(kToolListener))
        return;
    // The client keeps the listener in doubles while the message carries floats. The position must
    // not be null, but null directions go out as zeros.
    const float at[3] = {float(position[0]), float(position[1]), float(position[2])};
    WriteVector(at);
    WriteVector(forward);
    WriteVector(up);
    End();
}

void ToolSendInterior() {
    if (!Open())
        return;
    float position[3] = {0, 0, 0}, angles[3] = {0, 0, 0};
    const SoundWorldTable* world = GetWorldTable();
    if (!(world && world->toolInterior && world->toolInterior(position, angles))) {
        // A call that failed may have filled part of the arrays, so they are cleared again and the
        // tool gets plain zeros.
        std::memset(position, 0, sizeof position);
        std::memset(angles, 0, sizeof angles);
    }
    Begin(kToolInterior);
    WriteVector(position);
    WriteVector(angles);
    End();
}

void ToolSendRegion() {
    if (!Open())
        return;
    float boxes[4][3] = {};
    float nearFar[2] = {0, 0};
    const SoundWorldTable* world = GetWorldTable();
    const bool has = world && world->toolRegion && world->toolRegion(boxes[0], boxes[1], boxes[2], boxes[3], nearFar);
    Begin(kToolRegion);
    // The flag decides the length: 1 is followed by 14 floats, four boxes of three and the two
    // distances, and 0 by nothing.
    g_link.connection->WriteUInt8(has ? 1 : 0);
    if (has) {
        for (const float* box : boxes)
            WriteVector(box);
        g_link.connection->WriteFloat(nearFar[0]);
        g_link.connection->WriteFloat(nearFar[1]);
    }
    End();
}

void ToolSendParameterRow() {
    const SoundWorldTable* world = GetWorldTable();
    // -1 stands for no row, also when the world offers no such function.
    const int row = world && world->toolParameterRow ? world->toolParameterRow() : -1;
    if (Begin(kToolParameterRow)) {
        g_link.connection->WriteInt32(row);
        End();
    }
}

void ToolSendOcclusionMode(int mode) {
    if (Begin(kToolOcclusionMode)) {
        g_link.connection->WriteInt32(mode);
        End();
    }
}

void ToolFrame() {
    if (!g_link.toolLink)
        return;
    // Objects that are gone no longer resolve, so their slots are freed here each frame. Without
    // this they would count against the limit until the link is reset.
    for (size_t i = 0; i < g_link.objects.size(); ++i)
        if (g_link.objects[i].record && !ResolveObject(HandleOfSlot(i)))
            ReleaseObject(i);
    os::ReapEndedProcesses();
    // Holds the client to at most about 100 frames a second in front and about 16 behind.
    os::Sleep(wnd::MainWindow().active ? kFrontWaitMs : kBehindWaitMs);
}

void SetToolPort(int port) {
    // 0 or less restores the default port. The new value counts from the next attempt to connect.
    g_link.port = port > 0 ? port : kToolPort;
}

void ResetToolLink() {
    delete g_link.connection;
    g_link.connection = nullptr;
    g_link.toolLink = 0;
    g_link.counter = 0;
    g_link.instances.clear();
    const SoundSceneTable* scene = Scene();
    // The scene's callbacks are taken back before the entries are dropped, since afterwards
    // nothing would remember which records to remove. The port is not reset.
    for (const Tracking& t : g_link.tracking)
        if (scene)
            scene->removeObjectCallback(t.record);
    g_link.tracking.clear();
    for (size_t i = 0; i < g_link.objects.size(); ++i)
        ReleaseObject(i);
    g_link.objects.clear();
    g_link.freeObjects.clear();
    g_link.liveObjects = 0;
    V3D_ListDestroy(g_link.received);
    g_link.received = nullptr;
    ResetToolCallbacks();
    g_link.handler = nullptr;
    g_link.handlerValue = 0;
}

Connection* GetToolConnection() {
    return g_link.connection;
}

// Takes ownership and replaces the present connection, which is deleted first and so must not be
// the one passed in. Unlike ConnectTool it sends no greeting and no state. Null just drops the
// connection and leaves toolLink as it was.
void AdoptToolConnection(Connection* connection) {
    delete g_link.connection;
    g_link.connection = connection;
    if (connection) {
        connection->SetPlainFraming(true);
        connection->SetEventCallback(OnToolEvent);
        g_link.toolLink = 1;
    }
}

int32_t ToolObjectHandle(void* object, void* node) {
    // Looks up a handle that is already out and never issues one, unlike IssueObject.
    for (size_t i = 0; i < g_link.objects.size(); ++i)
        if (g_link.objects[i].record && g_link.objects[i].object == object && g_link.objects[i].node == node)
            return int32_t(HandleOfSlot(i));
    return 0;
}

int CountToolTracking() {
    return int(g_link.tracking.size());
}

}  // namespace SoundMgr
