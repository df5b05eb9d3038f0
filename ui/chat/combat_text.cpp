// The combat sentences: subject and object phrases, the verb of the damage kind, the sentence of each result, the
// colour and combat bits, and the distance rule for fights the player takes no part in.
#include "ui/chat/combat_text.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"

namespace {

// Results of the server's combat messages.
enum Result : int {
    // The numbers matter beyond naming: ResultBit turns them into filter bits, and the block from
    // -4 to -1 indexes the refusal texts, so its members must stay consecutive. The value 4 has no
    // sentence and falls to the default case.
    kMiss = 0,
    kHit = 1,
    kDamageShield = 2,
    kKill = 3,
    kEnvironment = 5,
    kFalling = 6,
    kCritical = 7,
    kGlancing = 8,
    kResisted = 9,
    kOutOfRange = -1,
    kTooClose = -2,
    kNotFacing = -3,
    kAttackSelf = -4,
    kMissedTarget = -5,
    kAlreadyDead = -6,
};

// Chat colour ids of the combat lines.
enum Colour : int32_t {
    // This is a starting value: the side checks in ComposeCombatLine replace it with 52, 53 or 54
    // before a sentence is chosen, and several results then set a colour of their own.
    kColourDefault = 49,
    kColourDone = 52,
    kColourTaken = 53,
    kColourOther = 54,
    kColourMiss = 55,
    kColourCannot = 56,
    kColourMutationDone = 57,
    kColourMutationTaken = 58,
};

// The verb of a damage kind: the player's form and the third person.
struct KindVerb {
    // Both ends of the kind range are inclusive; a row for a single kind repeats its number.
    int first, last;
    const char* you;
    const char* other;
};
// Kinds 44 and 52 also lie in the mutation range 32 to 52. They have verbs here because their
// sentences describe an action and not an amount of typed damage.
constexpr KindVerb kVerbs[] = {
    {1, 2, "shoot", "shoots"},       {3, 3, "punch", "punches"},          {10, 10, "bite", "bites"},
    {11, 11, "claw", "claws"},       {12, 12, "pummel", "pummels"},       {13, 13, "club", "clubs"},
    {14, 14, "sting", "stings"},     {44, 44, "knockback", "knockbacks"}, {52, 52, "stun", "stuns"},
    {128, 128, "slash", "slashes"},  {131, 131, "slash", "slashes"},      {134, 134, "slash", "slashes"},
    {129, 129, "crush", "crushes"},  {132, 132, "crush", "crushes"},      {135, 135, "crush", "crushes"},
    {130, 130, "pierce", "pierces"}, {133, 133, "pierce", "pierces"},     {136, 136, "pierce", "pierces"},
};
constexpr KindVerb kDefaultVerb = {0, 0, "hit", "hits"};

// The damage types of the mutation kinds 32-51, in kind order.
constexpr const char* kDamageTypes[20] = {"Slashing", "Piercing", "Crushing",  "Fire",      "Cold",
                                          "Acid",     "Chemical", "Radiation", "Ballistic", "Poison",
                                          "Sonic",    "Laser",    "Explosive", "Plasma",    "Electric",
                                          "Psionic",  "EMP",      "Gamma",     "Gas",       "Disease"};
// Kind 52 counts as a mutation but has no type name: 52 - 32 = 20 would index one past the 20
// entries of kDamageTypes. Hence the separate limit of 51 for name lookups.
constexpr int kFirstMutation = 32, kLastMutation = 52, kLastNamedMutation = 51;
constexpr int kKnockback = 44, kStun = 52;

// Phrases hold at most 63 characters, the sentence 127: longer text is cut.
using Phrase = char[64];

// vsnprintf cuts at size - 1 characters and terminates the text. The out buffer must not also be
// one of the arguments, as formatting a buffer into itself is undefined; callers build into a
// second Phrase instead. The attribute lets the compiler check arguments against the format.
__attribute__((format(printf, 3, 4))) void Put(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

// The scan runs through the whole table, so a later matching row would win; the present ranges do
// not overlap. A kind without a row gets "hit" or "hits".
const char* Verb(int kind, bool you) {
    const KindVerb* v = &kDefaultVerb;
    for (const KindVerb& row : kVerbs)
        if (kind >= row.first && kind <= row.last)
            v = &row;
    return you ? v->you : v->other;
}

bool IsMutation(int kind) {
    return kind >= kFirstMutation && kind <= kLastMutation;
}

// The damage-type name written in a sentence: the first letter in lower case ("fire").
void DamageTypeWord(int kind, Phrase out) {
    // The range check guards the table index; a kind outside 32 to 51 yields an empty word. Kind
    // 35 gives index 3, "Fire", written as "fire".
    const bool named = kind >= kFirstMutation && kind <= kLastNamedMutation;
    // An array parameter is really a pointer, so sizeof out would give the pointer's size;
    // sizeof(Phrase) gives the 64 bytes. Each caller must therefore pass a full Phrase.
    Put(out, sizeof(Phrase), "%s", named ? kDamageTypes[kind - kFirstMutation] : "");
    out[0] = char(std::tolower(static_cast<unsigned char>(out[0])));
}

bool StartsWithVowel(const char* name) {
    const char c = char(std::tolower(static_cast<unsigned char>(name[0])));
    // The test of c comes first because strchr also finds the terminating zero, which would make
    // an empty name count as starting with a vowel. The choice goes by letter, not by sound.
    return c && std::strchr("aeiou", c) != nullptr;
}

// "An Orc" / "A Wolf" (article lower-cased in the object phrase).
void Articled(const char* name, bool capital, Phrase out) {
    const bool vowel = StartsWithVowel(name);
    const char* article = capital ? (vowel ? "An" : "A") : (vowel ? "an" : "a");
    Put(out, sizeof(Phrase), "%s %s", article, name);
}

void UpperFirst(char* text) {
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
}

void LowerFirst(char* text) {
    text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
}

// Results 0 to 9 take bits 4 to 13, leaving the low four for the party and mutation bits: a hit
// (1) gives 0x20. Negative results count down from the top: -1 gives bit 31, -6 gives bit 26.
// Other values give no bit.
uint32_t ResultBit(int result) {
    if (result >= 0 && result <= 9)
        return 1u << (result + 4);
    if (result < 0 && result >= -32)
        return 1u << (result + 32);
    return 0;
}

// Straight-line distance in single precision after double-precision positions.
float Distance(const double* a, const double* b) {
    // Subtracting in double before narrowing keeps small differences between large coordinates,
    // which would be lost if each position were narrowed first.
    const float dx = float(a[0] - b[0]), dy = float(a[1] - b[1]), dz = float(a[2] - b[2]);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

bool ComposeCombatLine(const CombatParty& a, const CombatParty* t, bool self, int kind, int result, int amount,
                       const double* playerPos, CombatLine* out) {
    if (!out)
        return false;
    // The line is built in a local copy and stored at the very end, so the early false returns
    // leave the caller's out untouched.
    CombatLine line;
    line.bits = ResultBit(result);
    line.colour = kColourDefault;
    // Not constant: an environment result clears it later. By then the bits, the side colour and
    // the distance rule have already been settled with the attacker's real role.
    bool youAttack = a.local;
    if (youAttack) {
        line.bits |= kCombatSelfAttacker;
        line.colour = kColourDone;
    }
    bool yourSide = false, youTarget = false, distanceRule = false;
    const bool targetIsPlayer = t && t->local;
    // A null target lands in this branch. If the player attacks, colour 52 stays; otherwise the
    // fight belongs to others, gets colour 54 and is subject to the distance rule.
    if (!targetIsPlayer && !(t && t->activeMount)) {
        if (!youAttack) {
            line.bits |= kCombatOther;
            line.colour = kColourOther;
            distanceRule = true;
        }
    } else {
        // The player's side: the player or the player's active mount was the target.
        yourSide = true;
        youTarget = targetIsPlayer;
        if (youTarget)
            line.bits |= kCombatSelfTarget;
        // Being on the receiving side outranks attacking: a player who hits himself carries both
        // party bits but the colour of damage taken.
        line.colour = kColourTaken;
        // A mount hit by someone else is still subject to the distance rule, although it takes the
        // colour of the player's side; it gets no self-target bit either.
        distanceRule = !youAttack && !youTarget;
    }
    // The distance is measured to the attacker, not the target. Exactly 1500 is still reported,
    // and without a player position nothing is dropped.
    if (distanceRule && playerPos && Distance(a.pos, playerPos) > kCombatReportDistance)
        return false;

    // Subject: the bare phrase, and the phrase with " is"/" are" for a character acting on itself.
    Phrase subject, subjectSelf, object;
    if (youAttack)
        Put(subject, sizeof subject, "You");
    else if (a.named)
        Put(subject, sizeof subject, "%s", a.name);
    else
        Articled(a.name, true, subject);
    Put(subjectSelf, sizeof subjectSelf, "%s%s", subject, self ? (youAttack ? " are" : " is") : "");
    if (youTarget)
        Put(object, sizeof object, "you");
    else if (yourSide)
        Put(object, sizeof object, "your %s", t->name);
    else if (!t)
        object[0] = '\0';
    else if (t->named)
        Put(object, sizeof object, "%s", t->name);
    else
        Articled(t->name, false, object);

    char* text = line.text;
    const size_t size = sizeof line.text;
    const char* degree = "";
    switch (result) {
        case kFalling: {
            Phrase who;
            // The object phrase is made for the middle of a sentence, so it is copied and
            // capitalised when it leads one: "a Wolf" becomes "A Wolf". The original stays
            // unchanged.
            Put(who, sizeof who, "%s", youTarget ? "You" : object);
            UpperFirst(who);
            Put(text, size, "%s %s %d %s damage.", who, youTarget ? "have taken" : "has taken", amount, "falling");
            break;
        }
        case kCritical:
        case kGlancing:
        case kEnvironment:
        case kHit: {
            if (result == kCritical)
                degree = "critical ";
            else if (result == kGlancing)
                degree = "glancing ";
            if (result == kEnvironment) {
                // This must precede the Verb call below. With kind 0 and 30 damage to the player
                // the line reads "Environment hits you for 30 damage."
                youAttack = false;  // the verb takes the third person
                Put(subjectSelf, sizeof subjectSelf, "Environment");
            }
            if (!t)
                return false;
            const char* verb = Verb(kind, youAttack);
            if (IsMutation(kind)) {
                // The player's side is tested first, so a mutation the player uses on himself
                // shows as taken, not as done.
                line.colour = yourSide ? kColourMutationTaken : youAttack ? kColourMutationDone : kColourOther;
                // The mutation bit replaces the result's bit, so filters see a mutation whether it
                // was a hit, a critical or a glancing one: a hit's 0x20 becomes 0x8, while the
                // party bits stay.
                line.bits = (line.bits & ~ResultBit(result)) | kCombatMutation;
                if (kind == kKnockback || kind == kStun) {
                    Phrase whom;
                    Put(whom, sizeof whom, "%s%s", object, kind == kKnockback && youTarget ? " back" : "");
                    // The table's verb does not fit around the object, so it is split: an unnamed
                    // Orc gives "An Orc knocks you back."
                    if (kind == kKnockback && youTarget)
                        verb = "knocks";
                    Put(text, size, "%s %s %s.", subjectSelf, verb, whom);
                } else {
                    // Typed damage names the victim and leaves out the attacker: kind 35 with
                    // amount 12 on an unnamed Wolf gives "A Wolf takes 12 fire damage."
                    Phrase who, type;
                    Put(who, sizeof who, "%s", youTarget ? "You" : object);
                    UpperFirst(who);
                    DamageTypeWord(kind, type);
                    Put(text, size, "%s %s %d %s damage.", who, youTarget ? "take" : "takes", amount, type);
                }
            } else {
                // The degree carries its own trailing space, so an empty one leaves no double
                // space: "for 12 critical damage" against "for 12 damage".
                Put(text, size, "%s %s %s for %d %sdamage.", subjectSelf, verb, object, amount, degree);
            }
            break;
        }
        case kDamageShield: {
            Phrase owner, type;
            // The possessive is made by suffix: "You" plus "r" gives "Your", any other subject
            // gets "'s", as in "An Orc's". Shields in fights where the player is neither attacker
            // nor target make no line, and that includes hits on the player's mount.
            if (youAttack)
                Put(owner, sizeof owner, "%sr", subject);
            else if (youTarget)
                Put(owner, sizeof owner, "%s's", subject);
            else
                return false;
            line.colour = youAttack ? kColourMutationDone : kColourMutationTaken;
            // Stricter than IsMutation: kind 52 is refused here because the sentence needs a type
            // name.
            if (kind < kFirstMutation || kind > kLastNamedMutation)
                return false;
            DamageTypeWord(kind, type);
            Put(text, size, "%s damage shield %s %s for %d %s damage.", owner, youAttack ? "hit" : "hits", object,
                amount, type);
            break;
        }
        case kMiss: {
            // Misses between others are dropped whatever their distance. Kinds 1 and 2 say
            // "shoot", the rest "attack": "An Orc attacks you but misses."
            if (!youAttack && !youTarget)
                return false;
            line.colour = kColourMiss;
            const bool shot = kind == 1 || kind == 2;
            const char* verb = shot ? (youAttack ? "shoot" : "shoots") : (youAttack ? "attack" : "attacks");
            Put(text, size, "%s %s %s but %s.", subjectSelf, verb, object, youAttack ? "miss" : "misses");
            break;
        }
        case kResisted: {
            if (!youAttack)
                return false;
            line.colour = kColourMiss;
            Phrase who;
            Put(who, sizeof who, "%s", object);
            UpperFirst(who);
            Put(text, size, "%s has resisted an effect.", who);
            break;
        }
        case kKill: {
            // Kills among others also take colour 57, replacing the 54 set above; 58 is kept for
            // the player being killed by someone else.
            line.colour = youTarget && !youAttack ? kColourMutationTaken : kColourMutationDone;
            // The order of these cases matters. The two that involve the player as target imply a
            // target exists; the null check must then come before the last branch reads
            // t->destructible.
            if (youAttack && youTarget) {
                Put(text, size, "You have died.");
            } else if (youTarget) {
                Phrase killer;
                Put(killer, sizeof killer, "%s", subject);
                // "killed by an Orc": only an article phrase is lower-cased, a name keeps its capital.
                if (!a.named)
                    LowerFirst(killer);
                Put(text, size, "%s %s %s.", "You", "have been killed by", killer);
            } else if (!t) {
                return false;
            } else if (self) {
                Phrase who;
                Put(who, sizeof who, "%s", object);
                UpperFirst(who);
                Put(text, size, "%s has died.", who);
            } else {
                const char* verb = t->destructible ? (youAttack ? "have destroyed" : "has destroyed")
                                                   : (youAttack ? "have killed" : "has killed");
                Put(text, size, "%s %s %s.", subject, verb, object);
            }
            break;
        }
        case kOutOfRange:
        case kTooClose:
        case kNotFacing:
        case kAttackSelf: {
            if (!youAttack)
                return false;
            line.colour = kColourCannot;
            static const char* const kWhy[] = {"can't attack yourself", "are not facing", "are too close",
                                               "are out of range"};
            // Subtracting -4 maps the results to 0 to 3, so the table runs from kAttackSelf up to
            // kOutOfRange: kTooClose (-2) gives index 2, "You are too close."
            Put(text, size, "%s %s.", subject, kWhy[result - kAttackSelf]);
            break;
        }
        case kMissedTarget:
        case kAlreadyDead:
            if (!youAttack)
                return false;
            line.colour = kColourCannot;
            Put(text, size, "%s", result == kMissedTarget ? "You miss the target." : "This target is dead already.");
            break;
        default:
            return false;
    }
    *out = line;
    return line.text[0] != '\0';
}

namespace {

constexpr int32_t kCombatKind = 14;               // the Combat channel
constexpr uint32_t kPlayerUidLimit = 0xA0000000;  // player characters' UIDs lie below
constexpr uint32_t kNamedFlag = 0x1000;
constexpr uint32_t kDestructibleFlags = 0x200 | 0x800;
constexpr int kAppearanceAttribute = 105;
constexpr uint32_t kCarriesRider = 0x800000;  // appearance bit of a mount with its rider on

// The party borrows the actor's name pointer and does not copy the text, so it must be used while
// that name is still valid. A null name becomes an empty string, which the phrase helpers can
// format.
CombatParty PartyOf(const Actor& actor) {
    CombatParty p;
    p.name = actor.GetName() ? actor.GetName() : "";
    p.local = actor.localPlayer;
    p.player = actor.uid.high < kPlayerUidLimit;
    // Player characters count as named even without the flag, so they get no article.
    p.named = p.player || (actor.flags & kNamedFlag);
    p.destructible = (actor.flags & kDestructibleFlags) != 0;
    // The link is a hook that may be unset; then no actor counts as the active mount.
    p.activeMount = ActorLink().isActiveMount && ActorLink().isActiveMount(&actor);
    p.pos[0] = actor.Pos.x, p.pos[1] = actor.Pos.y, p.pos[2] = actor.Pos.z;
    return p;
}

}  // namespace

void ChatMgr::AddCombatText(Actor* attacker, Actor* target, int32_t shot, int32_t result, int32_t damage) {
    if (!attacker)
        return;
    // A mount carrying its rider fights for the rider.
    if (attacker->actorClass == 1 && attacker->rider &&
        (uint32_t(attacker->GetAttribute(kAppearanceAttribute)) & kCarriesRider))
        attacker = attacker->rider;
    const CombatParty a = PartyOf(*attacker);
    CombatParty t;
    if (target)
        t = PartyOf(*target);
    const Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    // The zeros only fill the array when there is no player; in that case a null pointer is passed
    // below, which switches the distance rule off.
    const double playerPos[3] = {player ? player->Pos.x : 0, player ? player->Pos.y : 0, player ? player->Pos.z : 0};
    CombatLine line;
    // A missing target is passed as null and not as the default party, because the composer tells
    // "no target" from "a target with an empty name" by the pointer.
    if (!ComposeCombatLine(a, target ? &t : nullptr, attacker == target, shot, result, damage,
                           player ? playerPos : nullptr, &line))
        return;
    for (int32_t i = 0; i < GetWindowCount(); ++i) {
        ChatWnd* window = GetWindowAt(i);
        // Each window's filter is asked here with the combat bits, since AddLine has no parameter
        // for them; it is therefore told to skip its own filtering.
        if (window && window->Accepts(kCombatKind, "", line.bits))
            window->AddLine("", line.text, kCombatKind, line.colour, false, true, 0);
    }
}
