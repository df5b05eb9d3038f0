// The application's game message readers: the area message into the world's current area (handed on as the
// placement zone when it allows placing objects), the other readers forwarded to their owners' table.
#include "app/game_readers.h"

#include "app/app_services.h"
#include "core/link_table.h"
#include "core/log.h"
#include "game/entities/game_world.h"
#include "game/world/areas/area_info.h"
#include "net/messages/game_ports.h"

namespace {

// Routes game message reads to their owners through one table of callable links, g_links, which
// GameReaders() exposes for filling and the reader object consults afresh on each call. A link
// that is not set makes its reader do nothing, or return false where a result is expected, so
// links may be filled in any order and at any time before their messages arrive. Area descriptions
// are the exception: they are parsed here into the world's current area. GameReaderLinksMissing
// reports on the same table.
GameReaderLinks g_links;

class AppReaders final : public IGameReaders {
public:
    bool ReadEvent(PacketBuffer* buffer, int kind) override {
        // False means either that no reader is linked or that the linked one returned false; the
        // caller cannot tell which.
        return g_links.readEvent && g_links.readEvent(buffer, kind);
    }
    bool ReadFactionScores(PacketBuffer* buffer, int sub, int32_t t1, int32_t t2, bool setTeams) override {
        return g_links.readFactionScores && g_links.readFactionScores(buffer, sub, t1, t2, setTeams);
    }
    // The world's area is made on the first description and reused for every later one.
    void ReadAreaInfo(PacketBuffer* buffer) override {
        GameWorld* world = TheGameWorld();
        // Returning here leaves the buffer unread, since nothing has been taken from it yet.
        if (!world || !buffer)
            return;
        // The world holds the pointer, so a later description refills the same object, and whoever
        // kept it from setPlacementArea sees the new contents.
        if (!world->currentArea)
            world->currentArea = new AreaInfo();
        AreaInfo* area = world->currentArea;
        if (!area->ReadPacket(*buffer))
            LogPrintf(1, "GAMEPACKET_AREAINFO: the area could not be read whole\n");
        // With the flag clear no call is made, so a placement area handed over earlier is not
        // withdrawn here.
        if ((area->flags & kAreaObjectPlacement) && Areas().setPlacementArea)
            Areas().setPlacementArea(area);
    }
    bool ReadScores(PacketBuffer* buffer, int sub) override {
        return g_links.readScores && g_links.readScores(buffer, sub);
    }
    void ReadAchievements(int number, PacketBuffer* buffer) override {
        // Without a link the buffer is left unconsumed.
        if (g_links.readAchievements)
            g_links.readAchievements(number, buffer);
    }
    bool HasBloodSportWindow() override { return g_links.hasBloodSportWindow && g_links.hasBloodSportWindow(); }
    void BloodSportAdd(int key, int listKind, uint8_t e1, const char* name, const char* description, uint8_t e2,
                       uint8_t e3, uint8_t e4) override {
        if (g_links.bloodSportAdd)
            g_links.bloodSportAdd(key, listKind, e1, name, description, e2, e3, e4);
    }
    void BloodSportTitle(const char* title) override {
        if (g_links.bloodSportTitle)
            g_links.bloodSportTitle(title);
    }
    void SetQueueCount(int index, int count) override {
        if (g_links.setQueueCount)
            g_links.setQueueCount(index, count);
    }
    void SetQueueState(int state, int detail) override {
        if (g_links.setQueueState)
            g_links.setQueueState(state, detail);
    }
    void OnSelected(float seconds, int kind) override {
        if (g_links.onSelected)
            g_links.onSelected(seconds, kind);
    }
    bool ReadVehicleState(GameChar* c, PacketBuffer* buffer, double gameTime) override {
        return g_links.readVehicleState && g_links.readVehicleState(c, buffer, gameTime);
    }
};

AppReaders g_readers;

// One name for each link the class above calls, in the order of its methods; a new link needs its
// entry here too.
const char* const kNames[] = {
    "GameReaderLinks.readEvent",        "GameReaderLinks.readFactionScores",   "GameReaderLinks.readScores",
    "GameReaderLinks.readAchievements", "GameReaderLinks.hasBloodSportWindow", "GameReaderLinks.bloodSportAdd",
    "GameReaderLinks.bloodSportTitle",  "GameReaderLinks.setQueueCount",       "GameReaderLinks.setQueueState",
    "GameReaderLinks.onSelected",       "GameReaderLinks.readVehicleState"};

}  // namespace

GameReaderLinks& GameReaders() {
    // A reference to the live table, so an assignment through it takes effect from the next
    // message.
    return g_links;
}

int GameReaderLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}

IGameReaders* AppGameReaders() {
    // The object has static storage: callers must not delete it.
    return &g_readers;
}
