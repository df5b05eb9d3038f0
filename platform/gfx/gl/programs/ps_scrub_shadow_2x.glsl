// ps_scrub_shadow_2x: ps_scrub with the shadow of the slot maps on stage 2 (see zx_scrubShadow); the alpha keeps its light.
vec4 ps_main() {
    vec4 col = zx_scrubColour(s0);
    return vec4(col.rgb * zx_scrubShadow(s2), col.a);
}
