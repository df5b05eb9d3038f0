// The engine's rotation toolkit over V3DMATRIX (column vectors, see v3d_math.h): Euler angles in tenths
// of a degree, axis-angle and vector-to-vector matrices, quaternions with a cheap slerp, and dual
// quaternions. Quaternions are (x, y, z, w) with Hamilton products (i j = k). Pure functions; a null
// record is answered with nothing written (0 returned).
#pragma once

#include "math/v3d_math.h"

// out = Rz(heading) Ry(pitch) Rx(bank), translation 0, last row (0, 0, 0, 1).
void V3D_MatFromEuler(V3DMATRIX* out, float heading, float pitch, float bank);
// out[3] = (heading, pitch, bank) in tenths. Near pitch +-90 degrees (sqrt(m0^2 + m4^2) <= 0.00016) the
// heading is reported as 0 and the rotation folded into the bank.
void V3D_MatToEuler(const V3DMATRIX* m, float* out);
// Rotation by angle (tenths) about the axis of any non-zero length; a zero axis gives the identity.
void V3D_MatRotationAxis(V3DMATRIX* out, float x, float y, float z, float angle);
// Rotation turning the unit vector from onto the unit vector to. Quirk kept for callers: elements 3, 7,
// 11, 12, 13, 14 AND 15 are 0, so the result is a bare 3x3 rotation, not an affine matrix.
void V3D_MatRotateVecToVec(const V3DVECTOR3* from, const V3DVECTOR3* to, V3DMATRIX* out);

// out = p q. out may alias p or q.
void V3D_QuatMultiply(const V3DQUATERNION* p, const V3DQUATERNION* q, V3DQUATERNION* out);
// The same product with the cross-product term rounded to single precision before it is added.
void V3D_QuatMultiplyCross(const V3DQUATERNION* p, const V3DQUATERNION* q, V3DQUATERNION* out);
// (axis sin(h), cos(h)) with h = angle (tenths) in radians / 2; the axis must be a unit vector.
void V3D_QuatFromAxisAngle(const V3DVECTOR3* axis, float angle, V3DQUATERNION* out);
// Rotation turning from onto to; unit != 0 promises both are unit vectors. Opposite vectors give the
// zero quaternion.
void V3D_QuatFromTo(const V3DVECTOR3* from, const V3DVECTOR3* to, V3DQUATERNION* out, int unit);
// out = b a b* (b* the conjugate).
void V3D_QuatConjugateBy(const V3DQUATERNION* a, const V3DQUATERNION* b, V3DQUATERNION* out);
// out = vector part of q (v, 0) q*.
void V3D_QuatRotateVector(const V3DQUATERNION* q, const V3DVECTOR3* v, V3DVECTOR3* out);
// Images of the unit axes under q: columns 0, 1, 2 of V3D_QuatToMatrix(q).
void V3D_QuatAxisX(const V3DQUATERNION* q, V3DVECTOR3* out);
void V3D_QuatAxisY(const V3DQUATERNION* q, V3DVECTOR3* out);
void V3D_QuatAxisZ(const V3DQUATERNION* q, V3DVECTOR3* out);
// Rotation matrix of a unit quaternion (translation 0, last row (0, 0, 0, 1)).
void V3D_QuatToMatrix(const V3DQUATERNION* q, V3DMATRIX* out);
// Unit quaternion of the matrix's rotation part.
void V3D_MatToQuat(const V3DMATRIX* m, V3DQUATERNION* out);
// from (1 - t) + to t, not normalised.
void V3D_QuatLerp(const V3DQUATERNION* from, const V3DQUATERNION* to, float t, V3DQUATERNION* out);
// The cubic-adjusted interpolation weight for a quaternion cosine c.
float V3D_SlerpAdjust(float t, float c);
// Normalised interpolation on the shorter arc: a cubic approximation of slerp without inverse
// trigonometry. t <= 0 copies from, t >= 1 copies to.
void V3D_QuatSlerp(const V3DQUATERNION* from, const V3DQUATERNION* to, float t, V3DQUATERNION* out);

// Rotation q followed by translation t.
void V3D_DualQuatFromRotTrans(const V3DVECTOR3* t, const V3DQUATERNION* q, V3DDUALQUAT* out);
void V3D_DualQuatFromMatrix(const V3DMATRIX* m, V3DDUALQUAT* out);
void V3D_DualQuatToRotTrans(const V3DDUALQUAT* dq, V3DVECTOR3* t, V3DQUATERNION* q);
void V3D_DualQuatToMatrix(const V3DDUALQUAT* dq, V3DMATRIX* out);
// real = p.real q.real; dual = p.real q.dual + p.dual q.real. out may alias p or q.
void V3D_DualQuatMultiply(const V3DDUALQUAT* p, const V3DDUALQUAT* q, V3DDUALQUAT* out);
// In place: unit real part, dual part made orthogonal to it; a zero real part leaves the record.
void V3D_DualQuatNormalize(V3DDUALQUAT* dq);
