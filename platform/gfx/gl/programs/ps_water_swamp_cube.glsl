// ps_water_swamp_cube: ps_water_swamp reflecting the body's cube map (stage 7).
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    return zx_waterColour(zx_swampBelow(s0, s6, n), zx_waterCube(reflect(-e, n)), n, e);
}
