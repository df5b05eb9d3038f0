// The process-wide singleton list and its end-of-run teardown.
#include "core/singleton.h"

namespace velmora {

// Constant-initialised: empty before any static constructor runs, whatever the order of initialisation.
constinit ISingletonBase ISingletonBase::anchor_{AnchorTag{}};

ISingletonBase::ISingletonBase() : next_(anchor_.next_), previous_(&anchor_) {
    if (next_)
        next_->previous_ = this;
    anchor_.next_ = this;
}

ISingletonBase::~ISingletonBase() {
    // Works in any position; for the anchor itself (static destruction) both links are normally null.
    if (previous_)
        previous_->next_ = next_;
    if (next_)
        next_->previous_ = previous_;
    next_ = nullptr;
    previous_ = nullptr;
}

ISingletonBase* ISingletonBase::Head() {
    return anchor_.next_;
}

}  // namespace velmora

void DeleteAllSingletons() {
    while (velmora::ISingletonBase* head = velmora::ISingletonBase::Head())
        delete head;
}
