// ps_water_plain: shader water: the wave normal of water maps 3, 2 and 1, the refraction copy mixed toward the
// water colour by depth, the sky's reflection by the fresnel term, the sun's highlight.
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
    return zx_waterColour(zx_waterBelow(s0, n), water_sky(reflect(-e, n)), n, e);
}
