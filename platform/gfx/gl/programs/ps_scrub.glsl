// ps_scrub: plants lit by their vertex colour (see zx_scrubColour).
vec4 ps_main() {
    return zx_scrubColour(s0);
}
