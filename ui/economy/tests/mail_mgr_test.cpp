// The mail manager against a memory peer (what it sends is read back, what the server says is fed in) with a
// stepped frame-timer clock: the mailbox list and its states, request numbers, the refresh hold and the open before
// the status, body chunks, results, sending in chunks, and the texts of the message record.
#include "ui/economy/mail_mgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"
#include "ui/items/item_record.h"

namespace {

using zxtest::MessageBuilder;

// Feeds the manager's syncedTime and stays at 100000 during a test; FrameTimer::UpdateAll moves
// the timers without touching it. A listed mail's expiry can therefore be compared exactly, 100000
// + 90000 = 190000, even after timers were stepped.
double g_mailNow = 100000.0;
int g_mailVersion = 25;
// Borrowed from the running fixture's out_. The connection service reads it at each call, and as a
// namespace-scope variable it can be used by a lambda that captures nothing.
msgtest::RecordingBuffer* g_out = nullptr;

// Keeps the kinds of the mail events in arrival order and leaves the events themselves alone, so a
// test can check how often something was announced. The fixture makes no explicit registration
// call for it.
class Events final : public MailListener {
public:
    bool OnMailEvent(const MailEvent& e) override {
        kinds.push_back(e.kind);
        return false;
    }
    int Count(int kind) const { return int(std::count(kinds.begin(), kinds.end(), kind)); }
    std::vector<int> kinds;
};

// Plays the server for one manager: Feed hands it a message, Sent drains what it wrote, and
// UpdateAll in the tests lets its timeouts pass. Most scenarios begin with Announce, because
// before the status arrives an open is only remembered and a send is refused.
class MailTest : public ::testing::Test {
public:
    void SetUp() override {
        g_mailNow = 100000.0;
        g_mailVersion = 25;
        out_ = std::make_unique<msgtest::RecordingBuffer>(1 << 16);
        g_out = out_.get();
        // The services have to be in place before the first Instance(), since creating the manager
        // already writes a status request through connection. "Troll" and "Pal" are the names the
        // ignored-sender and recent-recipient checks depend on.
        MailMgrServices s;
        s.connection = []() -> PacketBuffer* { return g_out; };
        s.serverDataVersion = [] { return g_mailVersion; };
        s.syncedTime = [] { return g_mailNow; };
        s.isIgnored = [](const char* name) { return std::strcmp(name, "Troll") == 0; };
        s.isFriend = [](const char* name) { return std::strcmp(name, "Pal") == 0; };
        SetMailMgrServices(s);
        mgr = MailMgr::Instance();
        ASSERT_NE(mgr, nullptr);
    }
    void TearDown() override {
        // The manager goes while its services and the output buffer still exist. The next SetUp
        // counts on Instance() building a new one, which asks for the status again and starts its
        // request numbers over.
        delete MailMgr::Instance();
        FrameTimer::UpdateAll(0.0f);
        SetMailMgrServices(MailMgrServices{});
        // out_ is destroyed with the fixture, after this function, so the global must let go of
        // the buffer first.
        g_out = nullptr;
    }
    // What was sent since the last call, {id, payload}.
    std::vector<std::pair<int, std::vector<uint8_t>>> Sent() {
        // The messages are taken before Reset empties the buffer. Calling Sent() and dropping the
        // result is how tests discard setup traffic, so that later size checks count only what the
        // tested step wrote.
        auto m = out_->Messages();
        out_->Reset();
        return m;
    }
    void Feed(int id, const MessageBuilder& m) {
        msgtest::RecordingBuffer in(1 << 16);
        // A failed load leaves only Feed, as ASSERT does in a void helper; the test is marked
        // failed but its remaining lines still run.
        ASSERT_TRUE(in.Load(id, m.Data()));
        mgr->Dispatch(id, in);
    }
    // Status 3000 with version 2, 3 recipients, subjects of 64, bodies of 4000, sending on, refresh of 10 s.
    void Announce(uint8_t version = 2, uint8_t options = 4) {
        // The two parameters pick the other cases: version 0 puts the manager into
        // kMailSystemDown, and options 0 makes validation answer kMailSendingOff. The limits
        // matter to the validation test, where four recipients exceed 3 and a subject of 64
        // characters is already too long.
        Feed(3000, MessageBuilder().U8(version).U8(3).U8(64).U16(4000).U8(0).U8(options).U8(10));
    }
    static MessageBuilder& Entry(MessageBuilder& m, uint32_t id, uint16_t wire, const char* from, const char* subject) {
        // The mail id travels as two 32-bit words, low word first, so 11 and 0 give the id 11.
        // Returning the builder lets entries be chained and closed with the end marker in one
        // expression.
        return m.U32(id).U32(0).U16(wire).Str(from).Str(subject).F64(g_mailNow - 120).F64(g_mailNow + 90000);
    }
    // Opens mailbox 900 and answers it with the entries and the end marker.
    void OpenWith(std::initializer_list<std::pair<uint32_t, uint16_t>> entries) {
        mgr->OpenMailbox(UID{900, 5});
        // Read after the open, because the answer must carry the number that this open was given;
        // another number is dropped as stale. Without an Announce before it there would be no
        // request to answer.
        const uint8_t number = mgr->CurrentRequest();
        MessageBuilder m;
        m.U8(number);
        for (auto [id, wire] : entries)
            Entry(m, id, wire, "Bob", "Hello");
        // An id of zero in both words ends the list. Left out after entries, the mailbox would
        // stay in kMailboxReceiving.
        m.U32(0).U32(0);
        Feed(3001, m);
    }

