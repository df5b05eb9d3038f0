// ps_water_cube_refl: the planar reflection (stage 1) and the cube map (stage 7) in equal parts as the reflection.
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec3 e = zx_waterEye();
    vec3 reflection = 0.5 * (zx_waterMirror(s1, n, e) + zx_waterCube(reflect(-e, n)));
    return zx_waterColour(zx_waterBelow(s0, n), reflection, n, e);
}
