// vs_scrub_sway_expanded: expanded plants bent by the wind (see zx_scrubPass).
vec4 vs_main() {
    return zx_scrubPass(zx_scrubExpanded(), true, false);
}
