// vs_scrub_shadow: instanced plants with the shadow slots (see zx_scrubPass).
vec4 vs_main() {
    return zx_scrubPass(zx_scrubInstanced(), false, true);
}
