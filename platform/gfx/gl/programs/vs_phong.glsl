// vs_phong: phong parts. c11 holds the light direction here and c14/c15 the first two rows of the rotation that
// turns the z axis onto the view direction, so the specular terms of the base lighting are not used.
// Our choice of the open terms: diffuse = saturate(c13 x (max(N.c11, 0) + max(N.c10, 0)) + c12), alpha c13.w;
// specular = saturate(c17); stage 1 (added scaled by the current alpha) reads the highlight texture at
// (R0.N, R1.N) x (0.5, -0.5) + 0.5, a normal-facing lookup in the eye's frame; fog 1.
vec4 vs_main() {
    return zx_phongPass(zx_staticFrame());
}
