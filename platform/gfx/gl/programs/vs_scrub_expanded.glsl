// vs_scrub_expanded: expanded plants (see zx_scrubPass).
vec4 vs_main() {
    return zx_scrubPass(zx_scrubExpanded(), false, false);
}
