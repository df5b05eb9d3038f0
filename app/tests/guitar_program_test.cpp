// The guitar game in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played on a virtual twelve-button SDL joystick with the
// Joystick option on and through the X server's input injection. Aiming, the player turns with the mouse to the
// demo's stage; Start chooses the controller and asks the demo for the stage; its answer starts song 0
// on easy; a frame of play shows the yellow strike line and a note head where the board camera projects them;
// five strums, each on the next note its frets can still reach, timed by the song position the game reads (not by
// the clock), go to the demo as performance records whose bytes are the packer's and hit exactly when the game took
// them within the hit window of their note; the song's end sends the score, and Start on the score screen shows the
// demo's table with the player's row on the green bar.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/list.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "render/flash/flash_components.h"
#include "render/flash/v3d_flash.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"
#include "ui/lobby/guitar_game.h"
#include "ui/lobby/minigame_host.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 360;            // 2-4 minutes on a busy machine (sanitized build)
constexpr UID kStageUid{905, 0xA0000001u};  // the demo's guitar stage
constexpr double kScreenMiddle = 150;       // the screen's middle above the stage's foot
constexpr int kFretButtons[5] = {5, 1, 0, 2, 3};
constexpr int kStrumNotes = 5;              // notes of the easy track strummed (each the next one in reach)
constexpr int kGameStates[] = {9, 10, 16};  // playing, the score screen, the high scores

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
SDL_Joystick* g_pad = nullptr;

struct Run : StepRun {
    AimSteer aim;
    int strummed = 0;          // notes strummed so far
    int target = 0;            // the note the frets are held for, -1 when no more
    std::vector<int> targets;  // the times of the notes strummed for
    int heldFrames = 0;   // frames the next note's frets have been held
    int downFrames = -1;  // frames the bar has been down; -1 while up
    bool boardSeen = false;
    std::string board;      // what the last look at the fretboard found
    int64_t lastRead = -1;  // the song position the game read in the frame before, -1 before the song
    int64_t step = 0;       // how far the song moved between the game's last two reads
    std::string bar;        // what the last look at the high-score table found
};
Run g_run;

// The song position each of the game's reads last got: the game's reads in a frame end with its drawing, so after
// the frame it is the position the board was drawn at.
uint32_t (*g_position)(SoundHandle) = nullptr;
uint32_t g_drawnAt = 0;
uint32_t WatchedPosition(SoundHandle sound) {
    g_drawnAt = g_position ? g_position(sound) : 0;
    return g_drawnAt;
}
void WatchPosition() {
    minigame::MiniGameServices& s = minigame::Services();
    if (s.position != WatchedPosition) {
        g_position = s.position;
        s.position = WatchedPosition;
    }
}

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
WorldObject* Stage() {
    GameWorld* world = TheGameWorld();
    return world ? world->FindObject(kStageUid) : nullptr;
}
// The stage screen's movie hosting the game, and the game.
FlashNativeHost* Host() {
    WorldObject* stage = Stage();
    V3DMATLIB* lib = stage && stage->sceneObject ? V3D_GetObjectMatLib(stage->sceneObject) : nullptr;
    for (V3DLISTNODE* n = lib && lib->flashMovies ? lib->flashMovies->head : nullptr; n; n = n->next)
        if (FlashNativeHost* host = V3D_FlashGetNativeHost(static_cast<FlashMovie*>(n->data)))
            if (host->instance && host->component && std::string(host->component->name) == "guitar")
                return host;
    return nullptr;
}
minigame::GuitarInstance* Game() {
    FlashNativeHost* host = Host();
    return host ? static_cast<minigame::GuitarInstance*>(host->instance) : nullptr;
}
int32_t SongPosition() {
    minigame::GuitarInstance* g = Game();
    return g && g_position ? int32_t(g_position(g->songMusic)) : -1;
}

// The virtual controller: two axes (the strum bar is the second), twelve buttons.
void AttachPad() {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    // SDL drops presses while none of its windows has the keyboard focus, which an offscreen window never gets.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 2;
    desc.nbuttons = 12;
    desc.name = "zx guitar";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    g_pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
}
void Button(int button, bool down) {
    SDL_JoystickSetVirtualButton(g_pad, button, down ? SDL_PRESSED : SDL_RELEASED);
}
void Frets(int mask) {
    for (int f = 0; f < 5; ++f)
        Button(kFretButtons[f], (mask >> f) & 1);
}

// The mouse turns the view (the aiming player turns with it) until the stage's screen is under the crosshair.
bool FaceStage() {
    WorldObject* stage = Stage();
    if (!stage)
        return false;
    const double at[3] = {stage->Pos.x, stage->Pos.y, stage->Pos.z + kScreenMiddle};
    return AimAtPoint(at, g_run.aim);
}

