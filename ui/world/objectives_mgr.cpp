// The map objectives and their three messages, and the description request the maps send on hover.
#include "ui/world/objectives_mgr.h"

#include <algorithm>
#include <cstring>

#include "core/game_clock.h"
#include "core/log.h"
#include "net/packet_buffer.h"
#include "ui/message_fields.h"
#include "ui/world/mission_local.h"

namespace {

// Keeps the list of map objectives in step with the server's messages and asks for descriptions
// when they are needed. Added records go to the end of the list, updates patch single fields of
// the entry found by id, and removal destroys the entry. A hover sends a request and stamps the
// entry, so further hovers send nothing until that stamp goes stale.
void CopyCut(char* out, size_t size, const char* text) {
    // A null text counts as empty. size must be at least 1, since size - 1 would wrap on 0.
    std::strncpy(out, text ? text : "", size - 1);
    out[size - 1] = '\0';
}

}  // namespace

void Objective::SetText(const char* text) {
    // The buffer is reused by later texts, so a pointer from Text() sees its contents change.
    if (!text_)
        text_ = std::make_unique<char[]>(kTextSize);
    CopyCut(text_.get(), kTextSize, text);
}

bool Objective::IsDetailsStale(double now) const {
    return (flags & 1) != 0 && now - requestTime > kStaleSeconds;
}

void Objective::MarkRequested(double now) {
    // Set when asking, before an answer arrives, so hovering during the wait does not ask again.
    detailsKnown = true;
    requestTime = now;
}

ObjectivesMgr* ObjectivesMgr::Instance() {
    static ObjectivesMgr manager;
    return &manager;
}

ObjectivesLinks& ObjectivesMgr::Links() {
    static ObjectivesLinks links;
    return links;
}

double ObjectivesMgr::Now() const {
    if (Links().now)
        return Links().now();
    return GameClock::Instance()->GetAbsoluteTime();
}

void ObjectivesMgr::OnAddObjectives(PacketBuffer* in) {
    if (!in)
        return;
    MessageFields f{in, 0};
    // Each record is at least 21 bytes (five words and the name's terminator): no more records than the bytes hold.
    while (f.Rem() > 0 && !f.cut) {
        // Built outside the list, so a record cut short is dropped whole.
        auto o = std::make_unique<Objective>();
        o->id = f.I32();
        o->flags = f.I32();
        o->icon = f.I32();
        o->x = f.I32();
        o->y = f.I32();
        f.Text(o->name, sizeof o->name);
        if (f.cut)
            break;
        LogPrintf(10, "AddObjective: %d Name: %s Icon: %d", o->id, o->name, o->icon);
        if (!Find(o->id))
            objectives_.push_back(std::move(o));
    }
}

void ObjectivesMgr::OnUpdateObjective(PacketBuffer* in) {
    if (!in)
        return;
    MessageFields f{in, 0};
    const int32_t id = f.I32();
    const uint8_t mask = f.U8();
    Objective* o = Find(id);
    if (f.cut || !o)
        return;
    // The fields follow in the order of these tests, not of the bit values: mask 0x12 carries the
    // flags, then x and y.
    if (mask & kMaskFlags)
        o->flags = f.I32();
    if (mask & kMaskIcon)
        o->icon = f.I32();
    if (mask & kMaskPosition) {
        // Both are read before either is stored, so a cut message cannot move the objective along
        // one axis.
        const int32_t x = f.I32();
        const int32_t y = f.I32();
        if (!f.cut) {
            o->x = x;
            o->y = y;
        }
    }
    if (mask & kMaskName) {
        char name[Objective::kNameSize];
        f.Text(name, sizeof name);
        if (!f.cut)
            CopyCut(o->name, sizeof o->name, name);
    }
    if ((mask & kMaskText) && !f.cut) {
        // The text bit with no bytes left only stamps the request time.
        if (f.Rem() <= 0) {
            o->MarkRequested(Now());
        } else {
            char text[Objective::kTextSize];
            f.Text(text, sizeof text);
            // An empty text keeps the previous description.
            if (text[0])
                o->SetText(text);
            o->detailsKnown = true;
        }
    }
    LogPrintf(10, "UpdObjective: %d Flags: %d", id, mask);
}

void ObjectivesMgr::RemoveObjective(int32_t id) {
    auto it = std::find_if(objectives_.begin(), objectives_.end(), [id](const auto& o) { return o->id == id; });
    // Erasing frees the objective: pointers from Find or GetAt to it end here.
    if (it != objectives_.end())
        objectives_.erase(it);
}

void ObjectivesMgr::ClearAll() {
    objectives_.clear();
}

Objective* ObjectivesMgr::GetAt(int index) const {
    return index >= 0 && index < GetCount() ? objectives_[size_t(index)].get() : nullptr;
}

Objective* ObjectivesMgr::Find(int32_t id) const {
    for (const auto& o : objectives_)
        if (o->id == id)
            return o.get();
    return nullptr;
}

void ObjectivesMgr::RequestObjectiveUpdate(int32_t id) {
    LogPrintf(10, "Submitting Objective Update Request: %d", id);
    if (Links().sendRequest) {
        Links().sendRequest(id);
        return;
    }
    if (PacketBuffer* out = mission_local::Begin(kUpdateMessage)) {
        out->WriteInt32(id);
        out->WriteInt8(int8_t(kRequestDescription));
        out->EndMessage();
    }
}

bool ObjectivesMgr::OnHover(Objective* o) {
    if (!o)
        return false;
    const double now = Now();
    // With flags bit 0 and a request at 100 s, a hover at 130 s sends nothing and one at 161 s
    // asks again.
    if (o->detailsKnown && !o->IsDetailsStale(now))
        return false;
    RequestObjectiveUpdate(o->id);
    o->MarkRequested(now);
    return true;
}
