// ps_water_cube: ps_water_plain reflecting the body's cube map (stage 7) instead of the sky.
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    return zx_waterColour(zx_waterBelow(s0, n), zx_waterCube(reflect(-e, n)), n, e);
}
