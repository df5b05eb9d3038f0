// The recording backend: SDK, scenes, actors and shapes that log each call and move nothing; refusals and contact
// reports are scripted by the test.
#include "platform/physics_sdk/record/record_backend.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <new>

namespace nx::record {
namespace {

struct State {
    std::vector<std::string> log;
    std::map<std::string, int> refusals;
    uint32_t hardwareVersion = 0;
};

State& GetState() {
    static State state;
    return state;
}

void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Logf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    GetState().log.emplace_back(text);
}

// True when the test asked for this call to be refused (and counts the refusal down).
bool Refused(const char* method) {
    auto it = GetState().refusals.find(method);
    if (it == GetState().refusals.end() || it->second == 0)
        return false;
    if (it->second > 0)
        --it->second;
    return true;
}

class ShapeImpl final : public Shape {
public:
    ShapeImpl(Actor& actor, ShapeType type, uint16_t group, uint32_t flags)
        : actor_(actor), type_(type), group_(group), flags_(flags) {}
    ShapeType getType() const override { return type_; }
    Actor& getActor() const override { return actor_; }
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override {
        Logf("shape.setGroup %u", group);
        group_ = group;
    }
    void setFlag(uint32_t flag, bool on) override {
        Logf("shape.setFlag %u %d", flag, on ? 1 : 0);
        flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
    }
    bool getFlag(uint32_t flag) const override { return (flags_ & flag) != 0; }

private:
    Actor& actor_;
    ShapeType type_;
    uint16_t group_;
    uint32_t flags_;
};

class ActorImpl final : public Actor {
public:
    ActorImpl(Scene& scene, const ActorDesc& desc) : scene_(scene), pose_(desc.globalPose), group_(desc.group) {
        dynamic_ = desc.body != nullptr;
        userData = desc.userData;
        for (const ShapeDesc& s : desc.shapes) {
            owned_.push_back(std::make_unique<ShapeImpl>(*this, s.type, s.group, s.flags));
            owned_.back()->userData = s.userData;
            shapes_.push_back(owned_.back().get());
        }
    }
    Scene& getScene() const override { return scene_; }
    Mat34 getGlobalPose() const override { return pose_; }
    void setGlobalPose(const Mat34& pose) override {
        Logf("actor.setGlobalPose %g %g %g", pose.t.x, pose.t.y, pose.t.z);
        pose_ = pose;
    }
    Vec3 getLinearVelocity() const override { return {0, 0, 0}; }
    bool isDynamic() const override { return dynamic_; }
    uint16_t getGroup() const override { return group_; }
    void setGroup(uint16_t group) override {
        Logf("actor.setGroup %u", group);
        group_ = group;
    }
    uint32_t getNbShapes() const override { return static_cast<uint32_t>(shapes_.size()); }
    Shape* const* getShapes() const override { return shapes_.data(); }