// ---- The screen's pixels --------------------------------------------------------------------------------------------

// Reads the pixels of the movie's render target as last drawn.
bool ReadScreen(std::vector<Pixel*> pixels, std::string* failure) {
    FlashNativeHost* host = Host();
    V3DTEXTURE* t = host && host->movie ? host->movie->texture : nullptr;
    if (!t || !t->surface) {
        *failure = "no render target";
        return false;
    }
    return worldpicture::ReadTargetPixels(t->surface, host->width, host->height, pixels.data(), int(pixels.size()),
                                          failure);
}

int Channel(uint32_t c, int shift) {
    return int((c >> shift) & 0xFF);
}
// Yellow: red and green both strong, blue well below them.
bool Yellow(uint32_t c) {
    return Channel(c, 16) > 150 && Channel(c, 8) > 150 && Channel(c, 0) < std::min(Channel(c, 16), Channel(c, 8)) - 60;
}
// The note head colours of frets 0-2: green, red, yellow (a lit head: its own channels lead).
bool FretColour(uint32_t c, int fret) {
    const int r = Channel(c, 16), g = Channel(c, 8), b = Channel(c, 0);
    switch (fret) {
        case 0:
            return g > 100 && g > r + 40 && g > b + 40;
        case 1:
            return r > 100 && r > g + 40 && r > b + 40;
        default:
            return r > 100 && g > 100 && b < std::min(r, g) - 40;
    }
}

