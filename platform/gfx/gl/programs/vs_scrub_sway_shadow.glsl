// vs_scrub_sway_shadow: instanced plants bent by the wind, with the shadow slots (see zx_scrubPass).
vec4 vs_main() {
    return zx_scrubPass(zx_scrubInstanced(), true, true);
}
