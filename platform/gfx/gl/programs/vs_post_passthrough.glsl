// vs_post_passthrough: the screen passes' quad, position and coordinate set 0 unchanged.
uniform vec4 zx_viewport;
vec4 vs_main() {
    v_diffuse = a_color0;
    v_specular = a_color1;
    v_tex[0] = a_tex0;
    return zx_screenToClip(a_position, zx_viewport);
}
