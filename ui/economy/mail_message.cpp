// One mail message: the wire flags, the subject and its reply and forward prefixes, the body kept within its buffer,
// the recipients, the attachments, and the age and expiry texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/economy/mail_local.h"
#include "ui/economy/mail_mgr.h"
#include "ui/items/item_record.h"

namespace {

constexpr int kSubjectLimit = 1024;  // subjects this long or longer are not kept
constexpr size_t kNameLimit = 127;

// Zeroing the array and copying at most 127 bytes leaves the last byte as terminator. A null text
// gives an empty name.
void CopyName(char (&out)[128], const char* text) {
    std::memset(out, 0, sizeof out);
    if (text)
        std::memcpy(out, text, std::min(std::strlen(text), kNameLimit));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The time units of the age and expiry texts: the first whose rounded-up count falls in its range.
struct TimeUnit {
    double seconds;
    int first, last;
    const char* name;
};
constexpr TimeUnit kUnits[] = {
    {60.0, 1, 59, "minute"},
    {3600.0, 1, 23, "hour"},
    {86400.0, 1, 29, "day"},
    {2592000.0, 1, 11, "month"},
    {31536000.0, 1, 99, "year"},
};

// The unit and its count for a span of seconds; false beyond the last unit.
bool PickUnit(double span, int* count, const char** name) {
    // Counts round up, so 90 seconds is 2 minutes. 3541 seconds would be 60 minutes, which is past
    // 59, and becomes 1 hour. A span of zero or less fits no unit and returns false, so callers
    // must deal with it first.
    for (const TimeUnit& u : kUnits) {
        const double n = std::ceil(span / u.seconds);
        if (n >= u.first && n <= u.last) {
            *count = static_cast<int>(n);
            *name = u.name;
            return true;
        }
    }
    return false;
}

void Put(char* buffer, size_t size, const char* text) {
    if (!buffer || size == 0)
        return;
    std::snprintf(buffer, size, "%s", text);
}

}  // namespace

MailMessage::MailMessage() = default;

// The object may be gone on return, so the caller must not use its pointer again.
void MailMessage::Release() {
    if (--refCount <= 0)
        delete this;
}

void MailMessage::SetSenderName(const char* name) {
    CopyName(senderName, name);
}

void MailMessage::SetSubject(const char* text) {
    subject.clear();
    // Cleared before the checks, so a null, empty or overlong subject leaves the message without
    // one instead of keeping the old. The longest kept is 1023 characters.
    subjectSize = displayStart = prefixLength = 0;
    if (!text)
        return;
    const size_t n = std::strlen(text);
    if (n == 0 || n >= static_cast<size_t>(kSubjectLimit))
        return;
    subject.assign(text, n);
    subjectSize = static_cast<int32_t>(n + 1);
    size_t at = 0;
    while (at < n && IsBlank(text[at]))
        ++at;
    // Reply and forward prefixes: "re:" or "fw:" in either case, each with the blanks after it.
    while (n - at > 2 && text[at + 2] == ':') {
        // Setting bit 0x20 lowers the letters, so "RE", "Re" and "re" all match.
        const char a = static_cast<char>(text[at] | 0x20), b = static_cast<char>(text[at + 1] | 0x20);
        if (!((a == 'r' && b == 'e') || (a == 'f' && b == 'w')))
            break;
        at += 3;
        while (at < n && IsBlank(text[at]))
            ++at;
    }
    // Leading blanks count as part of the prefix. In "  RE: fw:Hi" the scan goes from 2 to 6 to 9,
    // and the display starts at "Hi".
    displayStart = prefixLength = static_cast<int32_t>(at);
}

// Must run before AppendBody for text to be stored. bodyLength keeps the announced length even
// when the buffer is capped below it.
void MailMessage::BeginBody(int32_t length) {
    body.clear();
    flags &= ~kMailBodyRequested;
    bodyLength = std::max(length, 0);
    const int32_t cap = mail_detail::MaxBodyBuffer();
    // Computed in 64 bits because the largest length plus 1 would overflow an int32. With a cap of
    // 100, a length of 250 gets 100 bytes, the last for the terminator.
    int64_t size = std::min<int64_t>(cap, int64_t(bodyLength) + 1);
    if (size < 1)
        size = 1;
    bodyBufferSize = static_cast<int32_t>(size);
    bodyReceived = 0;
    body.assign(static_cast<size_t>(bodyBufferSize), '\0');
}

void MailMessage::AppendBody(const char* text) {
    flags &= ~kMailBodyRequested;
    if (!text || !*text)
        return;
    if (!body.empty() && IsBodyComplete())
        return;
    const size_t n = std::strlen(text);
    if (!body.empty() && bodyReceived < bodyBufferSize - 1) {
        // The final byte is never written, so the body stays terminated.
        const size_t room = static_cast<size_t>(bodyBufferSize - 1 - bodyReceived);
        std::memcpy(body.data() + bodyReceived, text, std::min(n, room));
    }
    // Counts what arrived, not what was stored. With 60 received in a 100 byte buffer, 70 more
    // copies 39 and brings the count to 130. It stops at INT32_MAX instead of overflowing.
    bodyReceived = static_cast<int32_t>(std::min<int64_t>(int64_t(bodyReceived) + int64_t(n), INT32_MAX));
}

void MailMessage::SetBody(const char* text) {
    if (!text || !*text) {
        BeginBody(0);
        return;
    }
    BeginBody(static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX - 1)));
    AppendBody(text);
}

