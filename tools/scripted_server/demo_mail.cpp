// The demo's mailbox: the mail status (version 2), the list of the box, message bodies in two chunks, taking
// credits and items, deletions (logged), shipping costs and sends. The welcome comes from the Warden, the second
// player of the demo (who also trades, duels and invites); a message sent to the Warden is answered by the Warden's
// reply in the box and its new-mail notice. Each request is logged as an event line. The reply builders are shared with
// the fuzz seeds.
#include <string>
#include <vector>

#include "tools/sample_data/sample_items.h"
#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"

namespace zxtest {

namespace {

enum : int {
    kStatus = 3000,
    kList = 3001,
    kBody = 3002,
    kTakeCredits = 3004,
    kTakeItem = 3005,
    kDelete = 3006,
    kMailCost = 3007,
    kSend = 3008,
    kNotice = 3009,
};
constexpr uint32_t kMailUidHigh = 0xA0000003u;
// The Warden's character (the standing character's server UID), the second player who writes back.
constexpr uint32_t kWardenUid = 700;
constexpr const char* kWarden = "Warden";
constexpr uint8_t kMaxRecipients = 5, kMaxSubject = 64, kOptions = 4, kRefresh = 3;
constexpr uint16_t kMaxBody = 2000;
// Wire flags of the box's messages.
constexpr uint16_t kWireCredits = 0x1, kWireCOD = 0x2, kWireItem = 0x4, kWireRead = 0x8, kWireMoneyDone = 0x40,
                   kWireItemTaken = 0x80, kWireDetails = 0x400;

}  // namespace

struct DemoMailMessage {
    uint32_t id = 0;
    uint16_t wire = 0;
    std::string from;
    uint32_t fromUid = 0;
    std::string subject;
    std::string body;
    int32_t money = 0;  // credits, or the COD price when kWireCOD is set
    std::string item;   // the attached item's name (empty: none)
    int32_t itemBase = 0;
    double sentAgo = 0;
};

struct DemoMailbox {
    std::vector<DemoMailMessage> box;
    uint32_t nextId = 7003;
    // The body length, the bytes received so far and whether the Warden is a recipient, of each send request in
    // flight, by request number.
    struct PendingSend {
        uint32_t length = 0, got = 0;
        bool toWarden = false;
    };
    std::vector<std::pair<uint8_t, PendingSend>> sends;
};

namespace {

std::vector<DemoMailMessage> StartingBox() {
    DemoMailMessage welcome;
    welcome.id = 7001;
    welcome.from = kWarden;
    welcome.fromUid = kWardenUid;
    welcome.subject = "Welcome to the vale";
    welcome.body = "Good to see you in the vale. The fountain is to the east, the lake ahead.";
    welcome.money = 50;
    welcome.wire = kWireCredits;
    welcome.sentAgo = 7200;
    DemoMailMessage cod;
    cod.id = 7002;
    cod.from = "Trader Joe";
    cod.fromUid = 813;
    cod.subject = "Your bandage";
    cod.body = "Here is the bandage you asked for. Pay on delivery, as agreed.";
    cod.money = 25;
    cod.wire = kWireCOD | kWireItem | kWireDetails;
    cod.item = "Bandage";
    cod.itemBase = 1739;
    cod.sentAgo = 600;
    return {welcome, cod};
}

MessageBuilder StatusReply() {
    return MessageBuilder().U8(2).U8(kMaxRecipients).U8(kMaxSubject).U16(kMaxBody).U8(0).U8(kOptions).U8(kRefresh);
}

MessageBuilder ListReply(uint8_t number, const std::vector<DemoMailMessage>& box, double serverTime, int version) {
    MessageBuilder m;
    m.U8(number);
    for (const DemoMailMessage& e : box) {
        m.U32(e.id).U32(kMailUidHigh).U16(e.wire).Str(e.from).Str(e.subject).F64(serverTime - e.sentAgo);
        if (version >= 25)
            m.F64(serverTime - e.sentAgo + 30 * 86400.0);
    }
    return m.U32(0).U32(0).U8(0);
}

// The body in two chunks: the first with the message's details, the second with the rest of the text.
std::vector<MessageBuilder> BodyReplies(const DemoMailMessage& e, int version) {
    const size_t half = e.body.size() / 2;
    MessageBuilder first;
    first.U32(e.id).U32(kMailUidHigh).U16(e.wire).U32(e.fromUid).U32(kMailUidHigh);
    if (e.wire & kWireCOD)
        first.I32(-e.money);
    else if (e.wire & kWireCredits)
        first.I32(e.money);
    if (e.wire & kWireItem) {
        // The template is the item's object definition, whose icon the read window's slot shows.
        const sample_data::SampleItem* sample = sample_data::FindSampleItem(e.itemBase);
        first.Str(e.item).I32(e.itemBase).I32(sample ? sample->objectId : 0);
        if (e.wire & kWireDetails) {
            first.U32(e.id + 100000).U32(kMailUidHigh).U16(1).U8(100).U8(0);
            if (version >= 26)
                first.U16(0);
            if (version >= 31)
                first.U32(0).U32(0).I32(0);
        }
    }
    first.U16(uint16_t(e.body.size())).Str(e.body.substr(0, half));
    MessageBuilder second;
    second.U32(e.id).U32(kMailUidHigh).Str(e.body.substr(half));
    return {first, second};
}

}  // namespace

std::vector<std::pair<int, std::vector<uint8_t>>> DemoMailSamples(int version) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    const std::vector<DemoMailMessage> box = StartingBox();
    out.push_back({kStatus, StatusReply().Data()});
    out.push_back({kList, ListReply(2, box, 100000.0, version).Data()});
    for (const DemoMailMessage& e : box)
        for (const MessageBuilder& b : BodyReplies(e, version))
            out.push_back({kBody, b.Data()});
    out.push_back({kTakeCredits, MessageBuilder().U32(7001).U32(kMailUidHigh).U8(0).Data()});
    out.push_back({kTakeItem, MessageBuilder().U32(7002).U32(kMailUidHigh).U8(0).Data()});
    out.push_back({kMailCost, MessageBuilder().U8(3).I32(12).Data()});
    out.push_back({kSend, MessageBuilder().U8(4).U8(5).U8(0).U8(2).U8(0x80).Data()});
    out.push_back({kNotice, MessageBuilder().U32(kWardenUid).U32(kMailUidHigh).Str(kWarden).Data()});
    return out;
}

