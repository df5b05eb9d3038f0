// The debug renderer's switches. Drawing arrives with the debug overlays; until then it draws nothing.
#include "physics/engine/physics_engine_impl.h"

namespace {

class PhysicsRenderImpl final : public IPhysicsRender {
public:
    void TakeRenderable(IPhysicsScene*) override {}
    void ClearRenderable() override {}
    void Draw(IPhysicsScene*, V3DCAMERA*) override {}
    bool IsEnabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool UsesOwnOverlays() const override { return ownOverlays_; }
    void SetOwnOverlays(bool on) override { ownOverlays_ = on; }

private:
    bool enabled_ = false;
    bool ownOverlays_ = true;
};

}  // namespace

IPhysicsRender* CreatePhysicsRender() {
    return new (std::nothrow) PhysicsRenderImpl();
}