// An overlong name is still added, cut to 127 bytes, and the message is flagged. The flag stays
// until ClearRecipients.
void MailMessage::AddRecipient(const char* name, const UID& uid) {
    MailRecipient r;
    CopyName(r.name, name);
    r.uid = uid;
    recipients.push_back(r);
    if (name && std::strlen(name) > kNameLimit)
        flags |= kMailNameTooLong;
}

void MailMessage::ClearRecipients() {
    recipients.clear();
    flags &= ~kMailNameTooLong;
    invalidCount = 0;
}

void MailMessage::MarkRecipientInvalid(int32_t index) {
    // Skipping a recipient that is already marked keeps invalidCount equal to the number of marks.
    if (index < 0 || static_cast<size_t>(index) >= recipients.size() || recipients[size_t(index)].invalid)
        return;
    recipients[size_t(index)].invalid = 1;
    ++invalidCount;
}

void MailMessage::ClearInvalidMarks() {
    for (MailRecipient& r : recipients)
        r.invalid = 0;
    invalidCount = 0;
}

// Reply and forward exclude each other, and sourceId serves both. A source of 0 clears both flags,
// leaving a plain message.
void MailMessage::SetReplyTo(uint64_t source) {
    flags = source ? (flags | kMailIsReply) : (flags & ~kMailIsReply);
    flags &= ~kMailIsForward;
    sourceId = source;
}

void MailMessage::SetForwardOf(uint64_t source) {
    flags = source ? (flags | kMailIsForward) : (flags & ~kMailIsForward);
    flags &= ~kMailIsReply;
    sourceId = source;
}

// Copies the values it needs and keeps no pointer to the record. Null removes the item and zeroes
// its fields.
void MailMessage::SetItem(const ItemRecord* record) {
    if (!record) {
        outgoingItem = 0;
        std::memset(itemName, 0, sizeof itemName);
        itemBaseId = itemTemplate = stackCount = itemByteA = itemByteB = 0;
        return;
    }
    outgoingItem = static_cast<uint32_t>(record->itemId);
    CopyName(itemName, record->name);
    itemBaseId = record->baseId;
    itemTemplate = record->modelId;
    stackCount = record->count;
    itemByteA = record->condition;
    itemByteB = record->minCondition;
}

// Credits and COD exclude each other by flag. The other amount is left in its field, so read the
// flags before trusting either one.
void MailMessage::SetCredits(int32_t amount) {
    flags = (flags | kMailHasCredits) & ~kMailHasCOD;
    credits = amount;
}

void MailMessage::SetCOD(int32_t price, uint8_t days) {
    flags = (flags | kMailHasCOD) & ~kMailHasCredits;
    codPrice = price;
    codDays = days;
}

void MailMessage::ApplyWireFlags(uint16_t wire, int32_t mailVersion) {
    // Sets or clears, so a later wire word replaces the earlier state of the flags handled here.
    // Flags not named in this method keep their value. Bit 0x20 is inverted: when set, the message
    // cannot be answered.
    auto set = [this](bool on, uint32_t flag) { flags = on ? (flags | flag) : (flags & ~flag); };
    if (wire & 0x1)
        flags = (flags | kMailHasCredits) & ~kMailHasCOD;
    else
        flags &= ~kMailHasCredits;
    // Applied after 0x1: a word with both means COD.
    if (wire & 0x2)
        flags = (flags | kMailHasCOD) & ~kMailHasCredits;
    else
        flags &= ~kMailHasCOD;
    set(wire & 0x4, kMailHasItem);
    if ((wire & 0x4) && mailVersion == 1)
        flags |= kMailItemDetails;
    set(wire & 0x8, kMailRead);
    set(wire & 0x10, kMailServerBit4);
    set(!(wire & 0x20), kMailCanReply);
    set(wire & 0x40, kMailMoneyDone);
    set(wire & 0x80, kMailItemTaken);
    set(wire & 0x100, kMailReplied);
    set(wire & 0x200, kMailForwarded);
    // Last: it decides the details flag in either version.
    set(wire & 0x400, kMailItemDetails);
}

void MailMessage::FormatAge(char* buffer, size_t size, bool withExpiry) const {
    double age = mail_detail::SyncedTime() - sentTime;
    // A sent time at or ahead of the synchronised clock would fit no unit and read as over 100
    // years. Using 1 second gives "1 minute ago".
    if (age <= 0)
        age = 1;
    char text[160];
    int count = 0;
    const char* unit = nullptr;
    if (PickUnit(age, &count, &unit))
        std::snprintf(text, sizeof text, "%d %s%s ago", count, unit, count == 1 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "over 100 years ago");
    if (withExpiry && mail_detail::DataVersion() >= 25) {
        char expiry[64];
        FormatExpiry(expiry, sizeof expiry, false);
        std::strncat(text, ", expires in ", sizeof text - std::strlen(text) - 1);
        std::strncat(text, expiry, sizeof text - std::strlen(text) - 1);
    }
    Put(buffer, size, text);
}

void MailMessage::FormatExpiry(char* buffer, size_t size, bool prefix) const {
    const double left = expiryTime - mail_detail::SyncedTime();
    char text[64];
    int count = 0;
    const char* unit = nullptr;
    // Tested first because PickUnit also fails for zero and negative spans, which would otherwise
    // read as over 100 years. With 90 seconds left and the prefix on, the text is "Expires in 2
    // minutes".
    if (left <= 0)
        std::snprintf(text, sizeof text, "expired");
    else if (PickUnit(left, &count, &unit))
        std::snprintf(text, sizeof text, "%s%d %s%s", prefix ? "Expires in " : "", count, unit, count == 1 ? "" : "s");
    else
        std::snprintf(text, sizeof text, "%sover 100 years", prefix ? "Expires in " : "");
    Put(buffer, size, text);
}