    std::vector<std::unique_ptr<ShapeImpl>> owned_;  // the actor's shapes, then loose shapes made for scripts

private:
    Scene& scene_;
    Mat34 pose_;
    uint16_t group_;
    bool dynamic_;
    std::vector<Shape*> shapes_;
};

struct QueuedContact {
    ContactPair pair;
    uint32_t events;
};

class SdkImpl;

class SceneImpl final : public Scene {
public:
    SceneImpl(SdkImpl& sdk, const SceneDesc& desc)
        : sdk_(sdk), report_(desc.userContactReport), modify_(desc.userContactModify), gravity_(desc.gravity) {
        userData = desc.userData;
    }
    void setGroupCollisionFlag(uint16_t g1, uint16_t g2, bool enable) override {
        Logf("setGroupCollisionFlag %u %u %d", g1, g2, enable ? 1 : 0);
        if (g1 < 32 && g2 < 32) {
            off_[g1] = enable ? (off_[g1] & ~(1u << g2)) : (off_[g1] | 1u << g2);
            off_[g2] = enable ? (off_[g2] & ~(1u << g1)) : (off_[g2] | 1u << g1);
        }
    }
    bool getGroupCollisionFlag(uint16_t g1, uint16_t g2) const override {
        return g1 < 32 && g2 < 32 && !(off_[g1] >> g2 & 1u);
    }
    void setActorGroupPairFlags(uint16_t g1, uint16_t g2, uint32_t flags) override {
        Logf("setActorGroupPairFlags %u %u 0x%x", g1, g2, flags);
        pairFlags_[{std::min(g1, g2), std::max(g1, g2)}] = flags;
    }
    uint32_t getActorGroupPairFlags(uint16_t g1, uint16_t g2) const override {
        auto it = pairFlags_.find({std::min(g1, g2), std::max(g1, g2)});
        return it == pairFlags_.end() ? 0 : it->second;
    }
    void setUserContactReport(UserContactReport* report) override {
        Logf("setUserContactReport");
        report_ = report;
    }
    UserContactReport* getUserContactReport() const override { return report_; }
    void setUserContactModify(UserContactModify* modify) override {
        Logf("setUserContactModify");
        modify_ = modify;
    }
    UserContactModify* getUserContactModify() const override { return modify_; }
    void setGravity(const Vec3& g) override {
        Logf("setGravity %g %g %g", g.x, g.y, g.z);
        gravity_ = g;
    }
    Vec3 getGravity() const override { return gravity_; }
    Actor* createActor(const ActorDesc& desc) override;
    void releaseActor(Actor& actor) override {
        Logf("releaseActor");
        auto it = std::find_if(actors_.begin(), actors_.end(), [&](const auto& a) { return a.get() == &actor; });
        if (it != actors_.end())
            actors_.erase(it);
    }
    uint32_t getNbActors() const override { return static_cast<uint32_t>(actors_.size()); }
    void simulate(float dt) override { Logf("simulate %g", dt); }
    void flushStream() override { Logf("flushStream"); }
    bool fetchResults(uint32_t status, bool block) override {
        Logf("fetchResults %u %d", status, block ? 1 : 0);
        std::vector<QueuedContact> contacts;
        contacts.swap(queued_);
        if (report_)
            for (QueuedContact& c : contacts)
                report_->onContactNotify(c.pair, c.events);
        return true;
    }
    bool checkResults(uint32_t status, bool block) override {
        Logf("checkResults %u %d", status, block ? 1 : 0);
        return true;
    }
    void flushCaches() override { Logf("flushCaches"); }

    std::vector<QueuedContact> queued_;

private:
    SdkImpl& sdk_;
    UserContactReport* report_;
    UserContactModify* modify_;
    Vec3 gravity_;
    uint32_t off_[32] = {};
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> pairFlags_;
    std::vector<std::unique_ptr<ActorImpl>> actors_;
};

class DebuggerImpl final : public RemoteDebugger {
public:
    void connect(const char* host, uint32_t port, uint32_t mask) override {
        Logf("debugger.connect %s %u 0x%x", host ? host : "(null)", port, mask);
    }
    bool isConnected() const override { return false; }
    void disconnect() override { Logf("debugger.disconnect"); }
    void createObject(void*, uint32_t type, const char* name, uint32_t mask) override {
        Logf("debugger.createObject %u %s %u", type, name ? name : "(null)", mask);
    }
    void writeParameter(const Vec3& v, void*, bool create, const char* name, uint32_t mask) override {
        Logf("debugger.writeParameter %s %g %g %g %d %u", name ? name : "(null)", v.x, v.y, v.z, create ? 1 : 0, mask);
    }
};

class SdkImpl final : public PhysicsSDK {
public:
    explicit SdkImpl(UserOutputStream* output) : output_(output), hardwareVersion_(GetState().hardwareVersion) {}
    Scene* createScene(const SceneDesc& desc) override {
        Logf("createScene maxTimestep %g maxIter %u method %u simType %u flags 0x%x", desc.maxTimestep, desc.maxIter,
             desc.timeStepMethod, desc.simType, desc.flags);
        if (Refused("createScene")) {
            Refuse("createScene refused");
            return nullptr;
        }
        scenes_.push_back(std::make_unique<SceneImpl>(*this, desc));
        return scenes_.back().get();
    }
    void releaseScene(Scene& scene) override {
        Logf("releaseScene");
        auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](const auto& s) { return s.get() == &scene; });
        if (it != scenes_.end())
            scenes_.erase(it);
    }
    uint32_t getNbScenes() const override { return static_cast<uint32_t>(scenes_.size()); }
    uint32_t getHWVersion() const override { return hardwareVersion_; }
    bool setParameter(uint32_t parameter, float value) override {
        Logf("setParameter %u %g", parameter, value);
        if (parameter >= kParamCount)
            return false;
        params_[parameter] = value;
        return true;
    }
    float getParameter(uint32_t parameter) const override {
        return parameter < kParamCount ? params_[parameter] : 0.0f;
    }
    RemoteDebugger* getRemoteDebugger() override { return &debugger_; }

    void Refuse(const char* message) const {
        if (output_)
            output_->reportError(kErrInvalidOperation, message, __FILE__, __LINE__);
    }

