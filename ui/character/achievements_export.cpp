// The achievements outside the window: the HUD movie's list, the Steam statistics mirror, and the two Steam
// description files ("stats.txt" read, "stats.vdf" written).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "gui/widgets/list_box.h"
#include "ui/character/achievements.h"
#include "platform/steam/steam.h"

namespace {

// Carries the achievement entries to three places: calls into the HUD movie, Steam's achievements
// and stats, and the text of a Steam description file. All three walk entries, a map ordered by
// id. ReadStatsText goes the other way and replaces the entries from a text file; ExportSteamFiles
// runs it before writing. The names ACHIEVEMENT_<id> and stat_<id> are built both in
// SyncSteamStats and in StatsVdfText and must stay the same in both, or the game would set names
// the description does not define.
constexpr int32_t kAppId = 40000;
constexpr int kBitsPerBlock = 32;

// A name or description inside a quoted value: quotes and backslashes escaped.
std::string Quoted(const char* text) {
    // Turns say "hi" into say \"hi\"; a null text gives an empty string.
    std::string out;
    for (const char* p = text; p && *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out;
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
    // One call adds at most 1023 characters. The longest values are names and descriptions, which
    // the entry limits to 127 and 99 characters, so even with each one escaped they fit.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

// The next "#"-separated field of a stats.txt line, kept to size - 1 characters.
const char* Field(const char* p, char* out, size_t size) {
    // Characters beyond the size are skipped, not left for the next field: with size 4, "abcdef#x"
    // stores "abc" and returns the place of "x". At the end of the line the pointer stays put, so
    // missing fields come out empty.
    size_t n = 0;
    while (*p && *p != '#' && *p != '\r' && *p != '\n') {
        if (n + 1 < size)
            out[n++] = *p;
        ++p;
    }
    out[n] = '\0';
    return *p == '#' ? p + 1 : p;
}

}  // namespace

void AchievementsWnd::AddAchievements(PacketBuffer* in) {
    OnMessage(2317, in);
}

void AchievementsWnd::UpdateAchievements(PacketBuffer* in) {
    OnMessage(2318, in);
}

void AchievementsWnd::SetCriteria(PacketBuffer* in) {
    OnMessage(2324, in);
}

// Each entry is announced before its state is sent. A completed one gets no progress call, and one
// without a goal gets neither; the closing call follows even when there are no entries.
void AchievementsWnd::SendToMovie(FlashMovie* movie) {
    if (!movie || !Links().invoke)
        return;
    char arguments[256];
    for (const auto& [id, e] : entries) {
        LogPrintf(8, "Achievement: %d, %s, %d, %d", id, e.name, e.icon, e.goal);
        std::snprintf(arguments, sizeof arguments, "%d, %s, %d, %d", id, e.name, e.icon, e.goal);
        Links().invoke(movie, "_root.AddAchievement", arguments);
        if (e.Completed()) {
            std::snprintf(arguments, sizeof arguments, "%d", id);
            Links().invoke(movie, "_root.CompleteAchievement", arguments);
        } else if (e.goal > 0) {
            std::snprintf(arguments, sizeof arguments, "%d, %d", id, e.progress);
            Links().invoke(movie, "_root.UpdateAchievement", arguments);
        }
    }
    Links().invoke(movie, "_root.AchievementsDone", "");
}

// Mirrors one way, from the entries to Steam. Steam's values are read only to see whether a change
// is needed.
void AchievementsWnd::SyncSteamStats() {
    if (!steam::UserStatsPresent())
        return;
    char name[48];
    for (const auto& [id, e] : entries) {
        std::snprintf(name, sizeof name, "ACHIEVEMENT_%d", id);
        if (e.Completed()) {
            bool achieved = false;
            if (steam::GetAchievement(name, &achieved) && !achieved)
                steam::SetAchievement(name);
        } else if (e.goal > 0 && e.progress > 0) {
            char stat[48];
            std::snprintf(stat, sizeof stat, "stat_%d", id);
            int32_t value = 0;
            // A stat is only ever raised: with progress 7 a stored 3 becomes 7, while a stored 9
            // stays.
            if (steam::GetStat(stat, &value) && value < e.progress)
                steam::SetStat(stat, e.progress);
            steam::IndicateAchievementProgress(name, uint32_t(e.progress), uint32_t(e.goal));
        }
    }
    // In Steam's API the set calls change a local copy, and storing sends it; once after the loop
    // covers every entry.
    steam::StoreStats();
}

bool AchievementsWnd::ReadStatsText(const char* path) {
    // Opened before anything is cleared, so a missing file leaves the entries, the popup and the
    // lists as they were.
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    // The popup's queue and shown entry point into entries, and clearing the map would leave them
    // dangling.
    if (popup) {
        popup->queue.clear();
        popup->shown = nullptr;
    }
    // The rows point at the entries: they go first.
    for (int c = 1; c <= kCategoryCount; ++c)
        if (AchievementCategoryPage* page = Page(c); page && page->list) {
            ListBox::DeleteAllRows(page->list);
            page->selectedRow = -1;
        }
    entries.clear();
    char line[2048];
    while (std::fgets(line, sizeof line, f)) {
        // Each field is cut to its own buffer, so a name keeps 64 characters. A description keeps
        // 512 here, which the log line shows, but only 99 in the entry.
        char idText[16], name[65], description[513], icon[16], category[16], rank[16], goal[16];
        const char* p = Field(line, idText, sizeof idText);
        p = Field(p, name, sizeof name);
        p = Field(p, description, sizeof description);
        p = Field(p, icon, sizeof icon);
        p = Field(p, category, sizeof category);
        p = Field(p, rank, sizeof rank);
        Field(p, goal, sizeof goal);
        // A blank line, or one that begins with "#", has an empty id.
        if (!idText[0])
            continue;
        AchievementEntry e;
        e.id = int32_t(std::strtol(idText, nullptr, 10));
        std::snprintf(e.name, sizeof e.name, "%s", name);
        std::snprintf(e.criteria[0], sizeof e.criteria[0], "%.*s", int(sizeof e.criteria[0] - 1), description);
        e.icon = int32_t(std::strtol(icon, nullptr, 10));
        e.category = uint8_t(std::strtol(category, nullptr, 10));
        e.level = int32_t(std::strtol(rank, nullptr, 10));
        e.goal = int32_t(std::strtol(goal, nullptr, 10));
        LogPrintf(8, "id=%d,name='%s',desc='%s',icon=%d,category=%d,rank=%d,goalnum=%d", e.id, name, description,
                  e.icon, int(e.category), e.level, e.goal);
        // A repeated id replaces the earlier line's entry. The file has no fields for progress or
        // completion, so both start at zero.
        entries[e.id] = e;
    }
    std::fclose(f);
    return true;
}

std::string AchievementsWnd::StatsVdfText() {
    std::string out;
    Append(&out, "\"%d\"\n{\n\t\"stats\"\n\t{\n", kAppId);
    // Stats and achievement blocks share one numbering: after three stats the first achievement
    // block is "4".
    int n = 1;
    for (const auto& [id, e] : entries) {
        if (e.goal == 0)
            continue;
        Append(&out, "\t\t\"%d\"\n\t\t{\n", n++);
        out += "\t\t\t\"type\"\t\"INT\"\n";
        Append(&out, "\t\t\t\"name\"\t\"stat_%d\"\n", id);
        out += "\t\t\t\"incrementonly\"\t\"0\"\n";
        out += "\t\t\t\"min\"\t\"0\"\n";
        Append(&out, "\t\t\t\"max\"\t\"%d\"\n", e.goal);
        out += "\t\t}\n";
    }
    const char* kClose = "\t\t\t}\n\t\t\t\"type\"\t\"ACHIEVEMENTS\"\n\t\t}\n";
    int bit = 0;
    bool justClosed = false;
    // Bits are given out by category, then by id, so a new achievement shifts the bits of those
    // behind it. Entries with a category outside 1 to 5 get none.
    for (int category = 1; category <= kCategoryCount; ++category) {
        for (const auto& [id, e] : entries) {
            if (e.category != category)
                continue;
            // A block is opened only when an entry needs it, so a full block at the end is not
            // followed by an empty one.
            if (bit == 0) {
                Append(&out, "\t\t\"%d\"\n\t\t{\n", n++);
                out += "\t\t\t\"bits\"\n\t\t\t{\n";
            }
            justClosed = false;
            Append(&out, "\t\t\t\t\"%d\"\n\t\t\t\t{\n", bit);
            Append(&out, "\t\t\t\t\t\"name\"\t\"ACHIEVEMENT_%d\"\n", id);
            out += "\t\t\t\t\t\"display\"\n\t\t\t\t\t{\n\n";
            out += "\t\t\t\t\t\t\"name\"\n\t\t\t\t\t\t{\n";
            Append(&out, "\t\t\t\t\t\t\t\"english\"\t\"%s\"\n", Quoted(e.name).c_str());
            Append(&out, "\t\t\t\t\t\t\t\"token\"\t\"ACHIEVEMENT_%d_NAME\"\n\t\t\t\t\t\t}\n", id);
            out += "\t\t\t\t\t\t\"desc\"\n\t\t\t\t\t\t{\n";
            Append(&out, "\t\t\t\t\t\t\t\"english\"\t\"%s\"\n", Quoted(e.criteria[0]).c_str());
            Append(&out, "\t\t\t\t\t\t\t\"token\"\t\"ACHIEVEMENT_%d_DESC\"\n\t\t\t\t\t\t}\n", id);
            out += "\t\t\t\t\t\t\"hidden\"\t\"0\"\n";
            Append(&out, "\t\t\t\t\t\t\"icon_gray\"\t\"gray%d.jpg\"\n", e.icon);
            Append(&out, "\t\t\t\t\t\t\"icon\"\t\"icon%d.jpg\"\n", e.icon);
            out += "\t\t\t\t\t}\n";
            // Refers to the stat written in the first loop, so both must use the same test on the
            // goal.
            if (e.goal != 0) {
                out += "\t\t\t\t\t\"progress\"\n\t\t\t\t\t{\n";
                out += "\t\t\t\t\t\t\"min_val\"\t\"0\"\n";
                Append(&out, "\t\t\t\t\t\t\"max_val\"\t\"%d\"\n", e.goal);
                out += "\t\t\t\t\t\t\"value\"\n\t\t\t\t\t\t{\n";
                out += "\t\t\t\t\t\t\t\"operation\"\t\"statvalue\"\n";
                Append(&out, "\t\t\t\t\t\t\t\"operand1\"\t\"stat_%d\"\n\t\t\t\t\t\t}\n", id);
                out += "\t\t\t\t\t}\n";
            }
            out += "\t\t\t\t}\n";
            LogPrintf(8, "Achievement: %d, %s, %d", id, e.name, e.icon);
            // Each block holds bits 0 to 31: 40 achievements fill one block and put bits 0 to 7
            // into a second.
            if (++bit == kBitsPerBlock) {
                out += kClose;
                bit = 0;
                justClosed = true;
            }
        }
    }
    // Closes a partly filled last block; one that ended exactly on bit 31 has been closed in the
    // loop.
    if (!justClosed)
        out += kClose;
    out += "\t}\n";
    out += "\t\"version\"\t\"6\"\n";
    out += "}\n";
    return out;
}

bool AchievementsWnd::WriteStatsVdf(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const std::string text = StatsVdfText();
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // failures that show up only when the buffer is flushed.
    return std::fclose(f) == 0 && ok;
}

bool AchievementsWnd::ExportSteamFiles() {
    // The result is ignored on purpose of the flow: without "stats.txt" the entries already
    // present are exported. With it they are replaced, along with their progress.
    ReadStatsText("stats.txt");
    return WriteStatsVdf("stats.vdf");
}
