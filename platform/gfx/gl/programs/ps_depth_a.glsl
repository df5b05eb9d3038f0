// ps_depth_a: ps_depth for alpha-tested parts: texels of the base texture (stage 0) whose alpha is not above
// 126 / 255 write no depth.
vec4 ps_main() {
    zx_alphaCut(s0);
    return vec4(v_tex[1].x);
}
