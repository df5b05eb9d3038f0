// vs_scrub_expanded_shadow: expanded plants with the shadow slots (see zx_scrubPass).
vec4 vs_main() {
    return zx_scrubPass(zx_scrubExpanded(), false, true);
}
