// The demo's user palette and placed objects: the palette request (2181) is answered with three entries (a crate and
// a chair of TYPE "static", a sign of TYPE "sign_edit"); an add request (2165) gets a new UID from 780..799 in a
// create answer; an update (2136) comes back as the object's update; a delete (2007) comes back as the object's
// removal. Each request is an event line.
#include <string>

#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {
namespace {

enum : int { kDelObject = 2007, kObjectUpdate = 2136, kObjectAdd = 2165, kUserModel = 2181 };
constexpr uint32_t kLastPlacedUid = 799;  // the first is 780 (nextPlacedUid_)

struct PaletteModel {
    int32_t model, base, count, cost, category;
    const char* name;
};
// The sign's model id is the sample world's sign object.
constexpr int32_t kSignModel = 110;
constexpr PaletteModel kPalette[] = {
    {sample_data::kCrateObjectId, 3401, 3, 10, 1, "Supply Crate"},
    {sample_data::kChairObjectId, 3402, 2, 15, 1, "Camp Chair"},
    {kSignModel, 3403, 2, 5, 2, "Notice Sign"},
};

std::string Uid(uint32_t low, uint32_t high) {
    return std::to_string(low) + "," + std::to_string(high);
}

}  // namespace

bool DemoServer::OnPlacementMessage(const ReceivedMessage& m) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kUserModel:
            Event("palette request");
            for (const PaletteModel& p : kPalette)
                game_.SendMessage(kUserModel, MessageBuilder()
                                                  .I32(p.model)
                                                  .I32(p.base)
                                                  .I32(p.count)
                                                  .I32(p.cost)
                                                  .I32(p.category)
                                                  .Str(p.name)
                                                  .Data());
            return true;
        case kObjectAdd: {
            const int32_t model = int32_t(r.U32());
            const uint32_t flags = r.U32();
            for (int i = 0; i < 3; ++i)
                r.U32();
            for (int i = 0; i < 3; ++i)
                r.U16();
            r.Str();
            r.Str();
            const int32_t base = int32_t(r.U32());
            if (r.Failed())
                return true;
            // The UIDs 780..799 are handed out in turn; past the last one an add is refused.
            const bool room = nextPlacedUid_ <= kLastPlacedUid;
            const uint32_t low = room ? nextPlacedUid_++ : 0;
            Event("object add model=" + std::to_string(model) + " base=" + std::to_string(base) +
                  (room ? " uid=" + std::to_string(low) : " refused"));
            game_.SendMessage(kObjectAdd, MessageBuilder()
                                              .I32(room ? 1 : 0)
                                              .U32(low)
                                              .U32(room ? kServerUidHigh : 0)
                                              .U32(flags)
                                              .Data());
            return true;
        }
        case kObjectUpdate: {
            const uint32_t low = r.U32(), high = r.U32(), mask = r.U32();
            if (r.Failed())
                return true;
            Event("object update " + Uid(low, high) + " mask=" + std::to_string(mask));
            // What the owner saw is what everyone near sees: the request comes back as the update.
            game_.SendMessage(kObjectUpdate, m.payload);
            return true;
        }
        case kDelObject: {
            const uint32_t low = r.U32(), high = r.U32();
            if (r.Failed())
                return true;
            Event("object delete " + Uid(low, high));
            game_.SendMessage(kDelObject, MessageBuilder().U32(low).U32(high).U8(0).Data());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
