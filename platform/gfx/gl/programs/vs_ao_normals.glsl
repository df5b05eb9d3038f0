// vs_ao_normals: the normals pass's quad: position, coordinate set 0 and the far-corner vector of set 1 unchanged,
// and the corner vector stepped one pixel right (c0) and up (c1) in sets 2 and 3 (not read by ps_ao_normals).
uniform vec4 zx_viewport;
vec4 vs_main() {
    v_tex[0] = a_tex0;
    v_tex[1] = a_tex1;
    v_tex[2] = vec4(a_tex1.xyz + c[0].xyz, 1.0);
    v_tex[3] = vec4(a_tex1.xyz + c[1].xyz, 1.0);
    return zx_screenToClip(a_position, zx_viewport);
}