bool DemoServer::OnMailMessage(const ReceivedMessage& m, double now) {
    if (m.id < kStatus || m.id > kNotice)
        return false;
    if (!mail_) {
        mail_ = std::make_shared<DemoMailbox>();
        mail_->box = StartingBox();
    }
    DemoMailbox& mail = *mail_;
    MessageReader r(m.payload);
    auto find = [&mail](uint32_t id) -> DemoMailMessage* {
        for (DemoMailMessage& e : mail.box)
            if (e.id == id)
                return &e;
        return nullptr;
    };
    auto idLine = [&r](int number) {
        const uint32_t low = r.U32();
        r.U32();
        return std::make_pair(low, "mail " + std::to_string(number) + " " + std::to_string(low));
    };
    switch (m.id) {
        case kStatus:
            Event("mail 3000 " + std::to_string(r.U8()));
            game_.SendMessage(kStatus, StatusReply().Data());
            return true;
        case kList: {
            const uint8_t number = r.U8();
            const uint32_t low = r.U32();
            Event("mail 3001 " + std::to_string(number) + " " + std::to_string(low));
            game_.SendMessage(kList, ListReply(number, mail.box, ServerTime(now), kServerVersion).Data());
            return true;
        }
        case kBody: {
            const auto [id, line] = idLine(kBody);
            Event(line);
            if (DemoMailMessage* e = find(id)) {
                e->wire |= kWireRead;
                for (const MessageBuilder& b : BodyReplies(*e, kServerVersion))
                    game_.SendMessage(kBody, b.Data());
            }
            return true;
        }
        case kTakeCredits:
        case kTakeItem: {
            const auto [id, line] = idLine(m.id);
            Event(line);
            DemoMailMessage* e = find(id);
            uint8_t result = 2;  // nothing to take
            if (e && m.id == kTakeCredits && (e->wire & kWireCredits) && !(e->wire & kWireMoneyDone)) {
                e->wire |= kWireMoneyDone;
                result = 0;
            } else if (e && m.id == kTakeItem && (e->wire & kWireItem) && !(e->wire & kWireItemTaken)) {
                e->wire |= kWireItemTaken | ((e->wire & kWireCOD) ? kWireMoneyDone : 0);
                result = 0;
            }
            game_.SendMessage(m.id, MessageBuilder().U32(id).U32(kMailUidHigh).U8(result).Data());
            return true;
        }
        case kDelete: {
            const auto [id, line] = idLine(kDelete);
            Event(line);
            for (size_t i = 0; i < mail.box.size(); ++i)
                if (mail.box[i].id == id) {
                    mail.box.erase(mail.box.begin() + long(i));
                    break;
                }
            return true;
        }
        case kMailCost: {
            const uint8_t number = r.U8();
            const uint8_t flags = r.U8();
            int32_t amount = 0;
            if (flags & 1)
                amount = int32_t(r.U32());
            // A base fee, one in a hundred of the credits sent, and a fee for an item.
            const int32_t cost = 10 + (amount > 0 ? amount / 100 : 0) + ((flags & 2) ? 5 : 0);
            Event("mail 3007 " + std::to_string(number) + " " + std::to_string(flags) + " " + std::to_string(amount));
            game_.SendMessage(kMailCost, MessageBuilder().U8(number).I32(cost).Data());
            return true;
        }
        case kSend: {
            const uint8_t number = r.U8();
            const uint8_t flags = r.U8();
            uint32_t length = 0, got = 0;
            bool toWarden = false;
            std::string line = "mail 3008 " + std::to_string(number);
            auto pending = mail.sends.end();
            for (auto it = mail.sends.begin(); it != mail.sends.end(); ++it)
                if (it->first == number)
                    pending = it;
            if (flags == 8 && pending != mail.sends.end()) {
                length = pending->second.length;
                got = pending->second.got + uint32_t(r.Str().size());
                toWarden = pending->second.toWarden;
                line += " more";
            } else {
                int32_t amount = 0;
                if (flags & 1) {
                    amount = int32_t(r.U32());
                    if (amount < 0 && kServerVersion >= 25)
                        r.U8();  // the COD days
                }
                if (flags & 2)
                    r.U32();
                const std::string subject = r.Str();
                length = r.U16();
                if (flags & 0x30)
                    r.U32(), r.U32();
                const uint8_t count = r.U8();
                line += " " + std::to_string(amount) + " \"" + subject + "\" to";
                for (uint8_t i = 0; i < count && !r.Failed(); ++i) {
                    const std::string to = r.Str();
                    line += " " + to;
                    r.U32(), r.U32();
                    if (to == kWarden)
                        toWarden = true;
                }
                got = uint32_t(r.Str().size());
            }
            Event(line);
            if (pending != mail.sends.end())
                mail.sends.erase(pending);
            if (got < length) {
                mail.sends.push_back({number, {length, got, toWarden}});
                return true;
            }
            game_.SendMessage(kSend, MessageBuilder().U8(number).U8(0).Data());
            if (!toWarden)
                return true;
            // The Warden answers at once: the reply lands in the box and the notice goes out.
            DemoMailMessage reply;
            reply.id = mail.nextId++;
            reply.from = kWarden;
            reply.fromUid = kWardenUid;
            reply.subject = "RE: Thanks";
            reply.body = "Got it, thanks!";
            mail.box.push_back(reply);
            game_.SendMessage(kNotice, MessageBuilder().U32(kWardenUid).U32(kMailUidHigh).Str(kWarden).Data());
            Event("mail answer from Warden");
            return true;
        }
        default:
            Event("mail " + std::to_string(m.id));
            return true;
    }
}

}  // namespace zxtest
