// Seeds of the text readers: settings and key-binding files written by their own savers, and the keyword formats
// (material libraries, sound definitions, light styles, dialog scripts, tree-list rules) as the test suites write
// them.
#include <cstdio>
#include <string>
#include <vector>

#include "app/input_actions.h"
#include "app/keymap.h"
#include "core/file_layer.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "platform/os/temp_dir.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/image_builders.h"
#include "tools/sample_data/sample_archive.h"

namespace fuzzseeds {

namespace {

// Joins files for the targets that split their input at NUL bytes (main file first, then the included ones).
Bytes NulJoined(const std::vector<std::string>& files) {
    std::string joined;
    for (size_t i = 0; i < files.size(); ++i) {
        // The separator goes between files only, so a single file gets no NUL at all, while "ab"
        // and "c" become a, b, 0, c.
        if (i)
            joined.push_back('\0');
        joined += files[i];
    }
    return ToBytes(joined);
}

// A settings file as the settings writer saves it.
Bytes SavedIni(const std::vector<std::vector<std::string>>& entries) {
    // Starts from an empty file so that Load has something to open, sets the entries, saves, and
    // returns the bytes found on disk. Each entry must hold three strings in the order section,
    // key, value, because they are indexed without a check. A failed Load or Save gives empty
    // bytes, which the callers still use as a seed.
    os::TempDir dir("zx_fuzz_seeds_ini");
    const std::string path = dir.Write("seed.ini", "");
    IniFile ini;
    if (!ini.Load(path.c_str()))
        return {};
    for (const auto& e : entries)
        ini.SetString(e[1].c_str(), e[2].c_str(), e[0].c_str());
    if (!ini.Save())
        return {};
    return tools::ReadFileBytes(path);
}

// Shows the forms a binding line can take: one key, several keys separated by commas, key names
// with a space in them, and a star in front of a key. KeymapSeeds uses this text both as a seed
// and as the first file it loads.
const char kDefaultKeys[] =
    "# default bindings\r\n"
    "KEYMAP_FORWARD=W,UpArrow\r\n"
    "KEYMAP_BACKWARD=S,DownArrow\r\n"
    "KEYMAP_TURNLEFT=A\r\n"
    "KEYMAP_TURNRIGHT=D\r\n"
    "KEYMAP_JUMP=Space\r\n"
    "KEYMAP_AUTORUN=*Num Lock\r\n"
    "KEYMAP_TOGGLEAIM=Q,E,F1\r\n"
    "KEYMAP_ACTIVATE=Enter\r\n";
// Rebinds two actions that the defaults also bind, so loading it second makes the two files
// overlap. It adds modifiers joined by plus signs and a comment that starts with a semicolon
// instead of a hash.
const char kUserKeys[] =
    "; the player's changes\r\n"
    "KEYMAP_FORWARD=Shift+Ctrl+W\r\n"
    "KEYMAP_JUMP=Alt+J,Space\r\n";

}  // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Puts the given control bytes in front of the rest. An empty prefix returns the rest unchanged,
// and an empty rest leaves just the control bytes.
Bytes Prefixed(std::initializer_list<uint8_t> prefix, const Bytes& rest) {
    Bytes out(prefix);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Builds an input whose first byte b places the split: the first part is rest * b / 255 bytes
// long, rounded down, where rest counts everything after b. The function searches for a b that
// gives exactly the size of first. With two parts of 100 bytes, 127 gives 99 and 128 gives 100, so
// 128 is used. An empty first part takes 0, and an empty second part is met by 255 at the latest.
Bytes SplitInput(const Bytes& first, const Bytes& second, char pad) {
    Bytes tail = second;
    for (int extra = 0; extra < 1024; ++extra) {
        const size_t rest = first.size() + tail.size();
        for (int b = 0; b < 256; ++b) {
            // Up to 255 bytes in total, every split can be reached; beyond that, neighbouring
            // values of b can skip lengths. With 3 and 597 bytes, b = 1 gives 2 and b = 2 gives 4,
            // so no b fits until padding has grown the total to 765, where b = 1 gives 3.
            if (rest * size_t(b) / 255 == first.size()) {
                Bytes out{uint8_t(b)};
                out.insert(out.end(), first.begin(), first.end());
                out.insert(out.end(), tail.begin(), tail.end());
                return out;
            }
        }
        // Padding goes to the end of the second part, so the first part stays as given. Totals
        // with 0 to 1023 extra bytes are tried; if none fits, the result is empty. A short first
        // part before a long second one can end that way: a size of 1 cannot be reached once the
        // total is 510 or more.
        tail.push_back(uint8_t(pad));
    }
    return {};
}

std::vector<Seed> IniSeeds() {
    // The saved files carry a fraction, a negative number, the largest signed 32-bit value in hex
    // and a value with a semicolon inside. The hand-written one adds what the savers are not asked
    // for here: a section without entries, spaces around the equals sign in one line only, and a
    // line with no equals sign.
    return {
        {"settings.ini", SavedIni({{"Video", "Width", "1024"},
                                   {"Video", "Height", "768"},
                                   {"Video", "Gamma", "1.25"},
                                   {"LOGIN", "Account", "someone"},
                                   {"Sound", "Volume", "-3"}})},
        {"one_section.ini", SavedIni({{"Fuzz", "value", "0x7fffffff"}, {"Fuzz", "text", "a b ; c"}})},
        {"hand_written.ini", ToBytes("; comment\n[Video]\nWidth = 800\n\n[Empty]\n[Sound]\nVolume=2\nnovalue\n")},
    };
}

// Driver profile files: a base profile's value alone, this program's profile after it, a nested profile.
std::vector<Seed> DriverProfileSeeds() {
    // The three texts differ in more than their profiles: the value is hex with a type, then plain
    // decimal, then a letter. The nested one writes its outer label in lower case, has the setting
    // as bare text outside any tag, and closes one profile more than it opens.
    return {
        {"base.xml", ToBytes("<PROFILE Label=\"Base Profile\">\n"
                             "  <PROPERTY Label=\"max_prerender_frames\" Value=\"0x00000003\" Type=\"Dword\"/>\n"
                             "</PROFILE>\n")},
        {"program.xml", ToBytes("<PROFILE Label=\"Base Profile\">\n"
                                "  <PROPERTY Label=\"max_prerender_frames\" Value=\"3\"/>\n"
                                "</PROFILE>\n"
                                "<PROFILE Label=\"Quorvane\">\n"
                                "  <APPLICATION Label=\"zentrix.exe\"/>\n"
                                "  <PROPERTY Label=\"max_prerender_frames\" Value=\"1\"/>\n"
                                "</PROFILE>\n")},
        {"nested.xml", ToBytes("<PROFILE Label=\"quorvane\">\n<PROFILE Label=\"inner\">\n"
                               "max_prerender_frames Value=\"a\"\n</PROFILE>\n</PROFILE>\n</PROFILE>\n")},
    };
}

std::vector<Seed> KeymapSeeds() {
    std::vector<Seed> seeds = {{"defaults.ini", ToBytes(kDefaultKeys)}, {"user.ini", ToBytes(kUserKeys)}};
    // The same bindings as the binding writer saves them.
    os::TempDir dir("zx_fuzz_seeds_keymap");
    // The actions are registered from the table before any file is loaded, so the names in the key
    // files have actions to refer to.
    KeyMap map;
    for (const InputActionRow& row : InputActionTable)
        map.RegisterAction(row.id, row.name, row.category, row.handler, row.condition);
    // The level is kept and put back after the save. There is no return in between, so a failed
    // load restores it as well.
    const int level = LogGetLevel();
    LogSetLevel(0);
    const std::string defaults = dir.Write("default_keymap.ini", kDefaultKeys);
    const std::string user = dir.Write("keymap.ini", kUserKeys);
    // The save goes to a third file, so the two inputs stay as written; the same path is read back
    // below.
    map.SetUserKeymapPath(dir / "saved.ini");
    // The order matters: defaults first, then the user's file over them, then the save. The first
    // failure stops the chain, and the seed is left out rather than added empty.
    if (map.LoadKeymapFile(defaults.c_str(), nullptr, true) && map.LoadKeymapFile(user.c_str(), nullptr, false) &&
        map.SaveUserKeymap())
        seeds.push_back({"saved.ini", tools::ReadFileBytes(dir / "saved.ini")});
    LogSetLevel(level);
    // The target reads the same bytes as a strings file too.
    seeds.push_back({"strings.txt", ToBytes("100 Hello\n101\tTwo\\nlines\n102\n103 back\\\\slash\n")});
    return seeds;
}

std::vector<Seed> LexerSeeds() {
    // The first 8 bytes choose the operations (op % 12 each, repeated), the rest is the text.
    const Bytes ops = {0, 1, 4, 5, 6, 8, 2, 10};
    // Both lists must stay exactly eight bytes long, or the start of the text would be taken as
    // operations. All values are below 12, so the remainder leaves them as they are; this list
    // chooses operation 0 five times out of eight.
    const Bytes words = {0, 0, 0, 6, 0, 9, 0, 7};
    return {
        {"block.txt", Prefixed({},
                               [&] {
                                   // The lambda is called on the spot so that the bytes can be put
                                   // together inside the initializer list; it appends to a copy
                                   // because ops is const.
                                   Bytes b = ops;
                                   const Bytes text = ToBytes(
                                       "begin \"quoted text\" (1, 2, 3) [4.5, -6] {\n  word_1 end\n}\n/ comment\n");
                                   b.insert(b.end(), text.begin(), text.end());
                                   return b;
                               }())},
        {"include.txt",
         [&] {
             // The included file has a name that says it does not exist, and the text goes on
             // after that line.
             Bytes b = words;
             const Bytes text = ToBytes("INCLUDE missing.txt\nbegin a.b c_d; e\nend\n");
             b.insert(b.end(), text.begin(), text.end());
             return b;
         }()},
    };
}

std::vector<Seed> ParticleSeeds() {
    // The sample interface library's particle system, its texture served by the target's "red.tga".
    std::string sample;
    // If the library cannot be opened, sample stays empty, the searches below find nothing, and
    // the first seed is still returned but without any bytes.
    if (FILE* f = std::fopen((std::string(sample_data::SourceFilesFolder()) + "/zentrix.kxm").c_str(), "rb")) {
        char buffer[4096];
        // Reads in pieces of up to 4096 bytes and appends just the n bytes received; a count of 0,
        // at the end of the file or on an error, ends the loop.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            sample.append(buffer, n);
        std::fclose(f);
    }
    const size_t start = sample.find("PARTSYS lamp_glow");
    // Looks for a closing brace alone at the start of a line, so indented inner braces do not end
    // the block. If the start was not found, searching from npos finds nothing either.
    const size_t end = sample.find("\n}\n", start);
    // The 3 takes in the line break, the brace and the last line break: a start of 100 and an end
    // of 400 copy 303 bytes. The texture is put in front of the block so that the text brings its
    // own definition of spark, with red.tga as its file.
    const std::string glow = start == std::string::npos || end == std::string::npos
                                 ? std::string()
                                 : "TEXTURE spark {\n  FILE red.tga\n}\n" + sample.substr(start, end + 3 - start);
    return {
        {"sample_lamp_glow.kxm", ToBytes(glow)},
        // Every emission mode, emit shape and force, curves, a palette, an animated panel, a streak and a trail.
        {"every_setting.kxm",
         ToBytes("TEXTURE red {\n FILE red.tga\n}\nPALETTE pal {\n INDEX 1 (255,0,0)\n INDEX 2 (0,255,0)\n}\n"
                 "OWNER fx\nPARTSYS all {\n CATEGORY sparks\n"
                 " EMITTER {\n  TYPE BURST\n  RATE 0.1\n  PARTICLES 20\n  EMITSHAPE SPHERE\n  PARAMS (1,2,3)\n"
                 "  RANDLIFE\n  DECAY 1\n  SIZE {\n   KEY (0,1)\n   KEY (0.5,3)\n  }\n  SHINE {\n   KEY (0,1)\n"
                 "   KEY (1,0)\n  }\n  SHAPE PANEL\n  PANEL 2x2\n  MOVIE\n  ENDMOVIE\n  FRAMERATE 8\n  RANDIMAGE\n"
                 "  TEXTURE red\n  PALETTE pal\n  PALMODE GENCYCLE\n  PALSTART 1\n  PALEND 2\n }\n"
                 " EMITTER {\n  TYPE STREAM\n  RATE 0.01\n  PARTICLES 30\n  EMITSHAPE TUBE\n  PARAMS (1,2,3)\n"
                 "  VELOCITY (0,0,5)\n  VARIANCE 0.5\n  SHAPE TRAIL\n  TEXTURE red\n  MAXTIME 0.5\n"
                 "  INTERVAL 0.05\n  FOLLOW\n  BLEND ADD\n }\n"
                 " EMITTER {\n  TYPE CYCLE\n  RATE 0.2\n  EMITSHAPE SPINNER\n  PARAMS (2,2,1)\n  SHAPE LINE\n"
                 "  LENGTH {\n   KEY (0,0)\n   KEY (1,4)\n  }\n  VELOCITY (1,0,0)\n  SUNLIT\n  FADE\n"
                 "  PALETTE pal\n  PALMODE CYCLE\n  PALRATE 3\n  XFORM\n  MATRIX 0 (0,1,0)\n  MATRIX 1 (-1,0,0)\n"
                 "  ANGVELOCITY 900\n  RANDDIR\n  BLEND MODULATE\n }\n"
                 " EMITTER {\n  EMITSHAPE PLANE\n  PARAMS (4,4,0)\n  DAMPEN {\n   KEY (0,1)\n   KEY (1,0.1)\n  }\n"
                 "  VELOCITY (0,0,-2)\n  BLEND DECAL\n }\n"
                 " ATTRACTOR {\n  TYPE FORCE\n  DIRECTION (0,0,-1)\n }\n"
                 " ATTRACTOR {\n  TYPE PLANE\n  STRENGTH 2\n  RANGE 3\n }\n"
                 " ATTRACTOR {\n  TYPE SPHERE\n  POSITION (0,0,2)\n  STRENGTH 4\n  RANGE 5\n }\n"
                 " ATTRACTOR {\n  TYPE BOUNCER\n  POSITION (0,0,-1)\n }\n"
                 " ATTRACTOR {\n  TYPE KILLER\n  POSITION (0,0,-3)\n }\n}\n")},
    };
}

// The first text defines the material plain twice, the second time after MATERIALSET, and sets a
// PREFIX that a bare PREFIX line follows. The second has two pieces, so its INCLUDE line reads a
// texture that the main file then uses. In the third, one attractor names two types in a row.
std::vector<Seed> MatLibTextSeeds() {
    // The target splits at NUL bytes: "main.kxm", then "a.kxm", "b.kxm" and "c.kxm"; "red.tga" is on its path.
    return {
        {"textures_materials.kxm",
         NulJoined({"/ a library\n"
                    "TEXTURE red {\n  FILE red.tga\n}\n"
                    "TEXTURE keyed {\n  FILEKEY (255,0,0) red.tga\n}\n"
                    "MATERIAL plain {\n  DIFFUSE (0.5)\n  TEXTURE red\n  UCLAMP 1\n  TWOSIDED\n}\n"
                    "MATERIALSET night\n"
                    "MATERIAL plain {\n  DOTLIGHT\n  SELFILLUM (0.5,0.9,0.9)\n}\n"
                    "PREFIX _x\nMATERIAL m {\n  ALPHA (0.25)\n}\nPREFIX\n"})},
        {"animated_with_include.kxm",
         NulJoined(
             {"INCLUDE a.kxm\n"
              "MATERIAL glow {\n  TEXTURE red\n  DIFFUSE {\n    LINEAR 10 (1,0,0)\n    LINEAR 10 (0,0,1)\n  }\n}\n"
              "PALETTE p {\n  INDEX 1 (255,0,0)\n}\n",
              "TEXTURE red {\n  FILE red.tga\n}\n"})},
        {"particles.kxm", NulJoined({"TEXTURE red {\n  FILE red.tga\n}\n"
                                     "PARTSYS sparks {\n  EMITTER {\n    TEXTURE red\n    POSITION (0,0,0)\n"
                                     "    SIZE {\n      KEY (0,1)\n      KEY (1,2)\n    }\n  }\n"
                                     "  ATTRACTOR {\n    TYPE FORCE\n    TYPE SPHERE\n    STRENGTH 3\n  }\n}\n"
                                     "FLARE f {\n  COLOR (1,1,1)\n}\n"})},
    };
}

// In the first seed the main file includes a.kxm, the second piece, before the sound group that
// uses grassclip from it. The group entries are written both on separate lines and on one line
// with semicolons, and the opening comment contains a keyword and a brace that must not count.
std::vector<Seed> SoundDataSeeds() {
    // An even first byte: "sounds.kxm" and up to three files it includes (a.kxm, b.kxm, c.kxm), split at NUL bytes.
    std::vector<Seed> seeds = {
        {"definitions.kxm", Prefixed({0}, NulJoined({"/ a comment line with GROUP and { in it\n"
                                                     "GROUP environments {\n NAME indoor\n NAME outdoor\n}\n"
                                                     "GROUP materials { NAME grass; NAME stone }\n"
                                                     "INCLUDE a.kxm\n"
                                                     "SOUND step {\n FILE step1.wav\n FILE step2.wav\n LOOPEND 45\n"
                                                     " TYPE 3\n}\n"
                                                     "SOUNDGROUP footstep {\n VOLUME 200\n PRIORITY 10\n TYPE 2\n"
                                                     " RANGE (100)\n FREQ (0.9,1.1)\n DEFAULT step\n (30)\n [128]\n"
                                                     " GROUP grass {\n  SOUND grassclip\n  VOLUME 128\n  [255,100]\n"
                                                     "  GROUP wet {\n   SOUND grassclip\n   (50,50)\n  }\n }\n}\n",
                                                     "SOUND grassclip {\n FILE grass.wav\n LOOPEND 30\n}\n"}))},
        {"flat.kxm", Prefixed({0}, ToBytes("SOUND a {\n FILE a.wav\n}\nSOUNDGROUP d {\n DEFAULT a\n VOLUME 3\n}\n"))},
    };
    // The archive seeds are added as they come, without a prefix, and moved because their bytes
    // are not needed here again.
    for (Seed& s : SoundArchiveSeeds())
        seeds.push_back(std::move(s));
    return seeds;
}

std::vector<Seed> WorldSoundsSeeds() {
    // Byte 0 places the split between "worldsounds.dat" and the list file: 255 gives the whole rest to the first.
    const std::vector<uint8_t> sample = sample_data::WorldSoundsFile();
    // With 255 the split rest * 255 / 255 is the whole rest, so the list file is empty in both
    // seeds. The second text puts two version lines in one file, the later region having one more
    // number at its end and four corner lines instead of three, followed by an emitter.
    return {
        {"sample_worldsounds.dat", Prefixed({255}, Bytes(sample.begin(), sample.end()))},
        {"versions_1_2.dat", Prefixed({255}, ToBytes("version 1\nregion hill_music _null_ 0.5 100 900 0 3\n"
                                                    "19000 19000\n21000 19000\n20000 21000\n\n"
                                                    "version 2\nregion meadow_music meadow_ambience 2 50 500 25 3 4\n"
                                                    "20200 20200\n20400 20200\n20400 20400\n20200 20400\n"
                                                    "emitter warden_hum 20100 20100 0 1\n"))},
    };
}

std::vector<Seed> LightDefsSeeds() {
    // "lights.kxm" up to the first NUL, then "inc.kxm".
    return {
        {"styles.kxm", NulJoined({"/ light styles\nSTYLE torch { PATTERN abz RATE 0.1 }\n"
                                  "STYLE s {\n PATTERN AZ\n RATE 0\n}\n"
                                  "STYLE a { RATE 0.5; PATTERN M }\n"
                                  "ADDPATH sub/dir\nPOPPATH\n"})},
        {"with_include.kxm", NulJoined({"INCLUDE inc.kxm\nSTYLE pulse { PATTERN mmnmmommommnonmmonqnmmo }\n",
                                        "STYLE flicker {\n PATTERN mmamammmmammamamaaamammma\n RATE 0.05\n}\n"})},
    };
}

std::vector<Seed> DialogScriptSeeds() {
    // Byte 0: bit 0 builds through the main-script path, else the file path; both build resource 1.
    const std::string controls =
        "*(1) Sample\n"
        "DIALOG (300,200,10,20)\n"
        "[\n"
        "*(7) slider\n"
        "SLIDER2 HORIZONTAL (100,10,5,5) (0,10,15)\n"
        "LISTBOX2 (100,60,5,20)\n"
        "{\n  alpha\n\nbeta\n}\n"
        "MLEDIT2 (100,60,5,90)\n"
        "{\none\ntwo\n}\n"
        "*(8) ok\n"
        "BUTTON Apply\n(60,20,10,170)\n"
        "CHECKBOX Sound on\n(60,20,80,170)\n"
        "SPINNER (60,20,5,160) (0,10,2.5,0.5)\n"
        "]\n";
    // Square brackets are nested here: the panel opens its own list inside the dialog's, with a
    // button ahead of the two pages. Each opening bracket needs its closing one, in the same
    // order.
    const std::string tabs =
        "*(1) Tabs\n"
        "DIALOG (300,260,0,0)\n"
        "[\n"
        "TABPANEL (280,220,5,5)\n"
        "[\n"
        "*(21) shared\nBUTTON Apply\n(60,20,10,190)\n"
        "*(22) first\nTABPAGE General\n(270,180,0,0)\n"
        "*(23) second\nTABPAGE Advanced settings\n(270,180,0,0)\n"
        "]\n"
        "]\n";
    // Scripts end their lines with carriage return and line feed.
    auto crlf = [](const std::string& text) {
        // Expects text with bare line feeds, since it adds a carriage return to each one: a line
        // feed that already had its own would end up with two. The three characters a, line feed,
        // b become four.
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return ToBytes(out);
    };
    // The same controls text is used with both values of the first byte, so the two building paths
    // get equal input; the tab text takes the file path only.
    return {
        {"controls_file.kxr", Prefixed({0}, crlf(controls))},
        {"controls_main.kxr", Prefixed({1}, crlf(controls))},
        {"tab_panel.kxr", Prefixed({0}, crlf(tabs))},
    };
}

// The RULES section switches on the sections that follow, plus ENDINDIGIT, which has none of its
// own. Some entries overlap on purpose of the titles: Iron Bars starts with both Iron and Ir, Misc
// is both mapped and excluded, and Cook is the one prefix set to FALSE.
std::vector<Seed> TreeListRulesSeeds() {
    // The rules file (an INI file, here as the settings writer saves it) up to the first NUL, then titles a line.
    Bytes rules = SavedIni({{"RULES", "PREFIX", "TRUE"},
                            {"RULES", "ENDINDIGIT", "TRUE"},
                            {"RULES", "ABBREVIATION", "TRUE"},
                            {"RULES", "FORCEBRANCH", "TRUE"},
                            {"RULES", "NAMEMAP", "TRUE"},
                            {"RULES", "EXCLUDE", "TRUE"},
                            {"RULES", "STARTSWITH", "TRUE"},
                            {"PREFIX", "Tailor", "TRUE"},
                            {"PREFIX", "Cook", "FALSE"},
                            {"ABBREVIATION", "Wpn", "Weapon"},
                            {"ABBREVIATION", "Sm", "Small"},
                            {"FORCEBRANCH", "Gems", "TRUE"},
                            {"NAMEMAP", "Bread", "Food"},
                            {"NAMEMAP", "Misc", "Other"},
                            {"EXCLUDE", "Misc", "TRUE"},
                            {"STARTSWITH", "Iron", "Metal"},
                            {"STARTSWITH", "Ir", "Irregular"}});
    // The NUL ends the rules. It is added even if SavedIni returned nothing, so the titles then
    // follow an empty rules file.
    rules.push_back(0);
    // The last title has no line break after it, which makes the reader end a title at the end of
    // the input too.
    const Bytes titles = ToBytes("Tailor Shirts\nSm Wpn Parts\nIron Bars\nBread\nGems of the East\nMisc\nCook");
    rules.insert(rules.end(), titles.begin(), titles.end());
    return {{"rules_and_titles.bin", rules}};
}

// The object text uses carriage returns, the clouds text does not. Within the objects, one setting
// is joined by an equals sign and the others by a space, SHOW spans several lines in brackets, and
// the second object holds a lone keyword without a value.
std::vector<Seed> EntityTextSeeds() {
    // First byte: even reads object definitions, odd reads "clouds.inf".
    return {
        {"objects_db.txt",
         Prefixed({0}, ToBytes("OBJECT 208 {\r\nCATEGORY furniture\r\nMODEL=chair.v3c\r\n; comment\r\nSKIN 300\r\n"
                               "COLOR0 0x1F\r\nSHOW (\r\nseat back\r\nlegs\r\n)\r\n}\r\nOBJECT 7 {\r\nMAT\r\n}\r\n"))},
        {"clouds_inf.txt", Prefixed({1}, ToBytes("; comment\n150,200,30,250000,7\n10,20,30\n40,50,60\n"))},
    };
}

}  // namespace fuzzseeds
