// vs_dof: the depth of field's quad, position, coordinate set 0 and the far-corner vector of set 1 unchanged.
uniform vec4 zx_viewport;
vec4 vs_main() {
    v_diffuse = a_color0;
    v_specular = a_color1;
    v_tex[0] = a_tex0;
    v_tex[1] = a_tex1;
    return zx_screenToClip(a_position, zx_viewport);
}