private:
    UserOutputStream* output_;
    uint32_t hardwareVersion_;
    float params_[kParamCount] = {};
    std::vector<std::unique_ptr<SceneImpl>> scenes_;
    DebuggerImpl debugger_;
};

Actor* SceneImpl::createActor(const ActorDesc& desc) {
    const ShapeDesc* first = desc.shapes.empty() ? nullptr : &desc.shapes[0];
    Logf("createActor %s shapes %zu type %u group %u actorGroup %u", desc.body ? "dynamic" : "static",
         desc.shapes.size(), first ? first->type : 0u, first ? first->group : 0u, desc.group);
    if (Refused("createActor")) {
        sdk_.Refuse("createActor refused");
        return nullptr;
    }
    actors_.push_back(std::make_unique<ActorImpl>(*this, desc));
    return actors_.back().get();
}

class CookingImpl final : public CookingInterface {
public:
    bool initCooking(UserAllocator*, UserOutputStream*) override {
        Logf("initCooking");
        return true;
    }
    void closeCooking() override { Logf("closeCooking"); }
};

CookingImpl g_cooking;

}  // namespace

void Reset() {
    State& s = GetState();
    s.log.clear();
    s.refusals.clear();
    s.hardwareVersion = 0;
}

const std::vector<std::string>& Log() {
    return GetState().log;
}

void ClearLog() {
    GetState().log.clear();
}

std::vector<std::string> LogTexts(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : GetState().log) {
        bool match = prefixes.empty();
        for (const std::string& p : prefixes)
            match = match || line.compare(0, p.size(), p) == 0;
        if (match)
            out.push_back(line);
    }
    return out;
}

void AppendLog(const std::string& line) {
    GetState().log.push_back(line);
}

void RefuseCalls(const std::string& method, int count) {
    GetState().refusals[method] = count;
}

void SetHardwareVersion(uint32_t version) {
    GetState().hardwareVersion = version;
}

void QueueContact(Scene* scene, const ContactPair& pair, uint32_t events) {
    if (scene)
        static_cast<SceneImpl*>(scene)->queued_.push_back({pair, events});
}

Shape* MakeLooseShape(Actor& owner, ShapeType type) {
    auto& actor = static_cast<ActorImpl&>(owner);
    actor.owned_.push_back(std::make_unique<ShapeImpl>(owner, type, owner.getGroup(), 0));
    return actor.owned_.back().get();
}

PhysicsSDK* CreateSdk(uint32_t version, UserAllocator*, UserOutputStream* output, const SdkDesc& desc) {
    Logf("CreatePhysicsSDK 0x%08x hwPageSize %u hwPageMax %u hwConvexMax %u flags 0x%x", version, desc.hwPageSize,
         desc.hwPageMax, desc.hwConvexMax, desc.flags);
    if (Refused("CreatePhysicsSDK")) {
        if (output)
            output->reportError(kErrInvalidOperation, "CreatePhysicsSDK refused", __FILE__, __LINE__);
        return nullptr;
    }
    return new (std::nothrow) SdkImpl(output);
}

void ReleaseSdk(PhysicsSDK* sdk) {
    Logf("ReleasePhysicsSDK");
    delete static_cast<SdkImpl*>(sdk);
}

CookingInterface* GetCooking(uint32_t version) {
    Logf("GetCookingLib 0x%08x", version);
    return Refused("GetCookingLib") ? nullptr : &g_cooking;
}

}  // namespace nx::record
