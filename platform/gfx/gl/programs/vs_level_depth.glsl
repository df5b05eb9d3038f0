// vs_level_depth: the depth pass of a level. Coordinates 0 uv0; 1.x the linear depth, the camera-space position
// dotted with c10 = (0, 0, -1 / far, 0).
vec4 vs_main() {
    vec4 view = zx_toCamera(vec4(a_position.xyz, 1.0));
    v_tex[0] = vec4(a_tex0.xy, 0.0, 1.0);
    v_tex[1] = vec4(dot(view, c[10]), 0.0, 0.0, 0.0);
    return zx_project(view);
}
