// vs_scrub_sway: instanced plants bent by the wind (see zx_scrubPass).
vec4 vs_main() {
    return zx_scrubPass(zx_scrubInstanced(), true, false);
}
