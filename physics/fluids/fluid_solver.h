// The water surface of a heightfield fluid: a grid of height samples a cell apart, stepped by one of five models and
// coupled with the rigid bodies of its runtime scene (buoyancy, drag, displaced water), rebuilt after every step into
// a triangle mesh of world positions and normals.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"

class HeightfieldFluidSolver {
public:
    // 0 wave equation, 1 shallow water, 2 shallow water with smoothing and mass conservation, 3 iWave, 4 shallow
    // water with smoothing under iWave.
    static constexpr int32_t kDefaultModel = 2;
    // The drawing's shared buffers: grids are kept within them.
    static constexpr int32_t kMaxPoints = 32768;
    static constexpr int32_t kMaxIndices = 262144;
    // A body query takes at most this many shapes.
    static constexpr uint32_t kMaxShapes = 100;

    // The frame carries grid coordinates (i x cell, height, j x cell) into the scene; scene may be null (no floor, no
    // bodies). Sizes in metres along the frame's x and z.
    HeightfieldFluidSolver(nx::Scene* scene, const nx::Mat34& frame, float sizeX, float sizeZ, float cell,
                           float restLevel, int32_t model = kDefaultModel);
    HeightfieldFluidSolver(const HeightfieldFluidSolver&) = delete;
    HeightfieldFluidSolver& operator=(const HeightfieldFluidSolver&) = delete;

    // Still water everywhere; the floor and walls measured from the scene's static shapes.
    void Reset();
    void Step(float dt);
    // Adds amount to the height of the cell under the scene point; nothing outside the grid or for a non-finite point.
    void AddDisturbance(const nx::Vec3& point, float amount);

    int32_t GetSizeX() const { return nx_; }
    int32_t GetSizeZ() const { return nz_; }
    int32_t GetModel() const { return model_; }
    float GetCell() const { return cell_; }
    float GetRestLevel() const { return restLevel_; }
    int32_t GetStepCount() const { return stepCount_; }
    float GetInitialMass() const { return initialMass_; }
    // Per point, index i x sizeZ + j.
    float GetHeight(int32_t i, int32_t j) const { return height_[Index(i, j)]; }
    float GetGround(int32_t i, int32_t j) const { return ground_[Index(i, j)]; }
    float GetFlowX(int32_t i, int32_t j) const { return flowX_[Index(i, j)]; }
    float GetFlowZ(int32_t i, int32_t j) const { return flowZ_[Index(i, j)]; }
    bool IsSolid(int32_t i, int32_t j) const { return kind_[Index(i, j)] == kSolid; }
    float GetDisplacement(int32_t i, int32_t j) const { return displacement_[Index(i, j)]; }
    // The surface mesh: scene positions and unit normals (empty until the first Step), three indices per triangle.
    const std::vector<nx::Vec3>& GetPositions() const { return positions_; }
    const std::vector<nx::Vec3>& GetNormals() const { return normals_; }
    const std::vector<uint32_t>& GetIndices() const { return indices_; }

private:
    static constexpr int32_t kWater = 1;
    static constexpr int32_t kSolid = 2;

    struct CellRange {
        int32_t i0, i1, j0, j1;  // i inclusive, j end exclusive
    };

    int32_t Index(int32_t i, int32_t j) const { return i * nz_ + j; }
    int32_t ClampI(int32_t i) const;
    int32_t ClampJ(int32_t j) const;
    // The scene shapes (up to kMaxShapes) whose world bounds meet the grid box of height h.
    uint32_t QueryShapes(float h, nx::Shape** shapes) const;
    CellRange RangeOf(const nx::Shape& shape) const;
    // Lowest and highest point of the shape above the origin plane under grid point (i, j).
    bool Probe(const nx::Shape& shape, int32_t i, int32_t j, float* bottom, float* top) const;
    void CoupleBodies();
    bool CoupleCell(nx::Actor& actor, int32_t i, int32_t j, float bottom, float top);
    void StepWaves(float dt);
    void StepShallowWater(float dt, bool smooth, bool conserveMass);
    void Advect(std::vector<float>& field, int32_t i0, int32_t j0, float dt, int32_t which);
    void StepIWave(float dt);
    void BuildSurface();

    nx::Scene* scene_;
    nx::Mat34 frame_;
    nx::Mat34 inverse_;
    int32_t nx_ = 0, nz_ = 0;
    float cell_;
    float restLevel_;
    float gravity_ = 9.81f;
    float waveSpeed_ = 6.0f;
    float velocitySmoothing_ = 0.3f;
    float buoyancyDensity_ = 1.0f;
    int32_t model_;
    bool combineWaves_ = true;
    bool invalidModelLogged_ = false;
    int32_t stepCount_ = 0;
    float initialMass_ = 0.0f;

    std::vector<nx::Vec3> positions_;
    std::vector<nx::Vec3> normals_;
    std::vector<uint32_t> indices_;
    std::vector<float> height_;
    std::vector<float> waveHeight_;
    std::vector<float> previousWaveHeight_;
    std::vector<float> displacement_;
    std::vector<float> previousDisplacement_;
    // Whether a body displaced water in the last step and in the one before (else both arrays are all zero).
    bool displaced_ = false, previousDisplaced_ = false;
    std::vector<float> verticalVelocity_;
    std::vector<float> flowX_;
    std::vector<float> flowZ_;
    std::vector<float> ground_;
    std::vector<float> scratch_;
    std::vector<int32_t> kind_;
};
