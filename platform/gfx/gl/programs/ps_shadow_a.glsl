// ps_shadow_a: ps_shadow for alpha-tested casters: texels of the base texture (stage 0) whose alpha is not above
// 126 / 255 cast nothing.
vec4 ps_main() {
    zx_alphaCut(s0);
    return vec4(v_tex[1].x);
}
