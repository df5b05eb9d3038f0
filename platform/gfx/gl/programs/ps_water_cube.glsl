// ps_water_cube: ps_water_plain reflecting the body's cube map (stage 7) instead of the sky.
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
    return zx_waterColour(zx_waterBelow(s0, n), water_cube(reflect(-e, n)), n, e);
}
