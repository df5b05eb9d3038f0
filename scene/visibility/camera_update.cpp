// The camera updates (from angles, from look-at vectors, from a direction) that derive the view, the view-projection,
// the frustum planes and corners from a camera's input, and the camera shake.
#include <cmath>
#include <cstring>

#include "scene/visibility/view_local.h"

namespace {

constexpr double kTenthsToRad = 0.001745329238474369;

// a mod 3600 in 0..3599, for any 64-bit value.
int ReduceAngle(int64_t a) {
    // % keeps the sign of a, so a negative remainder is lifted by one turn: -100 becomes 3500, a
    // valid table index.
    int64_t r = a % 3600;
    return int(r < 0 ? r + 3600 : r);
}

// Rotation rows (right, up, backward) from the sines and cosines of the working angles Y', P', R'.
void RotationRows(double sY, double cY, double sP, double cP, double sR, double cR, float rows[3][3]) {
    // Yaw 0, pitch 0 and roll 0 arrive as Y' = 90, P' = 270 and R' = 0 degrees and give right (0,
    // -1, 0), up (0, 0, 1) and backward (-1, 0, 0): the camera looks along +x with z up.
    rows[0][0] = float(cY * cR - cP * sR * sY);
    rows[0][1] = float(-cP * sR * cY - sY * cR);
    rows[0][2] = float(sP * sR);
    rows[1][0] = float(cP * cR * sY + cY * sR);
    rows[1][1] = float(cP * cR * cY - sY * sR);
    rows[1][2] = float(-cR * sP);
    rows[2][0] = float(sP * sY);
    rows[2][1] = float(sP * cY);
    rows[2][2] = float(cP);
}

double Dot3(const float* a, const float* b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

double Dot3D(const float* a, const double* b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

// Rows from the float angles and the working angles (900 - yaw + s0, 2700 - pitch + s1, 3600 - roll + s2), each
// turned to radians rounded to a float.
void FloatAngleRows(const float* angles, const float* shake, float rows[3][3]) {
    const float y = float((900.0f - angles[0] + shake[0]) * kTenthsToRad);
    const float p = float((2700.0f - angles[1] + shake[1]) * kTenthsToRad);
    const float r = float((3600.0f - angles[2] + shake[2]) * kTenthsToRad);
    RotationRows(std::sin(double(y)), std::cos(double(y)), std::sin(double(p)), std::cos(double(p)),
                 std::sin(double(r)), std::cos(double(r)), rows);
}

// Writes the view matrix from the rows and eye (with the quarter turn) and then everything that follows from it.
void Finish(V3DCAMERA* c, float rows[3][3], const float eye[3]) {
    float* v = c->view.m;
    for (int r = 0; r < 3; ++r) {
        v[4 * r] = rows[r][0];
        v[4 * r + 1] = rows[r][1];
        v[4 * r + 2] = rows[r][2];
        v[4 * r + 3] = float(-Dot3(rows[r], eye));
    }
    v[12] = v[13] = v[14] = 0.0f;
    v[15] = 1.0f;
    // The quarter turn makes the old up row the new right and the negated old right the new up,
    // translation included. It comes before everything below so that viewProj, planes and corners
    // all follow the turned view.
    if (c->rotate90) {
        float old0[4];
        std::memcpy(old0, v, sizeof(old0));
        std::memcpy(v, v + 4, sizeof(old0));
        for (int i = 0; i < 4; ++i)
            v[4 + i] = -old0[i];
    }
    const float* r0 = v;
    const float* r1 = v + 4;
    const float* r2 = v + 8;

    // viewProj: only the entries the two projection forms can make non-zero.
    const float* P = c->proj.m;
    // A projection with other non-zero entries would lose them here. The view's last row is (0, 0,
    // 0, 1), so the projection's fourth column is simply added to the fourth column of the product
    // afterwards.
    float* vp = c->viewProj.m;
    for (int i = 0; i < 4; ++i) {
        vp[i] = float(double(P[0]) * r0[i] + double(P[2]) * r2[i]);
        vp[4 + i] = float(double(P[5]) * r1[i] + double(P[6]) * r2[i]);
        vp[8 + i] = float(double(P[10]) * r2[i]);
        vp[12 + i] = float(double(P[14]) * r2[i]);
    }
    vp[3] = float(double(vp[3]) + P[3]);
    vp[7] = float(double(vp[7]) + P[7]);
    vp[11] = float(double(vp[11]) + P[11]);
    vp[15] = float(double(vp[15]) + P[15]);

    for (int i = 0; i < 3; ++i) {
        c->lookDir[i] = -r2[i];
        c->lookUp[i] = r1[i];
    }

    // Frustum planes, float (render-relative, through the eye) and double (absolute, from posD alone).
    const float fwd[3] = {-r2[0], -r2[1], -r2[2]};
    V3DCAMPLANE* pl = c->planes;
    V3DCAMPLANED* pd = c->planesD;
    // A point p lies on a plane when normal . p = dist, and d is the negated dist. Normals point
    // out of the view volume, so inside means normal . p + d <= 0.
    auto setPlane = [&](int k, const float n[3], double dist, double distD) {
        std::memcpy(pl[k].normal, n, 12);
        pl[k].dist = float(dist);
        pl[k].d = float(-dist);
        std::memcpy(pd[k].normal, n, 12);
        pd[k].dist = distD;
        pd[k].d = -distD;
    };
    // Plane 0 passes through the eye, not through the near distance.
    setPlane(0, r2, Dot3(r2, eye), Dot3D(r2, c->posD));
    setPlane(1, fwd, double(c->farDist) + Dot3(fwd, eye), Dot3D(fwd, c->posD) + c->farDist);

    // View space to render-relative world space: transpose(R) (p - t).
    const float t[3] = {v[3], v[7], v[11]};
    auto toWorld = [&](const float* p, float out[3]) {
        const double q[3] = {double(p[0]) - t[0], double(p[1]) - t[1], double(p[2]) - t[2]};
        for (int i = 0; i < 3; ++i)
            out[i] = float(r0[i] * q[0] + r1[i] * q[1] + r2[i] * q[2]);
    };
    if (c->kind == 2) {
        // Side planes 2-5 are left, right, bottom and top. They pass through the eye, so the half
        // angles give the normals: at 90 degrees the left one is 0.707 * (backward - right).
        // V3D_SetCameraFov must have filled these fields.
        const double sx = c->sinHalfFovX, cx = c->cosHalfFovX, sy = c->sinHalfFovY, cy = c->cosHalfFovY;
        float n[4][3];
        for (int i = 0; i < 3; ++i) {
            n[0][i] = float(sx * r2[i] - cx * r0[i]);
            n[1][i] = float(sx * r2[i] + cx * r0[i]);
            n[2][i] = float(sy * r2[i] - cy * r1[i]);
            n[3][i] = float(sy * r2[i] + cy * r1[i]);
        }
        for (int k = 0; k < 4; ++k)
            setPlane(2 + k, n[k], Dot3(n[k], eye), Dot3D(n[k], c->posD));
    } else {
        float a[3], b[3];
        // Near corner 3 (bottom left) lies on the left and bottom planes, corner 1 (top right) on
        // the right and top ones, so off-centre volumes work too.
        toWorld(c->cornersView[3], a);
        toWorld(c->cornersView[1], b);
        const double aD[3] = {c->posD[0] + a[0], c->posD[1] + a[1], c->posD[2] + a[2]};
        const double bD[3] = {c->posD[0] + b[0], c->posD[1] + b[1], c->posD[2] + b[2]};
        const float left[3] = {-r0[0], -r0[1], -r0[2]}, bottom[3] = {-r1[0], -r1[1], -r1[2]};
        setPlane(2, left, Dot3(left, a), Dot3D(left, aD));
        setPlane(3, r0, Dot3(r0, b), Dot3D(r0, bD));
        setPlane(4, bottom, Dot3(bottom, a), Dot3D(bottom, aD));
        setPlane(5, r1, Dot3(r1, b), Dot3D(r1, bD));
    }

    // Corners: render-relative floats, and absolute doubles through t' = t - R posD.
    for (int k = 0; k < 8; ++k)
        toWorld(c->cornersView[k], c->corners[k]);
    if (!c->doublePos) {
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 3; ++i)
                c->cornersD[k][i] = c->corners[k][i];
    } else {
        const float* R[3] = {r0, r1, r2};
        double tD[3];
        // With a double position pos is zero and t holds at most the shake. Taking R posD off in
        // double keeps digits that a float corner at a large coordinate would lose.
        for (int r = 0; r < 3; ++r)
            tD[r] = double(t[r]) - Dot3D(R[r], c->posD);
        for (int k = 0; k < 8; ++k) {
            const double q[3] = {c->cornersView[k][0] - tD[0], c->cornersView[k][1] - tD[1],
                                 c->cornersView[k][2] - tD[2]};
            for (int i = 0; i < 3; ++i)
                c->cornersD[k][i] = r0[i] * q[0] + r1[i] * q[1] + r2[i] * q[2];
        }
    }

    // Backward along the flat direction and up by the same amount: flatDir (1, 0) gives (-0.707,
    // 0, 0.707). The 1.0 in the sum keeps the length above zero.
    const double bx = -double(c->flatDir[0]), by = -double(c->flatDir[1]);
    const double length = std::sqrt(bx * bx + by * by + 1.0);
    if (length != 0.0) {
        c->backUpDir[0] = float(bx / length);
        c->backUpDir[1] = float(by / length);
        c->backUpDir[2] = float(1.0 / length);
    }
}

void Normalise(float* v, int n) {
    double sq = 0;
    for (int i = 0; i < n; ++i)
        sq += double(v[i]) * v[i];
    const double length = std::sqrt(sq);
    if (length != 0.0)
        for (int i = 0; i < n; ++i)
            v[i] = float(v[i] / length);
}

}  // namespace

// Needs the position, angles and projection set first, and V3D_UpdateCameraShake run earlier in
// the frame for its new values to show.
void V3D_UpdateCamera(V3DCAMERA* camera) {
    if (!camera)
        return;
    float rows[3][3];
    if (camera->intAngles) {
        const int yaw = ReduceAngle(camera->iAngles[0]);
        // 64-bit arithmetic keeps the subtraction from overflowing for extreme angles.
        const int y = ReduceAngle(900 - int64_t(camera->iAngles[0]));
        const int p = ReduceAngle(2700 - int64_t(camera->iAngles[1]));
        const int r = ReduceAngle(3600 - int64_t(camera->iAngles[2]));
        const float* T = V3D_SinTable;
        // The cosine is read 900 entries (a quarter turn) after the sine, so the table must reach
        // index 4499.
        RotationRows(T[y], T[y + 900], T[p], T[p + 900], T[r], T[r + 900], rows);
        camera->flatDir[0] = T[yaw + 900];
        camera->flatDir[1] = T[yaw];
    } else {
        FloatAngleRows(camera->angles, camera->shakeAng.current, rows);
        // The yaw shake enters the flat direction with the opposite sign to the view's.
        const float k = float((camera->angles[0] + camera->shakeAng.current[0]) * kTenthsToRad);
        camera->flatDir[0] = float(std::cos(double(k)));
        camera->flatDir[1] = float(std::sin(double(k)));
    }
    float eye[3];
    for (int i = 0; i < 3; ++i)
        eye[i] = float(double(camera->pos[i]) + camera->shakeOffset[i]);
    Finish(camera, rows, eye);
}

// lookDir and lookUp must be at right angles: they are not made so here, and Finish undoes the
// rotation by transposing it, which holds only for perpendicular unit rows. The shake is not
// applied on this path.
void V3D_UpdateCameraLookAt(V3DCAMERA* camera) {
    if (!camera)
        return;
    Normalise(camera->lookUp, 3);
    Normalise(camera->lookDir, 3);
    const float* d = camera->lookDir;
    const float* u = camera->lookUp;
    camera->flatDir[0] = d[0];
    camera->flatDir[1] = d[1];
    camera->flatDir[2] = 0.0f;
    // Looking straight up or down leaves flatDir at (0, 0), and backUpDir then becomes straight
    // up.
    Normalise(camera->flatDir, 2);
    float rows[3][3] = {
        {float(double(d[1]) * u[2] - double(d[2]) * u[1]), float(double(d[2]) * u[0] - double(d[0]) * u[2]),
         float(double(d[0]) * u[1] - double(d[1]) * u[0])},
        {u[0], u[1], u[2]},
        {-d[0], -d[1], -d[2]},
    };
    Finish(camera, rows, camera->pos);
}

void V3D_SetCameraDirection(V3DCAMERA* camera, float x, float y, float z) {
    if (!camera)
        return;
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // A zero or non-finite vector has no direction: nothing changes.
    if (!(len > 0.0) || !std::isfinite(len))
        return;
    const double yawRad = std::atan2(double(y), double(x));
    // The angle from straight down: 0 down, pi / 2 level, pi straight up. The clamp stops a ratio
    // rounded past 1 from turning acos into NaN.
    const double pitchAcos = std::acos(std::fmax(-1.0, std::fmin(1.0, -double(z) / len)));
    const double pi = 3.1415927410125732;
    const int yaw = ReduceAngle(int64_t(yawRad * 1800.0 / pi + 0.5));
    // Raw values run from 2700 (down) to 4500 (up) and are wrapped into the signed range: level is
    // 900 + 2700 = 3600, then 1799 - 1799 = 0; straight up is 4500, then 2699 - 1799 = 900.
    int pitch = int(pitchAcos * 1800.0 / pi + 0.5) + 2700;
    if (pitch < -1800)
        pitch = 1799 - ((-pitch - 1801) % 3600);
    else if (pitch > 1800)
        pitch = ((pitch - 1801) % 3600) - 1799;
    // Both angle forms are stored, rounded to whole tenths, so a later V3D_UpdateCamera gives
    // nearly this view. The matrix below uses the unrounded angles.
    camera->angles[0] = float(yaw);
    camera->iAngles[0] = yaw;
    camera->angles[1] = float(pitch);
    camera->iAngles[1] = pitch;
    camera->angles[2] = 0.0f;
    camera->iAngles[2] = 0;
    camera->flatDir[0] = float(std::cos(yawRad));
    camera->flatDir[1] = float(std::sin(yawRad));
    const double Y = 1.5707963267948966 - yawRad, P = -pitchAcos;
    float rows[3][3];
    RotationRows(std::sin(Y), std::cos(Y), std::sin(P), std::cos(P), 0.0, 1.0, rows);
    Finish(camera, rows, camera->pos);
}

// A null array keeps the values of the previous shake, while all six clocks restart at zero. The
// offsets change at the next V3D_UpdateCameraShake.
V3DCAMERA* V3D_StartCameraShake(V3DCAMERA* camera, const float* posFreq, const float* posAmp, const float* posDuration,
                                const float* angFreq, const float* angAmp, const float* angDuration) {
    if (!camera)
        return nullptr;
    camera->shaking = 1;
    auto copy = [](float* to, const float* from) {
        if (from)
            std::memcpy(to, from, 3 * sizeof(float));
    };
    copy(camera->shakePos.freq, posFreq);
    copy(camera->shakePos.amp, posAmp);
    copy(camera->shakePos.duration, posDuration);
    copy(camera->shakeAng.freq, angFreq);
    copy(camera->shakeAng.amp, angAmp);
    copy(camera->shakeAng.duration, angDuration);
    for (int i = 0; i < 3; ++i)
        camera->shakePos.time[i] = camera->shakeAng.time[i] = 0.0f;
    return camera;
}

void V3D_UpdateCameraShake(V3DCAMERA* camera, float dt) {
    if (!camera || !camera->shaking)
        return;
    int ended = 0;
    auto step = [&](V3DSHAKE& s, float* offset) {
        for (int i = 0; i < 3; ++i) {
            s.time[i] += dt;
            if (s.time[i] > s.duration[i]) {
                ++ended;
                s.current[i] = 0.0f;
                if (offset)
                    offset[i] = 0.0f;
            } else {
                // At time == duration the value is exactly 0 (also for a zero duration, where the ratio is 0 / 0).
                const float fade = s.time[i] >= s.duration[i] ? 0.0f : 1.0f - s.time[i] / s.duration[i];
                // A cosine fading linearly to zero, with freq in radians per unit of dt: freq 10,
                // amp 2 and duration 1 at time 0.5 give cos(5) * 0.5 * 2, about 0.28.
                s.current[i] = float(std::cos(double(s.freq[i]) * s.time[i])) * fade * s.amp[i];
            }
        }
    };
    step(camera->shakePos, camera->shakeOffset);
    // Angular values stay in current, where V3D_UpdateCamera picks them up on the float-angle
    // path.
    step(camera->shakeAng, nullptr);
    // The three position and three angle channels may have different durations; the shake ends
    // when the last one has run out.
    if (ended == 6) {
        camera->shaking = 0;
        camera->shakeOffset[0] = camera->shakeOffset[1] = camera->shakeOffset[2] = 0.0f;
        return;
    }
    // The camera's axes from the float angles alone: right, forward, up; the offset is x right, y forward, z up.
    const float noShake[3] = {0, 0, 0};
    float rows[3][3];
    FloatAngleRows(camera->angles, noShake, rows);
    const float* cur = camera->shakePos.current;
    // Row 2 points backward, hence the minus for forward: at zero angles a current of (0, 2, 0)
    // gives an offset of (2, 0, 0).
    for (int i = 0; i < 3; ++i)
        camera->shakeOffset[i] =
            float(double(cur[0]) * rows[0][i] - double(cur[1]) * rows[2][i] + double(cur[2]) * rows[1][i]);
}
