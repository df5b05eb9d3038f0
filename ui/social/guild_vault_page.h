// The guild vault page: the vault window's guild tab. The guild vault's item grid (the vault page's slots in guild
// mode, gated by the rank's vault rights), the count of slots in use, the guild's chip balance and the two money
// entries with Deposit and Withdraw, which move chips through the guild manager; a request the manager is too busy
// for is kept and sent on its next idle event. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/economy/vault_wnd.h"
#include "ui/social/guild_mgr.h"

class MoneyDisplay;

class GuildVaultPage : public VaultItemList, public GuildListener {
public:
    static constexpr int32_t kButtonWidth = 80;
    static constexpr int32_t kDepositRow = 66, kWithdrawRow = 43, kGridMargin = 71;

    // The grid starts with the guild vault's slot count the window keeps.
    explicit GuildVaultPage(VaultWnd* window);
    ~GuildVaultPage() override;

    void Build(Glyph* container, int32_t width, int32_t height) override;
    void Layout(int32_t width, int32_t height) override;
    // The guild term.
    const char* GetLabel() override;
    void Refresh() override;
    bool OnGuildEvent(const GuildEvent& event) override;

    // The slots learn the rank's vault rights; the entries' maxima, the buttons and the balance follow them.
    void RefreshMoney();
    // The entry's amount (bounded by its maximum) through the guild manager; a busy manager keeps it pending.
    void Deposit();
    void Withdraw();
    // The information box text of a result code (empty for codes without one), with the guild term.
    static std::string ResultText(int code, bool withdraw);

    std::unique_ptr<MoneyDisplay> balance;
    std::unique_ptr<MoneyDisplay> depositEntry;
    std::unique_ptr<MoneyDisplay> withdrawEntry;
    Glyph* depositButton = nullptr;
    Glyph* withdrawButton = nullptr;
    bool depositPending = false;
    bool withdrawPending = false;

private:
    // 1 when the request went out.
    int Transfer(bool withdraw);
    static int32_t PageHandler(Glyph* page, struct GlyphMessage* message);

    std::string label_;
};
