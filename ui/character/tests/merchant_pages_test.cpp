// The merchant window's Buy and Buyback pages: rows and their costs, the buyback row shift, the three ways to buy a
// row (each calling the merchant window's action once, a drag sending no move), the row menu's tooltips, and the show
// hooks' action button and quantity spinner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "ui/character/merchant_pages.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/request_senders.h"
#include "ui/tests/request_fixture.h"

namespace {

using reqtest::MessageBuilder;

constexpr uint32_t kStatusMarker = 0xFEED;

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

MerchantPageCalls RecordingCalls() {
    MerchantPageCalls c;
    c.buy = [](void*, int32_t row, const ItemRecord& r) {
        Calls().push_back("buy " + std::to_string(row) + " " + r.name);
    };
    c.buyBack = [](void*, int32_t row) { Calls().push_back("buyback " + std::to_string(row)); };
    c.setActionButton = [](void*, const char* text, int32_t mode) {
        Calls().push_back(std::string("button ") + text + " " + std::to_string(mode));
    };
    c.showQuantity = [](void*, bool show, int32_t value, int32_t low, int32_t high) {
        Calls().push_back(show ? "spinner " + std::to_string(value) + " " + std::to_string(low) + "-" +
                                     std::to_string(high)
                               : std::string("spinner hidden"));
    };
    return c;
}

ItemRecord Item(int32_t id, const char* name, int32_t cost) {
    ItemRecord r(id, 100 + id);
    r.SetProperties(0, 0, name, 0, 0, 0, 0, 0);
    r.count = 1;
    r.value = cost;
    return r;
}

class MerchantPagesTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        Calls().clear();
        buy_.Build(desktop_, 300, 200);
        buy_.calls = RecordingCalls();
        buyback_.Build(desktop_, 300, 200);
        buyback_.calls = RecordingCalls();
    }
    // The pages go before the desktop their lists sit on, as they go with the merchant window.
    void TearDown() override {
        delete &buy_;
        delete &buyback_;
        reqtest::RequestWindowTest::TearDown();
    }
    void EndScript() {
        server.Expect(304, MessageBuilder().U32(kStatusMarker));
        SendIMStatus(kStatusMarker);
        EXPECT_TRUE(RunScript()) << server.Failure();
    }
    static std::vector<std::string> Names(const MerchantItemPage& page) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < page.RowCount(); ++i) {
            const ItemRecord* r = page.RowRecord(i);
            out.push_back(r ? r->name : "-");
        }
        return out;
    }

    MerchantBuyPage& buy_ = *new MerchantBuyPage;
    MerchantBuybackPage& buyback_ = *new MerchantBuybackPage(5);
};

TEST_F(MerchantPagesTest, RowsShowTheirCostAndABoughtBackRowMovesTheOnesBelowUp) {
    EXPECT_EQ(buy_.RowCount(), MerchantBuyPage::kRows);
    EXPECT_EQ(buyback_.RowCount(), 5);
    buy_.SetRow(2, Item(7, "Canteen", 35));
    EXPECT_STREQ(String::GetText(buy_.list->At(2)->countText), "35");
    buy_.ClearRow(2);
    EXPECT_EQ(buy_.RowRecord(2), nullptr);

    buyback_.SetRow(0, Item(1, "Axe", 10));
    buyback_.SetRow(1, Item(2, "Bow", 20));
    buyback_.SetRow(2, Item(3, "Cap", 30));
    buyback_.list->At(0)->SetEnabled(false, nullptr);  // greyed by the buyback request
    buyback_.RemoveRow(0);
    EXPECT_EQ(Names(buyback_), (std::vector<std::string>{"Bow", "Cap", "-", "-", "-"}));
    EXPECT_TRUE(buyback_.list->At(0)->useEnabled);
    buyback_.RemoveRow(4);  // below the shown rows: nothing moves
    EXPECT_EQ(Names(buyback_), (std::vector<std::string>{"Bow", "Cap", "-", "-", "-"}));
}

TEST_F(MerchantPagesTest, ADoubleClickAMenuBuyAndADragOntoThePackEachBuyOnceWithoutAMove) {
    buy_.SetRow(4, Item(9, "Rope", 5));
    InventorySlot* row = buy_.list->At(4);
    InventorySlot pack(0, 3, desktop_, 10, 10, 1, 0);
    InventorySlot vault(3, 0, desktop_, 70, 10, 1, 0);

    EXPECT_TRUE(row->OnDoubleClick(nullptr));
    EXPECT_TRUE(MerchantItemPage::MenuCommand(reinterpret_cast<intptr_t>(row), MerchantItemPage::kBuy));
    EXPECT_FALSE(row->OnDragEnd(nullptr, &pack));
    EXPECT_FALSE(row->OnDragEnd(nullptr, &vault));  // anywhere else: nothing
    EXPECT_FALSE(row->OnDragEnd(nullptr, nullptr));
    EXPECT_EQ(Calls(), (std::vector<std::string>(3, "buy 4 Rope")));
    EndScript();  // no move request went out

    // An empty row buys nothing; a menu owner that is no row answers no.
    Calls().clear();
    buy_.list->At(5)->OnDoubleClick(nullptr);
    EXPECT_FALSE(MerchantItemPage::MenuCommand(reinterpret_cast<intptr_t>(&pack), MerchantItemPage::kBuy));
    EXPECT_TRUE(Calls().empty());

    buyback_.SetRow(1, Item(8, "Lamp", 3));
    buyback_.list->At(1)->OnDoubleClick(nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"buyback 1"});
}

TEST_F(MerchantPagesTest, TheRowMenuRestsTooltipsUntilItClosesAndTheShowHooksSetTheActionButton) {
    buyback_.SetRow(0, Item(1, "Axe", 10));
    buyback_.SetRow(1, Item(2, "Bow", 20));
    buyback_.ShowItemMenu(0, 50, 50);
    EXPECT_EQ(buyback_.list->At(1)->slot.tooltipsEnabled, 0);
    MerchantItemPage::MenuClosed(reinterpret_cast<intptr_t>(buyback_.list->At(0)));
    EXPECT_EQ(buyback_.list->At(1)->slot.tooltipsEnabled, 1);

    buy_.OnSelected(nullptr);  // no row selected: the spinner is left alone
    buyback_.OnSelected(nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"button Buy 1", "button Buy 3", "spinner hidden"}));
}

}  // namespace
