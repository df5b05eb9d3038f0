// ps_water_plain: shader water: the wave normal of water maps 3, 2 and 1, the refraction copy mixed toward the
// water colour by depth, the sky's reflection by the fresnel term, the sun's highlight.
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    return zx_waterColour(zx_waterBelow(s0, n), zx_waterSky(reflect(-e, n)), n, e);
}