    MailMgr* mgr = nullptr;
    // Built before SetUp creates the manager and destroyed after TearDown deleted it, so it
    // outlives the manager that reports to it.
    Events events;
    std::unique_ptr<msgtest::RecordingBuffer> out_;
};

TEST_F(MailTest, CreationAsksForTheStatusAndAnOpenBeforeItIsRemembered) {
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3000);
    EXPECT_EQ(sent[0].second, std::vector<uint8_t>{2});
    mgr->OpenMailbox(UID{900, 5});
    // No mailbox request can go out yet, so the wish is stored; the status that follows sends it
    // without a second OpenMailbox call and clears the pending mark.
    EXPECT_TRUE(mgr->OpenPending());
    EXPECT_TRUE(Sent().empty());
    Announce();
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3001);
    // The first numbered request carries 2, the same start the request number test sees, followed
    // by both words of the mailbox UID.
    EXPECT_EQ(sent[0].second, (MessageBuilder().U8(2).U32(900).U32(5).Data()));
    EXPECT_EQ(mgr->State(), kMailboxRequested);
    EXPECT_FALSE(mgr->OpenPending());
    EXPECT_TRUE(mgr->SendingAllowed());
    EXPECT_EQ(mgr->MaxBodySize(), 4000);
}

TEST_F(MailTest, MailboxListRows) {
    struct Row {
        const char* name;
        std::function<void(MailTest&)> run;
    };
    // Each row receives its own fixture as t and works through t.mgr, so holds, numbers and lists
    // of one row do not reach the next.
    const std::vector<Row> rows = {
        {"empty answer completes with no message",
         [](MailTest& t) {
             t.Announce();
             t.mgr->OpenMailbox(UID{900, 5});
             // The answer holds just the request number, with neither entries nor an end marker,
             // and still counts as finished. Once an entry is present, the end marker is needed,
             // as the next row shows.
             t.Feed(3001, MessageBuilder().U8(t.mgr->CurrentRequest()));
             EXPECT_EQ(t.mgr->State(), kMailboxComplete);
             EXPECT_EQ(t.mgr->MessageCount(), 0);
             EXPECT_FALSE(t.mgr->ListOutstanding());
         }},
        {"a list over two answers stays receiving in between",
         [](MailTest& t) {
             t.Announce();
             t.mgr->OpenMailbox(UID{900, 5});
             const uint8_t n = t.mgr->CurrentRequest();
             MessageBuilder a;
             Entry(a.U8(n), 11, 0x1, "Bob", "One");
             t.Feed(3001, a);
             EXPECT_EQ(t.mgr->State(), kMailboxReceiving);
             MessageBuilder b;
             // The second part repeats the number of the same request; it is not a new one. The
             // empty sender name tests the "(unknown)" replacement.
             Entry(b.U8(n), 12, 0x3, "", "Two").U32(0).U32(0);
             t.Feed(3001, b);
             EXPECT_EQ(t.mgr->State(), kMailboxComplete);
             ASSERT_EQ(t.mgr->MessageCount(), 2);
             EXPECT_EQ(t.mgr->GetMessageAt(0)->id, 11u);
             EXPECT_STREQ(t.mgr->GetMessageAt(1)->senderName, "(unknown)");
             // Both wire bits: COD without credits.
             EXPECT_TRUE(t.mgr->GetMessageAt(1)->Has(kMailHasCOD));
             EXPECT_FALSE(t.mgr->GetMessageAt(1)->Has(kMailHasCredits));
             EXPECT_DOUBLE_EQ(t.mgr->GetMessageAt(1)->expiryTime, g_mailNow + 90000);
         }},
        {"a list part sent again replaces its entries instead of adding copies",
         [](MailTest& t) {
             t.Announce();
             t.mgr->OpenMailbox(UID{900, 5});
             const uint8_t n = t.mgr->CurrentRequest();
             MessageBuilder a;
             Entry(Entry(a.U8(n), 11, 0x1, "Bob", "One"), 12, 0x1, "Ann", "Two");
             // Entries are matched by id, so a hundred deliveries of mails 11 and 12 still leave
             // two. The later part with 12 alone updates its subject in place and keeps it at
             // index 1.
             for (int i = 0; i < 100; ++i)
                 t.Feed(3001, a);
             EXPECT_EQ(t.mgr->MessageCount(), 2);
             MessageBuilder b;
             Entry(b.U8(n), 12, 0x1, "Ann", "Two again").U32(0).U32(0);
             t.Feed(3001, b);
             ASSERT_EQ(t.mgr->MessageCount(), 2);
             EXPECT_EQ(t.mgr->GetMessageAt(0)->id, 11u);
             EXPECT_EQ(t.mgr->GetMessageAt(1)->id, 12u);
             EXPECT_STREQ(t.mgr->GetMessageAt(1)->Subject(), "Two again");
             // A deleted mail is gone, with no copy left behind.
             t.mgr->DeleteMessage(uint64_t(11));
             EXPECT_EQ(t.mgr->FindMessage(11), nullptr);
             EXPECT_EQ(t.mgr->MessageCount(), 1);
         }},
        {"a stale request number changes nothing",
         [](MailTest& t) {
             t.Announce();
             t.mgr->OpenMailbox(UID{900, 5});
             MessageBuilder m;
             // One above the current number stands for an answer to some other request. Its
             // entries and its end marker are both dropped, so the open request keeps waiting.
             Entry(m.U8(uint8_t(t.mgr->CurrentRequest() + 1)), 11, 0, "Bob", "One").U32(0).U32(0);
             t.Feed(3001, m);
             EXPECT_EQ(t.mgr->State(), kMailboxRequested);
             EXPECT_EQ(t.mgr->MessageCount(), 0);
         }},
        {"the list results after the end marker",
         [](MailTest& t) {
             t.Announce();
             // The byte after the end marker selects the final state. Value 9 has no state of its
             // own and ends as complete, as does a list that carries no such byte.
             const std::pair<uint8_t, MailboxState> results[] = {
                 {1, kMailboxInvalid}, {2, kMailboxTooFar}, {3, kMailboxError}, {9, kMailboxComplete}};
             for (auto [byte, state] : results) {
                 // The passes share one manager and one mailbox, so a hold of 10 s left by an
                 // earlier pass could keep the open from sending, and CurrentRequest would then
                 // not name a waiting list.
                 FrameTimer::UpdateAll(11.0f);  // the refresh hold ends
                 t.mgr->OpenMailbox(UID{900, 5});
                 t.Feed(3001, MessageBuilder().U8(t.mgr->CurrentRequest()).U32(0).U32(0).U8(byte));
                 EXPECT_EQ(t.mgr->State(), state) << int(byte);
             }
         }},
        {"the same mailbox pending sends nothing, another one the next number",
         [](MailTest& t) {
             t.Announce();
             t.Sent();
             t.mgr->OpenMailbox(UID{900, 5});
             const uint8_t first = t.mgr->CurrentRequest();
             t.mgr->OpenMailbox(UID{900, 5});
             EXPECT_EQ(t.Sent().size(), 1u);
             // Asking for another mailbox replaces the outstanding request instead of queueing
             // behind it. With the first number at 2 this one carries 3, which makes a late answer
             // to 2 stale.
             t.mgr->OpenMailbox(UID{901, 5});
             auto sent = t.Sent();
             ASSERT_EQ(sent.size(), 1u);
             EXPECT_EQ(sent[0].second[0], first + 1);
             EXPECT_EQ(t.mgr->LastMailbox(), (UID{901, 5}));
         }},
        {"the refresh hold keeps the list until the period ran out",
         [](MailTest& t) {
             t.Announce();
             t.OpenWith({{11, 0}});
             t.Sent();
             t.mgr->OpenMailbox(UID{900, 5});
             EXPECT_TRUE(t.Sent().empty());
             EXPECT_EQ(t.mgr->MessageCount(), 1);
             // The two steps bracket the announced 10 s: at 9.9 s the open is still swallowed and
             // the list kept, at 10.1 s it sends again.
             FrameTimer::UpdateAll(9.9f);
             t.mgr->OpenMailbox(UID{900, 5});
             EXPECT_TRUE(t.Sent().empty());
             FrameTimer::UpdateAll(0.2f);
             t.mgr->OpenMailbox(UID{900, 5});
             EXPECT_EQ(t.Sent().size(), 1u);
             // A reopen that really sends empties the list at once; the mails come back only with
             // the answer.
             EXPECT_EQ(t.mgr->MessageCount(), 0);
         }},
        {"a list without an answer for 30 s ends in an error",
         [](MailTest& t) {
             t.Announce();
             t.mgr->OpenMailbox(UID{900, 5});
             FrameTimer::UpdateAll(29.9f);
             EXPECT_EQ(t.mgr->State(), kMailboxRequested);
             FrameTimer::UpdateAll(0.2f);
             EXPECT_EQ(t.mgr->State(), kMailboxError);
             // Zero means that no list request is outstanding. It cannot be mistaken for a real
             // number, because the counter goes from 255 to 1.
             EXPECT_EQ(t.mgr->CurrentRequest(), 0);
         }},
        {"a mail from an ignored sender is deleted",
         [](MailTest& t) {
             t.Announce();
             t.mgr->OpenMailbox(UID{900, 5});
             // Drains the status and mailbox requests, so the single message counted below is the
             // deletion the manager sends by itself while reading the list.
             t.Sent();
             MessageBuilder m;
             Entry(m.U8(t.mgr->CurrentRequest()), 11, 0, "Troll", "Spam");
             Entry(m, 12, 0, "Bob", "Hi").U32(0).U32(0);
             t.Feed(3001, m);
             ASSERT_EQ(t.mgr->MessageCount(), 1);
             EXPECT_EQ(t.mgr->GetMessageAt(0)->id, 12u);
             auto sent = t.Sent();
             ASSERT_EQ(sent.size(), 1u);
             EXPECT_EQ(sent[0].first, 3006);
             EXPECT_EQ(sent[0].second, (MessageBuilder().U32(11).U32(0).Data()));
         }},
        {"a system without mail stays down",
         [](MailTest& t) {
             t.Announce(0);
             EXPECT_EQ(t.mgr->State(), kMailSystemDown);
             t.Sent();
             t.mgr->OpenMailbox(UID{900, 5});
             EXPECT_TRUE(t.Sent().empty());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The trace adds the row's name to a failure, which would otherwise show just a line
        // shared by the whole table.
        testrows::OnFreshFixture<MailTest>([&](MailTest& t) { row.run(t); });
    }
}

// A logout into another character takes nothing of the first one's mail along.
TEST_F(MailTest, LeavingTheWorldForgetsTheCharactersMailbox) {
    Announce();
    OpenWith({{11, 0x1}, {12, 0x1}});
    mgr->AddRecentRecipient("Carol");
    ASSERT_EQ(mgr->MessageCount(), 2);
    ASSERT_TRUE(mgr->RefreshHeld());
    mgr->LeaveWorld();
    EXPECT_EQ(mgr->MessageCount(), 0);
    EXPECT_FALSE(mgr->RefreshHeld());
    EXPECT_FALSE(mgr->ListOutstanding());
    EXPECT_TRUE(mgr->RecentRecipients().empty());
    EXPECT_TRUE(mgr->LastMailbox().IsNull());
    EXPECT_EQ(mgr->State(), kMailboxIdle);
    // The next character's mailbox is asked for at once (no hold left), under the same server limits.
    Sent();
    // There is no second Announce here. Had leaving the world dropped the status too, this open
    // would only be remembered, as in the creation test, and nothing would be sent.
    mgr->OpenMailbox(UID{901, 5});
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 3001);
    EXPECT_EQ(mgr->MaxBodySize(), 4000);
}

TEST_F(MailTest, RequestNumbersRunToTwoHundredFiftyFiveThenOne) {
    MailMessage* m = new MailMessage;
    std::vector<int> numbers;
    for (int i = 0; i < 256; ++i) {
        // The counter steps before use: i = 0 gives 2, i = 253 gives 255, i = 254 wraps to 1 and i
        // = 255 gives 2 again. Zero is skipped because it stands for no request.
        mgr->RequestShippingCost(m);
        numbers.push_back(mgr->RequestCounter());
    }
    EXPECT_EQ(numbers.front(), 2);
    EXPECT_EQ(numbers[253], 255);
    EXPECT_EQ(numbers[254], 1);
    EXPECT_EQ(numbers[255], 2);
    m->Release();  // the pending requests keep it alive until their timers go
    FrameTimer::UpdateAll(31.0f);
    EXPECT_EQ(mgr->PendingCostRequests(), 0u);
}

TEST_F(MailTest, BodyInThreeChunksCompletesOnceAndMarksRead) {
    Announce();
    OpenWith({{11, 0x4 | 0x400}});
    MailMessage* m = mgr->GetMessageAt(0);
    mgr->RequestBody(m);
    EXPECT_TRUE(m->Has(kMailBodyRequested));
    // Opening the mailbox and asking for the body may have raised events already; clearing them
    // lets the counts below cover the chunks alone.
    events.kinds.clear();
    MessageBuilder first;
    first.U32(11).U32(0).U16(0x4 | 0x400 | 0x2).U32(42).U32(7).I32(-250);
    // Only the first chunk carries the mail's details. Its U16(6) is the length of the whole body,
    // and "abc", "de" and "f" add up to it, so the body completes with the third chunk. The amount
    // -250 before the item name is how a COD price arrives; the record keeps it as 250.
    first.Str("Field Coat").I32(1201).I32(33).U32(5000).U32(1).U16(3).U8(90).U8(10).U16(6).Str("abc");
    Feed(3002, first);
    EXPECT_FALSE(m->IsBodyComplete());
    EXPECT_EQ(m->codPrice, 250);
    EXPECT_EQ(m->stackCount, 3);
    EXPECT_STREQ(m->itemName, "Field Coat");
    Feed(3002, MessageBuilder().U32(11).U32(0).Str("de"));
    EXPECT_EQ(events.Count(kMailEventBody), 0);
    Feed(3002, MessageBuilder().U32(11).U32(0).Str("f"));
    EXPECT_TRUE(m->IsBodyComplete());
    EXPECT_STREQ(m->Body(), "abcdef");
    // Further chunks are ignored: one body event, one read mark.
    Feed(3002, MessageBuilder().U32(11).U32(0).Str("zz"));
    EXPECT_EQ(events.Count(kMailEventBody), 1);
    EXPECT_EQ(events.Count(kMailEventMailbox), 1);
    EXPECT_TRUE(m->Has(kMailRead));
    EXPECT_STREQ(m->Body(), "abcdef");
}

TEST_F(MailTest, ResultsOfTakingAndSendingFollowTheTables) {
    Announce();
    OpenWith({{11, 0x2 | 0x4}});
    MailMessage* m = mgr->GetMessageAt(0);
    // A list entry carries no price, so it is set by hand to make this a COD mail with something
    // to pay.
    m->codPrice = 100;
    mgr->TakeItem(m);
    EXPECT_EQ(m->itemState, kMailTakeRequested);
    Feed(3005, MessageBuilder().U32(11).U32(0).U8(4));
    EXPECT_EQ(m->itemState, kMailTakePackFull);
    // A second result is accepted without another TakeItem, so a full pack is not a final state
    // for the item.
    Feed(3005, MessageBuilder().U32(11).U32(0).U8(0));
    EXPECT_EQ(m->itemState, kMailTakeDone);
    EXPECT_TRUE(m->Has(kMailItemTaken));
    EXPECT_TRUE(m->Has(kMailMoneyDone));  // the COD price is paid with it

    // Result 5 with the indexes 0, 2 and then 0x80; an index past the list is ignored.
    MailMessage* out = new MailMessage;
    for (const char* name : {"Ann", "Pal", "Cid"})
        out->AddRecipient(name, UID{});
    out->SetSubject("Hi");
    out->SetBody("body");
    ASSERT_EQ(mgr->SendMessage(out), kMailValid);
    const uint8_t n = mgr->RequestCounter();
    // Traced: 5 reports bad names, 0 and 2 mark Ann and Cid, and 9 lies past the three recipients.
    // 0x80 closes the list, so the 1 behind it is not read; otherwise Pal would be marked and the
    // count would be 3.
    Feed(3008, MessageBuilder().U8(n).U8(5).U8(0).U8(2).U8(9).U8(0x80).U8(1));
    EXPECT_EQ(out->sendStatus, kMailSendInvalidNames);
    EXPECT_EQ(out->invalidCount, 2);
    EXPECT_TRUE(out->recipients[0].invalid && !out->recipients[1].invalid && out->recipients[2].invalid);
    // Sent: the names but the friend's become recent recipients.
    ASSERT_EQ(mgr->SendMessage(out), kMailValid);
    Feed(3008, MessageBuilder().U8(mgr->RequestCounter()).U8(0));
    EXPECT_EQ(out->sendStatus, kMailSent);
    EXPECT_EQ(mgr->RecentRecipients(), (std::vector<std::string>{"Ann", "Cid"}));
    // A send without an answer ends in an error after 30 s.
    ASSERT_EQ(mgr->SendMessage(out), kMailValid);
    FrameTimer::UpdateAll(30.5f);
    EXPECT_EQ(out->sendStatus, kMailSendError);
    EXPECT_EQ(mgr->PendingSendRequests(), 0u);
    out->Release();
}

TEST_F(MailTest, LongBodyGoesOutInChunksOfAtMost1500Bytes) {
    Announce();
    Sent();
    MailMessage* out = new MailMessage;
    out->AddRecipient("Bob", UID{3, 4});
    out->SetSubject("Long");
    out->SetReplyTo(77);
    out->SetCredits(100);
    std::string body(3500, 'x');
    // Different first and last letters expose a lost or misplaced end of the body, which a run of
    // equal letters would hide.
    body[0] = 'A';
    body.back() = 'Z';
    out->SetBody(body.c_str());
    ASSERT_EQ(mgr->SendMessage(out), kMailValid);
    auto sent = Sent();
    // 3500 body bytes cannot fit into two payloads of at most 1500, so three messages is the lower
    // bound; the exact split is left open.
    ASSERT_GE(sent.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, 3008);
        EXPECT_LE(sent[i].second.size(), 1500u);
        const auto& p = sent[i].second;
        if (i == 0) {
            // number, header 0x11 with 100, subject, length, source id, one recipient.
            MessageBuilder head;
            head.U8(mgr->RequestCounter()).U8(0x11).I32(100).Str("Long").U16(3500).U32(77).U32(0).U8(1);
            head.Str("Bob").U32(3).U32(4);
            ASSERT_GT(p.size(), head.Data().size());
            EXPECT_TRUE(std::equal(head.Data().begin(), head.Data().end(), p.begin()));
            // The body text starts right after the fixed head, and the last byte is the zero that
            // ends each piece, so it is left out of the joined text.
            joined.append(p.begin() + long(head.Data().size()), p.end() - 1);
        } else {
            // A continuation has just two bytes before its text, the second of them 8, and repeats
            // neither subject nor recipients.
            EXPECT_EQ(p[1], 8);
            joined.append(p.begin() + 2, p.end() - 1);
        }
        EXPECT_EQ(p.back(), 0);
    }
    EXPECT_EQ(joined, body);
    out->Release();
}

