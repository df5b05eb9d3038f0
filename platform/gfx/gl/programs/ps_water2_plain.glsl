// ps_water2_plain: the version-2 water: the animated bump frame (stage 3) as the wave normal, the refraction copy
// mixed toward the water colour by depth, the sky's reflection by the fresnel term, the sun's highlight.
vec4 ps_main() {
    vec3 n = zx_waterBumpNormal(s3);
    vec3 e = zx_waterEye();
    return zx_waterColour(zx_waterBelow(s0, n), zx_waterSky(reflect(-e, n)), n, e);
}
