// ps_water_cube_refl: the planar reflection (stage 1) and the cube map (stage 7) in equal parts as the reflection.
// The body's cube map on stage 7 (black when its file did not load as a cube).
#ifdef ZX_CUBE_S7
vec3 water_cube(vec3 r) {
    return texture(s7, r).rgb;
}
#else
vec3 water_cube(vec3 r) {
    return vec3(0.0);
}
#endif
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    vec3 reflection = 0.5 * (zx_waterMirror(s1, n) + water_cube(reflect(-e, n)));
    return zx_waterColour(zx_waterBelow(s0, n), reflection, n, e);
}
