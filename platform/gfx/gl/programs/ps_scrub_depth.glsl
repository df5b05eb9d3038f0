// ps_scrub_depth: the depth pass of plants: the alpha cut of ps_scrub, then the depth-plane coordinate (set 1) in all
// four channels.
vec4 ps_main() {
    zx_scrubColour(s0);
    return vec4(v_tex[1].x);
}
