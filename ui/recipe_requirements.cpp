// Recipe requirements: whether the player can use a recipe, and the requirement lines shown with it.
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "ui/known_actions.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"

namespace {

// The attribute table has 256 entries: an index past it counts as none.
constexpr int32_t kAttributeCount = 256;

// Gives false both when the link is not set and when the recipe is not listed; callers treat the
// two alike.
bool FindRecipe(int32_t recipeId, RecipeRequirement* def) {
    return UiRequestLink().findRecipe && UiRequestLink().findRecipe(recipeId, def);
}

bool KnowsKnowledge(const RecipeRequirement& def) {
    const bool known = UiRequestLink().knowsKnowledge && UiRequestLink().knowsKnowledge(def.knowledgeId);
    if (!known)
        LogPrintf(8, "Unknown Knowledge: %d '%s'", def.knowledgeId, def.name ? def.name : "");
    return known;
}

// Folds a missing link, a negative index and one of 256 or more into 0, which callers read as a
// skill the player does not have.
int32_t SkillIndex(int32_t skillId) {
    const int32_t index = UiRequestLink().skillIndex ? UiRequestLink().skillIndex(skillId) : 0;
    return index > 0 && index < kAttributeCount ? index : 0;
}

int32_t PackCount(int32_t templateId) {
    return UiRequestLink().packItemCount ? UiRequestLink().packItemCount(templateId) : 0;
}

// One line of the requirement text; a warning line is drawn in red, the others in white.
struct Line {
    std::string text;
    bool warning;
};

}  // namespace

// A recipe without a definition has no requirements and is usable. Otherwise knowledge, skill
// level and tool are tested in that order, and the first failure decides.
bool CanUseRecipe(int32_t recipeId) {
    RecipeRequirement def;
    if (!FindRecipe(recipeId, &def))
        return true;
    if (!KnowsKnowledge(def))
        return false;
    if (!GetSkillName(def.skillId)) {
        LogPrintf(8, "Unknown Skill: %d", def.skillId);
        return false;
    }
    const int32_t index = SkillIndex(def.skillId);
    if (index == 0 || local_player::Attribute(index) < def.requiredLevel)
        return false;
    // Template 0 means no tool is needed. A tool with count 0 passes even when the pack holds
    // none.
    return def.toolTemplate == 0 || PackCount(def.toolTemplate) >= def.toolCount;
}

namespace {
// One glyph serves every request; the watch is made on first use.
GlyphWatch& RequirementText() {
    static GlyphWatch text(nullptr);
    return text;
}
}  // namespace

void ReleaseRecipeRequirementText() {
    if (Glyph* glyph = RequirementText().get())
        Glyph::Free(glyph);
}

// Refills the shared glyph and returns it, so the text from an earlier call is replaced. The tests
// mirror CanUseRecipe but do not stop at a failure, so the player sees every unmet requirement.
Glyph* BuildRecipeRequirementText(const char* objectName, int32_t recipeId) {
    GlyphWatch& text = RequirementText();
    if (!text)
        text.set(Glyph::Create(EditClassId, nullptr));
    if (!text)
        return nullptr;
    // Reused for each line, since push_back copies the text; snprintf cuts longer text to 255
    // characters.
    char buffer[256];
    std::vector<Line> lines;
    std::snprintf(buffer, sizeof buffer, " %s ", objectName ? objectName : "");
    lines.push_back({buffer, false});
    RecipeRequirement def;
    if (FindRecipe(recipeId, &def)) {
        std::snprintf(buffer, sizeof buffer, " Knowledge: %s ", def.name ? def.name : "");
        lines.push_back({buffer, !KnowsKnowledge(def)});
        const char* skill = GetSkillName(def.skillId);
        if (!skill) {
            LogPrintf(8, "Unknown Skill: %d", def.skillId);
            lines.push_back({" Unknown Skill ", true});
        } else {
            const int32_t index = SkillIndex(def.skillId);
            const int32_t value = index ? local_player::Attribute(index) : 0;
            // Level 12 against a required 20 gives "(12/20)" as a warning.
            const bool low = index == 0 || value < def.requiredLevel;
            if (low)
                LogPrintf(8, "Required Skill: '%s' %d (%d)", skill, value, def.requiredLevel);
            std::snprintf(buffer, sizeof buffer, " Skill: %s (%d/%d) ", skill, value, def.requiredLevel);
            lines.push_back({buffer, low});
        }
        if (def.toolTemplate != 0) {
            const char* tool = UiRequestLink().templateName ? UiRequestLink().templateName(def.toolTemplate) : nullptr;
            if (!tool) {
                // With the name not known yet, the item definition is requested and this line goes
                // out with an empty name; a later call can show it.
                SendDefineItem(uint32_t(def.toolTemplate) | 0x80000000u, false);
                tool = "";
            }
            const int32_t have = PackCount(def.toolTemplate);
            // A required count below 1 is left out of the text, and the line is then no warning
            // either.
            if (def.toolCount < 1)
                std::snprintf(buffer, sizeof buffer, " Tool: %s", tool);
            else
                std::snprintf(buffer, sizeof buffer, " Tool: %s (%d/%d)", tool, have, def.toolCount);
            lines.push_back({buffer, have < def.toolCount});
        }
    }
    // Each entry is one line of the text glyph (the line breaks between them).
    Glyph* edit = text.get();
    // The old lines go first; with four lines the range is 0 to 3.
    Edit::DeleteLines(edit, 0, Edit::GetLineCount(edit) - 1);
    for (const Line& line : lines) {
        Glyph* s = String::CreateWithText(line.text.c_str());
        if (!s)
            continue;
        if (line.warning)
            String::SetColor(s, 255, 64, 64, 255);
        else
            String::SetColor(s, 255, 255, 255, 255);
        // The edit takes over a string it accepts; a refused one is freed here.
        if (!Edit::AppendLineString(edit, s))
            Glyph::Free(s);
    }
    return edit;
}