// The screen pixel of a board point (x across, y along the board, z up) as the board camera sees it: its eye at
// (0.04, -9.25, 3.325) looking along (0, 8, -1), 30 degrees high at 4:3 over the host's rectangle.
Pixel BoardPixel(const FlashNativeHost& host, double x, double y, double z) {
    const double eye[3] = {0.04, -9.25, 3.325};
    const double f[3] = {0, 8 / std::sqrt(65.0), -1 / std::sqrt(65.0)};
    const double up[3] = {0, 1 / std::sqrt(65.0), 8 / std::sqrt(65.0)};
    const double d[3] = {x - eye[0], y - eye[1], z - eye[2]};
    auto dot = [&](const double* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    const double t = std::tan(15.0 * 3.14159265358979 / 180.0);
    Pixel p;
    p.x = int(std::lround(host.width / 2.0 + d[0] / dot(f) / (t * 4.0 / 3.0) * host.width / 2.0));
    p.y = int(std::lround(host.height / 2.0 - dot(up) / dot(f) / t * host.height / 2.0));
    return p;
}

// One look at the board as last drawn: the strike line between the first two frets is yellow, and the head of a note
// not yet hit, well inside the board, shows its fret's colour at the top of its middle. True when both hold.
bool BoardLooksRight() {
    const FlashNativeHost* host = Host();
    const minigame::GuitarInstance* g = Game();
    if (!host || !g || g->state != 9 || !g->track || g->unit <= 0)
        return false;
    const double p = g_drawnAt, unit = g->unit;
    const minigame::SongNote* note = nullptr;
    for (size_t i = 0; i < g->track->size() && !note; ++i) {
        const double y = ((*g->track)[i].time - p) * 4.125 / unit;
        if (y > 1.5 && y < 6.0 && (i >= g->hit.size() || !g->hit[i]))
            note = &(*g->track)[i];
    }
    if (!note)
        return false;
    const double lane = (note->lane + 0.5) * 0.8 - 2.0;
    Pixel line = BoardPixel(*host, -1.2, 0.0, 0.0);
    Pixel head = BoardPixel(*host, lane, (note->time - p) * 4.125 / unit, 0.35 * 0.36);
    std::string failure;
    if (!ReadScreen({&line, &head}, &failure)) {
        g_run.board = failure;
        return false;
    }
    char text[160];
    std::snprintf(text, sizeof text, "line %d,%d %08x; fret %d at %d: head %d,%d %08x", line.x, line.y, line.argb,
                  note->lane, note->time, head.x, head.y, head.argb);
    g_run.board = text;
    return Yellow(line.argb) && FretColour(head.argb, note->lane);
}

// ---- Play ---------------------------------------------------------------------------------------------------------

// The next note to strum: the first one that the frets can still reach, with time for four polls of them and the
// strum, as long as the last frames took. -1 when none is left.
int NextTarget(const minigame::GuitarInstance& g, int after) {
    const int64_t reach = int64_t(g_drawnAt) + 5 * g_run.step;
    for (size_t i = size_t(after + 1); g.track && i < g.track->size(); ++i)
        if ((*g.track)[i].time >= reach)
            return int(i);
    return -1;
}

// One frame of play: the target note's frets are held, the bar goes down when its time comes and up again a frame
// later, when the next target's frets go down; the board is looked at until it is seen right once. True once the
// song has ended on the score screen.
bool Strumming() {
    minigame::GuitarInstance* g = Game();
    if (!g)
        return false;
    if (g->state == 10)
        return true;
    if (!g_run.boardSeen && BoardLooksRight()) {
        g_run.boardSeen = true;
        Note("fretboard drawn");
    }
    if (!g->track || g_run.target < 0 || size_t(g_run.target) >= g->track->size() ||
        g_run.strummed >= kStrumNotes) {
        Frets(0);
        return false;
    }
    if (g_run.downFrames >= 0) {
        SDL_JoystickSetVirtualAxis(g_pad, 1, 0);
        g_run.downFrames = -1;
        g_run.heldFrames = 0;
        g_run.targets.push_back((*g->track)[size_t(g_run.target)].time);
        g_run.target = ++g_run.strummed < kStrumNotes ? NextTarget(*g, g_run.target) : -1;
        Frets(g_run.target >= 0 ? 1 << (*g->track)[size_t(g_run.target)].lane : 0);
        return false;
    }
    const minigame::SongNote& note = (*g->track)[size_t(g_run.target)];
    Frets(1 << note.lane);
    // The frets count as held on the fourth poll that reads them: the poll of the frame after the third.
    ++g_run.heldFrames;
    // The bar set now is read by the next frame's poll, whose update takes the song position of that frame: the
    // strum goes down on the frame whose next read (this read and one more step of the song, as the last frames
    // went) lies nearest the note, within half a step of it.
    if (g_run.heldFrames >= 3 && g_drawnAt + g_run.step + g_run.step / 2 >= uint32_t(std::max(note.time, 0))) {
        SDL_JoystickSetVirtualAxis(g_pad, 1, 32767);
        g_run.downFrames = 0;
    }
    return false;
}

// The song's step between the game's reads of the last two frames.
void TrackSongStep() {
    const minigame::GuitarInstance* g = Game();
    if (!g || g->state != 9) {
        g_run.lastRead = -1;
        return;
    }
    if (g_run.lastRead >= 0 && int64_t(g_drawnAt) > g_run.lastRead)
        g_run.step = int64_t(g_drawnAt) - g_run.lastRead;
    g_run.lastRead = g_drawnAt;
}

// One look at the high-score table as last drawn: down its left edge (clear of the names) one green band a row high
// stands where the marked row is drawn, the second of the three rows. The bar pulses (its alpha from 0 to 127 and
// back): it is looked for until a frame shows it.
bool GreenBarShown() {
    const FlashNativeHost* host = Host();
    const minigame::GuitarInstance* g = Game();
    if (!host || !g || g->state != 16 || host->height <= 0)
        return false;
    std::vector<Pixel> column(size_t(host->height));
    std::vector<Pixel*> read;
    for (int y = 0; y < host->height; ++y) {
        column[size_t(y)] = Pixel{5, y};
        read.push_back(&column[size_t(y)]);
    }
    std::string failure;
    if (!ReadScreen(read, &failure)) {
        g_run.bar = failure;
        return false;
    }
    int top = -1, bottom = -1, bands = 0;
    for (int y = 0; y < host->height; ++y) {
        const uint32_t c = column[size_t(y)].argb;
        if (!(Channel(c, 8) > Channel(c, 16) + 40 && Channel(c, 8) > Channel(c, 0) + 40))
            continue;
        if (top < 0 || bottom != y - 1) {
            ++bands;
            top = y;
        }
        bottom = y;
    }
    const int h = bottom - top + 1;
    char text[120];
    std::snprintf(text, sizeof text, "%d green bands, the last %d to %d of %d rows", bands, top, bottom, host->height);
    g_run.bar = text;
    // The second row: ten rows and 78 pixels above the bottom, one row down.
    return bands == 1 && h >= 10 && std::abs(top - (host->height - 10 * h - 78 + h)) <= 1;
}

int Hex(char c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// The demo's performance records, each as "event" or "event:frets" for strums; "bad" for one whose bytes differ
// from what the packer makes of its fields or that is not of song 0 on easy.
std::string Records(std::vector<int>* strums = nullptr) {
    std::string out;
    for (const std::string& line : g_demo.lines) {
        if (line.rfind("minigame record ", 0) != 0)
            continue;
        const std::string hex = line.substr(16);
        uint8_t bytes[12] = {};
        if (hex.size() != 24) {
            out += "short ";
            continue;
        }
        for (int i = 0; i < 12; ++i)
            bytes[i] = uint8_t(Hex(hex[size_t(2 * i)]) << 4 | Hex(hex[size_t(2 * i + 1)]));
        const minigame::GuitarRecord r = minigame::GuitarGame::UnpackState(bytes);
        uint8_t again[12];
        minigame::GuitarGame::PackState(r, again);
        if (std::memcmp(bytes, again, 12) != 0 || r.song != 0 || r.difficulty != 0) {
            out += "bad ";
            continue;
        }
        out += std::to_string(r.event) + (r.event == minigame::kRecordStrum ? ":" + std::to_string(r.frets) : "") + " ";
        if (r.event == minigame::kRecordStrum && strums)
            strums->push_back(int(r.time));
    }
    return out;
}

std::string Diagnosis() {
    minigame::GuitarInstance* g = Game();
    char text[300];
    std::snprintf(text, sizeof text, " state %d stage %d game %d game state %d controller %d position %d strummed %d",
                  int(LoginFlow().gameState), Stage() != nullptr, g != nullptr, g ? g->state : -1,
                  g ? g->controller : -9, SongPosition(), g_run.strummed);
    return text + std::string(" aim off ") + std::to_string(g_run.aim.offX) + "," + std::to_string(g_run.aim.offY) +
           " step " + std::to_string(g_run.step) + " board [" + g_run.board + "] bar [" + g_run.bar + "] demo " +
           g_demo.LastLine();
}

void Frame() {
    g_demo.Read(0);
    WatchPosition();
    TrackSongStep();
    g_run.Advance([] { return Diagnosis(); });
}

// The game is in one of the states, or past them.
bool AtOrPast(int state) {
    const minigame::GuitarInstance* g = Game();
    if (!g)
        return false;
    bool past = false;
    for (int s : kGameStates) {
        past = past || s == state;
        if (past && g->state == s)
            return true;
    }
    return false;
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world by the stage", [] { return Me() && g_demo.Saw("scene done") && Game() && g_pad; },
         [] {
             Note("stage placed");
             Press(kAimKey);
         }},
        {"aiming", [] { return Me()->combatMode; }, [] {}},
        {"the screen under the crosshair", [] { return FaceStage(); }, [] { Button(minigame::kButtonStart, true); }},
        {"controller chosen", [] { return Game()->controller >= 0 && Game()->state == 3; },
         [] { Button(minigame::kButtonStart, false); }},
        {"stage granted", [] { return AtOrPast(9) && g_demo.Saw("minigame request"); },
         [] { Note("song " + std::to_string(Game()->song) + " " + std::to_string(Game()->difficulty)); }},
        {"song played", [] { return Strumming(); },
         [] {
             Frets(0);
             Note("strummed " + std::to_string(g_run.strummed));
         }},
        {"score sent and table back",
         [] { return g_demo.Saw("minigame score " + std::to_string(Game()->score)) && Game()->highScores.size() == 3; },
         [] { Button(minigame::kButtonStart, true); }},
        {"score screen left", [] { return Game()->state == 4 || Game()->state == 16; },
         [] { Button(minigame::kButtonStart, false); }},
        {"high scores on the green bar", GreenBarShown,
         [] {
             int marked = 0;
             for (const minigame::GuitarHighScore& row : Game()->highScores)
                 marked += !row.name.empty() && row.name[0] == '*';
             Note("table of " + std::to_string(Game()->highScores.size()) + " marked " + std::to_string(marked));
             std::vector<int> strums;
             Note("records " + Records(&strums));
             // Each strum hits when the game took it within a quarter beat (the sample's 500 ms) of its note, and
             // misses otherwise: the hits counted are those. A strum lands within half a frame of its note, so on
             // frames shorter than half a second most of them hit.
             int inTime = 0;
             for (size_t i = 0; i < strums.size() && i < g_run.targets.size(); ++i)
                 inTime += std::abs(strums[i] - g_run.targets[i]) <= 125;
             char judged[96];
             std::snprintf(judged, sizeof judged, "hits %d of %d in time", Game()->notesHit, inTime);
             Note(Game()->notesHit == inTime && inTime > 0 ? "strums judged by their time" : judged);
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    AttachPad();
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(GuitarProgramTest, StartRequestsTheStageStrumsSendRecordsAndTheScoreBringsTheTable) {
    ProgramFolder folder("zx_guitar_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    const std::string config = "Encoding=1\r\nShadows=1\r\nStreams=0\r\nWeb=0\r\nJoystick=1\r\n";
    ASSERT_TRUE(folder.StartDemo(g_peer, nullptr, nullptr,
                                 {{"appconfig.ini", std::vector<uint8_t>(config.begin(), config.end())}}));

    // Up to five notes of the easy track (frets 0, 2 and 1: masks 1, 4 and 2; at least three in the twelve seconds
    // when a loaded machine's frames take half a second), each hit when the game took its strum in time; the start
    // record before them, the finish record after.
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[stage placed;song 0 0;fretboard drawn;strummed [345];table of 3 "
                "marked 1;records 0 (1:[124] ){3,5}4 ;strums judged by their time;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(GuitarProgramTest, StartRequestsTheStageStrumsSendRecordsAndTheScoreBringsTheTable) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
