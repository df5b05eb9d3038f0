// vs_level_shadow: a lightmap stage under the sun's shadow cascades. Coordinates 0 (uv0, view depth), 1 the
// lightmap's, 2-5 the camera-space position through the combined shadow matrices of cascades 0-3 (rows c24-c39);
// the diffuse is the vertex colour.
vec4 vs_main() {
    vec4 view = zx_toCamera(vec4(a_position.xyz, 1.0));
    v_tex[0] = vec4(a_tex0.xy, -view.z, 1.0);
    v_tex[1] = vec4(a_tex1.xy, 0.0, 1.0);
    for (int i = 0; i < 4; ++i) {
        int r = 24 + 4 * i;
        v_tex[2 + i] = vec4(dot(c[r], view), dot(c[r + 1], view), dot(c[r + 2], view), dot(c[r + 3], view));
    }
    v_diffuse = a_color0;
    return zx_project(view);
}