TEST_F(MailTest, ValidationAndTheOverlongRecipient) {
    MailMessage* m = new MailMessage;
    EXPECT_EQ(mgr->ValidateMessage(m), kMailNotConnected);
    Announce(2, 0);
    // The message has no recipient either, yet the missing status and then the disabled sending
    // are reported first: the connection is checked before the content.
    EXPECT_EQ(mgr->ValidateMessage(m), kMailSendingOff);
    testrows::OnFreshFixture<MailTest>([](MailTest& t) {
        t.Announce();
        MailMessage* w = new MailMessage;
        EXPECT_EQ(t.mgr->ValidateMessage(w), kMailNoRecipient);
        const std::string longName(200, 'n');
        w->AddRecipient(longName.c_str(), UID{});
        // The stored name is cut to 127 characters, and a name of that length is refused, so a
        // shortened recipient is not mailed by mistake.
        EXPECT_EQ(std::strlen(w->recipients[0].name), 127u);
        EXPECT_EQ(t.mgr->ValidateMessage(w), kMailRecipientTooLong);
        w->ClearRecipients();
        for (const char* n : {"a", "b", "c", "d"})
            w->AddRecipient(n, UID{});
        EXPECT_EQ(t.mgr->ValidateMessage(w), kMailTooManyRecipients);
        w->ClearRecipients();
        w->AddRecipient("a", UID{});
        // Exactly the announced limit of 64 is refused, so the limit itself is not an allowed
        // length.
        w->SetSubject(std::string(64, 's').c_str());
        EXPECT_EQ(t.mgr->ValidateMessage(w), kMailSubjectTooLong);
        w->SetSubject("ok");
        w->SetCOD(10, 7);
        EXPECT_EQ(t.mgr->ValidateMessage(w), kMailCODWithoutItem);
        // The record lives on the stack; w is released before it goes out of scope, so whatever w
        // keeps of it stays usable.
        ItemRecord item(55, 1201);
        w->SetItem(&item);
        // The message never got a body, so an empty body does not stop it from being valid.
        EXPECT_EQ(t.mgr->ValidateMessage(w), kMailValid);
        w->Release();
    });
    m->Release();
}

