// An actor's attributes from the server: the table and its received bits, and what a few of them change: health
// kills and revives (a companion by its own rule), the local player's cash, the appearance word's eyes and material
// effects, the local player's vitals and its companions' windows.
#include <cstdio>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_local.h"
#include "models/anim/v3d_anim_tree.h"
#include "physics/engine/physics_engine.h"

namespace {

constexpr int kAttributeCount = 256;
constexpr int kHealth = 16;
constexpr int kCash = 17;
constexpr int kFlaggedAttribute = 21;
constexpr int kLightingAttribute = 31;
constexpr int kAppearance = 105;
constexpr uint8_t kInWorld = 11;
constexpr uint32_t kAllResends = kResendResync | kResendNewTarget | kResendSettle;

bool InTable(int number) {
    return number >= 0 && number < kAttributeCount;
}

void ResendMovement(Actor* actor, uint32_t flags, bool place, double time) {
    if (ActorLink().resendMovement)
        ActorLink().resendMovement(actor, flags, place, time);
}

// A revival ends the dying: a death clip still fading in (the revival came in the death's own frame, or within its
// blend time on quick frames) is dropped and the clip it was fading from stays. Left pending, it would finish
// fading in on a living actor, and the standing clip asked for next would be taken for the clip already current (the
// one fading out) and ignored: the actor would lie in its death pose, alive, until something else played.
void EndPendingDeathFade(Actor* actor, double time) {
    V3DCLIPNODE* primary = actor->primaryClip;
    if (primary && primary->nextClip && primary->clip)
        // Asking for the current clip at once turns the fade back and stays on it.
        V3D_SetAnimClip(primary, primary->clip, 0.0f, time);
}

}  // namespace

bool Actor::HasAttribute(int number) const {
    return InTable(number) && (receivedAttributes[number / 32] >> (number % 32) & 1u);
}

void Actor::MarkAttribute(int number) {
    if (InTable(number))
        receivedAttributes[number / 32] |= 1u << (number % 32);
}

bool Actor::PlayModelAnimationByName(const char* animName) {
    V3DANIM* anim = animName && ActorLink().fxAnimation ? ActorLink().fxAnimation(animName) : nullptr;
    return anim && PlayModelAnimation(anim);
}

void Actor::SetAttribute(int number, uint32_t value, int base, uint32_t* changeFlags) {
    if (!InTable(number)) {
        // The table and the received bits hold 256 numbers; a larger one would write past both.
        LogPrintf(5, "ATTRIBUTE: number %d of %s is outside the table, ignored\n", number, name ? name : "?");
        return;
    }
    const bool companion = IsCompanionUID(uid);
    const int32_t stored = attributes[number];
    const EntityShellLinks& shell = EntityShell();
    const WorldUiLinks& ui = WorldUiLink();

    if (number == kHealth) {
        if (!IsAlive() && !companion && stored == 0 && value > 0) {
            EndPendingDeathFade(this, GameTime());
            nextIdleTime = 0;
            animationFlags = kAnimIdle;
            if (ragdollInstance) {
                if (IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->IsInitialized())
                    IPhysicsEngine::Instance()->RemoveRagdollInstance(ragdollInstance);
                ragdollInstance = 0;
            }
            if (localPlayer) {
                if (ui.regenDone)
                    ui.regenDone();
            } else {
                CreatePhysicsCharacter();
                ResendMovement(this, kResendResync, false, 0);
            }
            if (stance == STANCE_UPRIGHT || stance == STANCE_STEALTH) {
                // Lying down for one frame, so that the stance change plays the getting-up transition.
                const int32_t standing = stance;
                stance = STANCE_PRONE;
                noBlendOnce = 1;
                if (!localPlayer) {
                    previousAnimationFlags |= kAnimPlayOnce;
                    ResendMovement(this, kResendNewTarget | kResendSettle, false, 0);
                }
                SetStance(standing, true, nullptr);
                if (primaryClip)
                    primaryClip->rootMotion[0] = primaryClip->rootMotion[1] = primaryClip->rootMotion[2] = 0;
            }
        } else if (stored > 0 && value == 0) {
            Die();
        }
        if (!localPlayer && changeFlags)
            *changeFlags |= kAttributeLifeChanged;
    }

    if (number == kCash && localPlayer) {
        if (value > uint32_t(stored) && shell.gameState && shell.gameState() == kInWorld && shell.playUISound)
            shell.playUISound("sell");
        if (ui.setCash)
            ui.setCash(value);
    }

    if (number == kAppearance) {
        SetMaterialFx(uint8_t(value));
        eyeNumber = uint8_t(value >> 24);
        if ((uint32_t(stored) >> 16) & 0xFF)
            ResetEffects();
        if (const unsigned effect = (value >> 16) & 0xFF) {
            char animName[kNameBuffer];
            std::snprintf(animName, sizeof animName, "matfx%02u", effect);
            PlayModelAnimationByName(animName);
        }
        ClearParticleModel();
    }

    if (number == kFlaggedAttribute && !localPlayer && changeFlags)
        *changeFlags |= kAttributeFlagged;

    if (localPlayer) {
        LogPrintf(10, "ATTRIBUTE: Atrib=%d, Base=%d, Value=%d", number, base, int32_t(value));
        if (number == kLightingAttribute && stored != 0 && shell.keyboardLightingPulse)
            shell.keyboardLightingPulse(3, 3.0f, 0xFFFFFF00u, 0);
        if (ui.vitalsAttribute)
            ui.vitalsAttribute(number, base, value);
        if (ui.watchedAttribute)
            ui.watchedAttribute(number, value);
    }

    if (companion) {
        if (number == kHealth && !IsAlive() && value > 1) {
            EndPendingDeathFade(this, GameTime());
            ResetEffects();
            animationFlags = kAnimIdle;
            if (actorClass == kMountClass)
                CreatePhysicsCharacter();
            ConformToGround(1.0f, 0, false, false);
            ResendMovement(this, kAllResends, true, GameTime());
            previousAnimationFlags |= kAnimPlayOnce;
            stance = STANCE_PRONE;
            noBlendOnce = 1;
            SetStance(STANCE_UPRIGHT, true, nullptr);
            if (primaryClip)
                primaryClip->rootMotion[0] = primaryClip->rootMotion[1] = primaryClip->rootMotion[2] = 0;
        }
        const ActorLinks& links = ActorLink();
        if (links.isActiveMount && links.isActiveMount(this)) {
            LogPrintf(10, "ATTRIBUTE: Mount Attrib=%d, Base=%d, Value=%d", number, base, int32_t(value));
            if (ui.companionAttribute)
                ui.companionAttribute(0, this, number, base, value);
        }
        if (links.isActiveVehicle && links.isActiveVehicle(this)) {
            LogPrintf(10, "ATTRIBUTE: Pet Attrib=%d, Base=%d, Value=%d", number, base, int32_t(value));
            if (ui.companionAttribute)
                ui.companionAttribute(1, this, number, base, value);
        }
    }

    attributes[number] = int32_t(value);
    MarkAttribute(number);
}
