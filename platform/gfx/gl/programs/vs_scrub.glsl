// vs_scrub: instanced plants (see zx_scrubPass).
vec4 vs_main() {
    return zx_scrubPass(zx_scrubInstanced(), false, false);
}