// ---- Texts of the message record ----

TEST(MailTextTest, SubjectDisplayRows) {
    // The prefix length counts the skipped blanks as well. In the first row 2 blanks, "re:", 1
    // blank, "FW:", 2 blanks and "Re:" make 2 + 3 + 1 + 3 + 2 + 3 = 14. Without the colon, "Re" is
    // ordinary text.
    const struct {
        const char* subject;
        const char* display;
        int prefix;
    } rows[] = {
        {"  re: FW:  Re:x", "x", 14},
        {"Re:", "", 3},
        {"Re no colon", "Re no colon", 0},
        {"fw:RE: both", "both", 7},
        {"ab: not a prefix", "ab: not a prefix", 0},
    };
    for (const auto& r : rows) {
        MailMessage* m = new MailMessage;
        m->SetSubject(r.subject);
        EXPECT_STREQ(m->DisplaySubject(), r.display) << r.subject;
        EXPECT_EQ(m->prefixLength, r.prefix) << r.subject;
        m->Release();
    }
    MailMessage* m = new MailMessage;
    m->SetSubject(std::string(1024, 'x').c_str());
    // A subject this long is not stored at all, in contrast to a recipient name, which is cut.
    EXPECT_FALSE(m->HasSubject());
    m->Release();
}

TEST(MailTextTest, AgeAndExpiryRows) {
    MailMgrServices s;
    s.syncedTime = [] { return g_mailNow; };
    s.serverDataVersion = [] { return g_mailVersion; };
    SetMailMgrServices(s);
    g_mailNow = 100000.0;
    g_mailVersion = 25;
    // Ages round up and start at one minute: 61 s are 2 minutes, while 0 s and a sent time 50 s
    // ahead of the clock both read as 1 minute. The last row is 400 years of 365 days.
    const struct {
        double sentAgo;
        const char* text;
    } ages[] = {{59, "1 minute ago"}, {61, "2 minutes ago"}, {3600, "1 hour ago"}, {0, "1 minute ago"},
                {-50, "1 minute ago"}, {86400.0 * 400 * 365, "over 100 years ago"}};
    for (const auto& a : ages) {
        MailMessage* m = new MailMessage;
        m->sentTime = g_mailNow - a.sentAgo;
        char text[64];
        m->FormatAge(text, sizeof text, false);
        EXPECT_STREQ(text, a.text) << a.sentAgo;
        m->Release();
    }
    // Remaining time rounds up too: 90000 s are 25 hours and read as 2 days. At zero or below the
    // text is just "expired", whether or not the prefix was asked for.
    const struct {
        double left;
        bool prefix;
        const char* text;
    } expiries[] = {{0, true, "expired"}, {-5, false, "expired"}, {90000, false, "2 days"},
                    {90000, true, "Expires in 2 days"}};
    for (const auto& e : expiries) {
        MailMessage* m = new MailMessage;
        m->expiryTime = g_mailNow + e.left;
        char text[64];
        m->FormatExpiry(text, sizeof text, e.prefix);
        EXPECT_STREQ(text, e.text) << e.left;
        m->Release();
    }
    MailMessage* m = new MailMessage;
    m->sentTime = g_mailNow - 61;
    m->expiryTime = g_mailNow + 90000;
    char text[64];
    m->FormatAge(text, sizeof text, true);
    EXPECT_STREQ(text, "2 minutes ago, expires in 2 days");
    // The size counts the terminating zero, so 6 bytes leave room for five characters.
    m->FormatAge(text, 6, true);
    EXPECT_STREQ(text, "2 min");  // cut to the buffer
    m->Release();
    SetMailMgrServices(MailMgrServices{});
}

