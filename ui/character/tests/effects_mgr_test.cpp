// The effects manager: definitions read from the server's message (whole and cut), block slots, tooltip lines with
// slot names, and offers on a stepped clock: the countdown text, the answer and the silent expiry.
#include "ui/character/effects_mgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_server.h"
#include "ui/character_links.h"
#include "ui/combat_messages.h"

namespace {

using zxtest::MessageBuilder;

double& Clock() {
    static double now = 0;
    return now;
}

struct Answer {
    int32_t effect;
    UID caster;
    bool accepted;
};
std::vector<Answer>& Answers() {
    static std::vector<Answer> answers;
    return answers;
}
// The dialogs made, their texts and the ones freed (a dialog is just a number here).
std::vector<std::string>& DialogTexts() {
    static std::vector<std::string> texts;
    return texts;
}
std::vector<intptr_t>& Freed() {
    static std::vector<intptr_t> freed;
    return freed;
}

class EffectsMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No log lines: the first one would start the real game clock.
        logLevel_ = LogGetLevel();
        LogSetLevel(0);
        Clock() = 100;
        Answers().clear();
        DialogTexts().clear();
        Freed().clear();
        EffectsMgrLinks& l = EffectsMgr::Links();
        l.now = [] { return Clock(); };
        l.sendOfferAnswer = [](int32_t effect, const UID& caster, bool accepted) {
            Answers().push_back({effect, caster, accepted});
        };
        l.openOfferDialog = [](const char* text, EffectOffer*) {
            DialogTexts().push_back(text);
            return reinterpret_cast<Glyph*>(intptr_t(DialogTexts().size()));
        };
        l.setOfferDialogText = [](Glyph* dialog, const char* text) {
            DialogTexts()[size_t(reinterpret_cast<intptr_t>(dialog)) - 1] = text;
        };
        l.freeOfferDialog = [](Glyph* dialog) { Freed().push_back(reinterpret_cast<intptr_t>(dialog)); };
        CharacterWindows().defineEffect = [](const EffectDefinition& d) {
            mgr().DefineEffect(d.id, d.icon, uint32_t(d.flags), d.name, d.description, d.level, uint32_t(d.blockSlots),
                               d.duration);
        };
    }
    void TearDown() override {
        mgr().ClearOffers();
        mgr().Clear();
        EffectsMgr::Links() = EffectsMgrLinks{};
        ResetCharacterWindows();
        LogSetLevel(logLevel_);
    }
    int logLevel_ = 0;
    static EffectsMgr& mgr() { return *EffectsMgr::Instance(); }
    static void Handle(int number, const MessageBuilder& m) {
        msgtest::RecordingBuffer buffer;
        ASSERT_TRUE(buffer.Load(number, m.Data()));
        ASSERT_TRUE(HandleCombatMessage(number, &buffer, 27));
    }
};

TEST_F(EffectsMgrTest, DefinitionMessageWholeAndCutAndRedefinition) {
    // Whole: name, text, duration, level and the four block-slot words (the first kept).
    Handle(2063, MessageBuilder().I32(7).I32(12).I32(0x85).Str("Haste").Str("Run faster").F64(300).I32(3).I32(0x500)
                     .I32(1).I32(2).I32(3));
    const CharacterEffectRecord* e = mgr().FindEffect(7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "Haste");
    EXPECT_EQ(e->description, "Run faster");
    EXPECT_EQ(e->icon, 12);
    EXPECT_EQ(e->flags, 0x85u);
    EXPECT_DOUBLE_EQ(e->duration, 300);
    EXPECT_EQ(e->level, 3);
    EXPECT_EQ(mgr().GetBlockSlot(7), 8);
    // Cut after the name: an empty text, duration 0, the level is the id and no block slot.
    Handle(2063, MessageBuilder().I32(9).I32(4).I32(4).Str("Snare"));
    ASSERT_NE(mgr().FindEffect(9), nullptr);
    EXPECT_STREQ(mgr().GetEffectDescription(9), "");
    EXPECT_DOUBLE_EQ(mgr().GetEffectDuration(9), 0);
    EXPECT_EQ(mgr().GetEffectLevel(9), 9);
    EXPECT_EQ(mgr().GetBlockSlot(9), -1);
    EXPECT_TRUE(mgr().IsDebuff(9));
    // Redefining replaces the record, name included; a removed effect reads empty (the lookup cache forgets it).
    EXPECT_STREQ(mgr().GetEffectName(7), "Haste");
    mgr().DefineEffect(7, 1, 0, "Slow", "", 0, 0, 0);
    EXPECT_STREQ(mgr().GetEffectName(7), "Slow");
    mgr().RemoveEffect(7);
    EXPECT_STREQ(mgr().GetEffectName(7), "");
    EXPECT_EQ(mgr().GetEffectIcon(7), 0);
    EXPECT_EQ(mgr().GetEffectFlags(7), 0u);
}

