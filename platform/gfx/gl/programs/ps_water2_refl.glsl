// ps_water2_refl: ps_water2_plain reflecting the planar reflection of the frame (stage 1).
vec4 ps_main() {
    vec3 n = zx_waterBumpNormal(s3);
    vec3 e = zx_waterEye();
    return zx_waterColour(zx_waterBelow(s0, n), zx_waterMirror(s1, n, e), n, e);
}