TEST(MailTextTest, DeletionQuestionsByWhatIsLeft) {
    // What was already taken no longer counts: in the last row the COD item is taken and its money
    // done, so the plain question returns. The flag is expected only while an item without COD is
    // still attached.
    const struct {
        uint32_t flags;
        const char* starts;
        bool word;
    } rows[] = {
        {kMailHasCredits | kMailHasItem, "This message has chips and an item", true},
        {kMailHasCredits, "This message has chips, are you sure", false},
        {0, "Are you sure you want to delete this message?", false},
        {kMailHasItem, "This message has an item, are you sure", true},
        {kMailHasItem | kMailHasCOD, "This message has a COD item, are you sure you want to reject it?", false},
        {kMailHasItem | kMailHasCOD | kMailItemTaken | kMailMoneyDone, "Are you sure", false},
    };
    for (const auto& r : rows) {
        MailMessage* m = new MailMessage;
        m->flags = r.flags;
        // Starts as the opposite of the expected value, so a function that left it unwritten would
        // fail the check.
        bool word = !r.word;
        const std::string q = MailDeletionQuestion(m, &word);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix comparison; the rest of the question is not checked.
        EXPECT_EQ(q.rfind(r.starts, 0), 0u) << q;
        EXPECT_EQ(word, r.word) << q;
        m->Release();
    }
}

}  // namespace
