// The dance game's loaded resources, shared by its update and drawing files.
#pragma once

struct V3DTEXTURE;
struct V3DFONT;
struct V3DFORMAT;

namespace minigame::dance_local {

enum Image {
    kWhite,
    kStart,
    kSongs,
    kDifficulty,
    kScore,
    kArrowLeftImage,
    kArrowDownImage,
    kArrowUpImage,
    kArrowRightImage,
    kBackground0,                    // four backgrounds
    kJudgement0 = kBackground0 + 4,  // miss, perfect, great, bravo
    kImageCount = kJudgement0 + 4,
};

struct Resources {
    const V3DFORMAT* format = nullptr;
    V3DTEXTURE* images[kImageCount] = {};
    V3DFONT* arial = nullptr;  // "Arial" 20: score, multiplier, streak
    V3DFONT* ast = nullptr;    // "Ast" 28: title, lists, score screen, "PAUSED"
};
Resources& Loaded();

}  // namespace minigame::dance_local
