// ps_water_swamp: ps_water_plain whose depths are half covered by the sludge map (stage 6) on the wave coordinates,
// lit by the sun factors.
// The sky's reflection on stage 2: a cube, or nothing bound (black).
#ifdef ZX_CUBE_S2
vec3 water_sky(vec3 r) {
    return texture(s2, r).rgb;
}
#else
vec3 water_sky(vec3 r) {
    return vec3(0.0);
}
#endif
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    vec3 sludge = zx_sample(s6, 6, v_tex[1].xy).rgb * c[1].rgb;
    vec3 below = mix(zx_waterBelow(s0, n), sludge, 0.5);
    return zx_waterColour(below, water_sky(reflect(-e, n)), n, e);
}
