// ps_dotspec2: ps_dotbump with the highlight weighted by the specular map on stage 2.
vec4 ps_main() {
    return zx_dotColour(s0, s1, zx_sample(s2, 2, v_tex[0].xy).rgb, false);
}
