// Fixture of the map window tests: the UI fixture with a skin holding the radar's pictures and its "Tactical Map"
// layout, a UI manager, and the map links answering from a scripted player, objectives and missions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"
#include "ui/world/map_links.h"
#include "ui/world/map_markers.h"

namespace worldtest {

// A level map that writes down what the maps ask of it: floors of images, one of them current, and a height under
// which positions are off the floor.
struct FakeLevel : MapLevel {
    std::vector<std::string> calls;
    int32_t floors = 1, images = 3, current = 1;
    bool holds = true, plan = true;
    double floorBelow = -100000;  // positions lower than this are not on the floor
    float levelTurn = 300;        // the level's own turn added to a heading

    bool SetViewerPosition(const double*) override {
        calls.push_back("viewer");
        return holds;
    }
    bool HasCurrentFloor() const override { return holds && current >= 0; }
    int32_t FloorCount() const override { return floors; }
    int32_t CurrentFloor() const override { return floors > 0 && current >= 0 ? 0 : -1; }
    int32_t ImageCount(int32_t) const override { return images; }
    int32_t CurrentImage(int32_t) const override { return current; }
    bool IsOnFloor(const double position[3], int32_t) override { return position[2] >= floorBelow; }
    float ToMapHeading(float heading) const override { return heading + levelTurn; }
    void DrawImage(int32_t floor, int32_t image, float, float, float, float angle, float range) override {
        calls.push_back("image " + std::to_string(floor) + "/" + std::to_string(image) + " at " +
                        std::to_string(int(angle)) + " range " + std::to_string(int(range)));
    }
    bool HasFloorPlan() const override { return plan; }
    void DrawFloorPlan(int32_t floor, int32_t zoom, const double* centre, float, float, float, int32_t) override {
        calls.push_back("plan " + std::to_string(floor) + " zoom " + std::to_string(zoom) +
                        (centre ? " on the player" : ""));
    }
    bool ToFloorPlan(int32_t, int32_t, const double*, const double position[3], float left, float top, float size,
                     float* x, float* y) override {
        *x = left + size / 2 + float(position[0]) / 100;
        *y = top + size / 2 - float(position[1]) / 100;
        return true;
    }
};

struct Script {
    MapPlayer player;
    std::vector<MapObjectiveEntry> objectives;
    std::vector<std::string> titles;
    std::vector<MapMissionEntry> missions;
    std::vector<int32_t> requested;
    std::vector<std::string> chat;
    std::vector<std::string> teleports;
    int32_t viewHeading = 0;
    int32_t cellsX = 2048, cellsY = 2048;
    int strategicToggles = 0;
    int scoreToggles = 0;
    MapLevel* level = nullptr;
    std::vector<MapObjectEntry> objects;
    std::vector<MapCharacterEntry> characters;
};

inline Script& S() {
    static Script script;
    return script;
}

class WorldTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        AddBitmap("radar_bkgd", 200, 220);
        AddBitmap("radar_direction", 160, 160);
        AddBitmap("radar_mask", 160, 160);
        AddBitmap("radar_player", 12, 12);
        AddBitmap("radar_custom_waypoint", 8, 8);
        AddBitmap("radar_waypoint", 8, 8);
        AddBitmap("objective_2", 10, 10);
        for (const char* base : {"radar_map", "radar_mode", "radar_modeoff", "radar_zoomin", "radar_zoomout",
                                 "radar_market"})
            AddBitmap((std::string(base) + "_up").c_str(), 16, 16);
        AddBitmap("faction_neutral", 20, 20);
        AddBitmap("faction_bloodsports", 20, 20);
        dir_.Write("Skins/Default/wnd.ini",
                   "[Tactical Map]\nRADAR_X=20\nRADAR_Y=30\nRADAR_SIZE=160\nMAP_X=170\nMAP_Y=10\nZOOOMIN_X=10\n"
                   "ZOOOMIN_Y=190\nZOOOMOUT_X=40\nZOOOMOUT_Y=190\nICON_X=100\nICON_Y=195\nNAME_X=0\n");
        ui = std::make_unique<UIMgr>();
        ui->LoadSkin("Default");
        SetTheUIMgr(ui.get());
        S() = Script{};
        ResetMapWorldLinks();
        SetMapFilterFlags(0xFFFFFFFF);
        MapWorldLinkTable& l = MapWorldLinks();
        l.player = [](MapPlayer* out) {
            *out = S().player;
            return true;
        };
        l.viewHeading = [] { return S().viewHeading; };
        l.forEachObjective = [](MapVisitor<MapObjectiveEntry> visit, void* c) {
            for (MapObjectiveEntry& e : S().objectives)
                visit(e, c);
        };
        l.requestObjectiveDetails = [](int32_t id) { S().requested.push_back(id); };
        l.forEachTrackedMission = [](MapVisitor<MapMissionEntry> visit, void* c) {
            for (MapMissionEntry& e : S().missions)
                visit(e, c);
        };
        l.chatLine = [](const char* text) { S().chat.push_back(text); };
        l.levelMap = [] { return S().level; };
        l.forEachObject = [](MapVisitor<MapObjectEntry> visit, void* c) {
            for (MapObjectEntry& e : S().objects)
                visit(e, c);
        };
        l.forEachCharacter = [](MapVisitor<MapCharacterEntry> visit, void* c) {
            for (MapCharacterEntry& e : S().characters)
                visit(e, c);
        };
        l.toggleStrategicMap = [] { ++S().strategicToggles; };
        l.toggleScoreOrGrapher = [] { ++S().scoreToggles; };
        l.worldCells = [](int32_t* x, int32_t* y) {
            *x = S().cellsX;
            *y = S().cellsY;
            return true;
        };
        l.teleport = [](double x, double y, double) {
            S().teleports.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)));
        };
    }
    void TearDown() override {
        ResetMapWorldLinks();
        ResetRadarIcons();
        SetMapFilterFlags(0xFFFFFFFF);
        SetTheUIMgr(nullptr);
        ui.reset();
        uitest::UiTest::TearDown();
    }
    // Sends a pointer message to the glyph as the desktop would.
    static int32_t Pointer(Glyph* glyph, int32_t code, int32_t x, int32_t y, int32_t button = 0, int32_t delta = 0) {
        GlyphMessage m{};
        m.code = code;
        m.args[0] = x;
        m.args[1] = y;
        m.args[2] = delta;
        m.args[kMessageButtonArg] = button;
        return Glyph::SendMessage(glyph, &m);
    }

    std::unique_ptr<UIMgr> ui;
};

}  // namespace worldtest
