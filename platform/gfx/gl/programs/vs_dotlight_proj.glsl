// vs_dotlight_proj: vs_dotlight while the cascaded shadow map is bound, with the cascade coordinates in sets 4 to 7
// and the camera-space depth in set 0's z.
vec4 vs_main() {
    vec4 clip = zx_dotlightPass();
    zx_cascades(a_position.xyz);
    return clip;
}
