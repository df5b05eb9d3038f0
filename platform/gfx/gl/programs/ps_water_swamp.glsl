// ps_water_swamp: ps_water_plain whose depths are half covered by the sludge map (stage 6) on the wave coordinates,
// lit by the sun factors.
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    return zx_waterColour(zx_swampBelow(s0, s6, n), zx_waterSky(reflect(-e, n)), n, e);
}
