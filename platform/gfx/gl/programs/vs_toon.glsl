// vs_toon: toon shading. Stage 1 is the clamped ramp texture (the toon kind modulates it over the base texture).
// Our choice of the open terms: diffuse = saturate(c13) (material diffuse x sun, alpha); specular = saturate(c17);
// ramp coordinate u = N.L x 0.5 + 0.5 with L = c9, v = saturate(N.E) with E the direction from the vertex to the
// camera position c11 (model space); texture coordinate 0 = (u, v) + c16; fog c14.w.
vec4 vs_main() {
    return zx_toonPass(zx_staticFrame());
}
