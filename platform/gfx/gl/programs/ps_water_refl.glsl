// ps_water_refl: ps_water_plain reflecting the planar reflection of the frame (stage 1), the sky where it is empty.
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    return zx_waterColour(zx_waterBelow(s0, n), zx_waterMirror(s1, n, e), n, e);
}