TEST_F(EffectsMgrTest, BlockSlotIsTheLowestBitOfEightToTwentyThree) {
    struct Row {
        uint32_t bits;
        int32_t slot;
    } const rows[] = {{0x500, 8}, {0xFF, -1}, {0, -1}, {0x100, 8}, {0x400, 10},
                      {0x800000, 23}, {0x1000000, -1}, {0xFFFFFFFF, 8}, {0x81000000u | 0x4000, 14}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bits);
        EXPECT_EQ(EffectsMgr::BlockSlotOf(r.bits), r.slot);
    }
}

TEST_F(EffectsMgrTest, TooltipLinesNameTheLevelAndOnlyANamedSlot) {
    char ini[] = "outside=ignored\n[Slots]\n8=Stimulant\n10=Poison\n[More]\n8=Booster\n";
    mgr().ReadSlotNames(ini);
    EXPECT_EQ(mgr().SlotNameCount(), 2u);
    mgr().DefineEffect(1, 1, 0, "A", "", 4, 0x100, 0);   // level 4, slot 8 (renamed by the later section)
    mgr().DefineEffect(2, 1, 0, "B", "", 0, 0x800, 0);   // no level, slot 11 without a name
    mgr().DefineEffect(3, 1, 0, "C", "", 0, 0x400, 0);   // slot 10
    struct Row {
        int32_t id;
        const char* lines;
    } const rows[] = {{1, "\nEffect Level: 4\nEffect Slot: Booster"}, {2, ""}, {3, "\nEffect Slot: Poison"}, {99, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        std::string text = "x";
        mgr().AppendTooltip(r.id, &text);
        EXPECT_EQ(text, std::string("x") + r.lines);
    }
    mgr().Clear();
    EXPECT_EQ(mgr().SlotNameCount(), 0u);
}

TEST_F(EffectsMgrTest, OfferCountsDownAndExpiresSilently) {
    mgr().DefineEffect(5, 1, 0, "Shield", "", 0, 0, 0);
    struct Row {
        double left;
        const char* text;
    } const rows[] = {{1.5, "Bob used Shield on you.\nThis effect will expire in 2 seconds."},
                      {0.5, "Bob used Shield on you.\nThis effect will expire in 1 second."},
                      {2.0, "Bob used Shield on you.\nThis effect will expire in 2 seconds."},
                      {30.2, "Bob used Shield on you.\nThis effect will expire in 31 seconds."}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.left);
        EffectOffer offer;
        offer.effectId = 5;
        offer.expiry = Clock() + r.left;
        std::snprintf(offer.casterName, sizeof offer.casterName, "Bob");
        EXPECT_EQ(mgr().OfferText(offer), r.text);
    }
    // An undefined effect is "an effect".
    mgr().OfferEffect(UID{9, 3}, 77, "Ann", Clock() + 10);
    ASSERT_EQ(DialogTexts().size(), 1u);
    EXPECT_EQ(DialogTexts()[0], "Ann used an effect on you.\nThis effect will expire in 10 seconds.");
    // Each update rewrites the countdown; past the expiry the dialog closes and nothing is answered.
    Clock() += 9.5;
    mgr().UpdateOffers();
    EXPECT_EQ(DialogTexts()[0], "Ann used an effect on you.\nThis effect will expire in 1 second.");
    EXPECT_TRUE(Freed().empty());
    Clock() += 0.6;
    mgr().UpdateOffers();
    EXPECT_EQ(mgr().OfferCount(), 0u);
    EXPECT_EQ(Freed(), std::vector<intptr_t>{1});
    EXPECT_TRUE(Answers().empty());
}

TEST_F(EffectsMgrTest, OfferAnswersOnceWithTheChosenButton) {
    mgr().OfferEffect(UID{9, 0xB0000000u}, 5, "Bob", Clock() + 10);
    mgr().OfferEffect(UID{4, 1}, 6, "A name longer than the record keeps is cut to 127 characters .........................................................................", Clock() + 10);
    ASSERT_EQ(mgr().OfferCount(), 2u);
    EXPECT_EQ(std::strlen(mgr().OfferAt(1)->casterName), 127u);
    EffectOffer* first = mgr().OfferAt(0);
    EffectOffer* second = mgr().OfferAt(1);
    mgr().OnOfferDialog(first, EffectsMgr::kAcceptButton);
    mgr().OnOfferDialog(second, EffectsMgr::kRejectButton);
    // A second answer for an offer already answered finds nothing.
    mgr().OnOfferDialog(first, EffectsMgr::kAcceptButton);
    ASSERT_EQ(Answers().size(), 2u);
    EXPECT_EQ(Answers()[0].effect, 5);
    EXPECT_EQ(Answers()[0].caster, (UID{9, 0xB0000000u}));
    EXPECT_TRUE(Answers()[0].accepted);
    EXPECT_EQ(Answers()[1].effect, 6);
    EXPECT_FALSE(Answers()[1].accepted);
    EXPECT_EQ(mgr().OfferCount(), 0u);
    // The boxes free themselves after an answer: the manager frees none.
    EXPECT_TRUE(Freed().empty());
}

}  // namespace
