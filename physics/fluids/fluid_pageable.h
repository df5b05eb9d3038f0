// What the water effects share as pageables: they reach everywhere, have no position of their own and hold no
// other pageables; each answers its paging itself.
#pragma once

#include "physics/engine/physics_pageable.h"

template <class Base>
class EverywherePageable : public Base {
public:
    using Base::Base;
    bool IntersectsSphere(const PagingSphere&) const override { return true; }
    bool IntersectsBounds(const float*) const override { return true; }
    void GetPosition(double*) const override {}
    void GetPosition(float*) const override {}
    void SetPosition(const double*) override {}
    void SetPosition(const float*) override {}
    void SetPositionImmediate(const double*) override {}
    void SetPositionImmediate(const float*) override {}
    void GetPhysicsPosition(double*) const override {}
    void GetPhysicsPosition(float*) const override {}
    void SetPhysicsPosition(const double*) override {}
    void SetPhysicsPosition(const float*) override {}
    void SetPhysicsPositionImmediate(const double*) override {}
    void SetPhysicsPositionImmediate(const float*) override {}
    bool AttachPageable(IPhysicsPageable*) override { return true; }
    bool DetachPageable(IPhysicsPageable*) override { return true; }
};
