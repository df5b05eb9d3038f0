// ps_shaft_mask: the shaft image (stage 0) times its own brightness and the radial mask (stage 1 at set 1).
vec4 ps_main() {
    vec4 col = zx_sample(s0, 0, v_tex[0].xy);
    float l = (col.r + col.g + col.b) / 3.0;
    return zx_sample(s1, 1, v_tex[1].xy) * col * l;
}
