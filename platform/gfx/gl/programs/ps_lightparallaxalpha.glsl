// ps_lightparallaxalpha: ps_lightparallax keeping the colour texture's alpha x c0.w.
vec4 ps_main() {
    return zx_lightParallax(s0, s1, s2, s3);
}
