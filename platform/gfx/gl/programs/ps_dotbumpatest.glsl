// ps_dotbumpatest: ps_dotbump for the alpha-tested kind (the test reads the colour texture's alpha x c0.w).
vec4 ps_main() {
    return zx_dotColour(s0, s1, vec3(1.0), false);
}
