// ps_screen_depth_view: the screen depth target (depth in red) shown as grey, times the diffuse colour.
vec4 ps_main() {
    float depth = zx_sample(s0, 0, v_tex[0].xy).r;
    return vec4(vec3(depth), 1.0) * v_diffuse;
}
