// vs_level_highlight: a specular-map stage over the static vertices with their tangent frame (coordinates 2-4).
// Coordinates 0 uv0, 1 and 2 the lightmap's, 3 the eye vector (c9 - the point, scaled by c9.w) in the tangent frame.
vec4 vs_main() {
    vec3 e = (c[9].xyz - a_position.xyz) * c[9].w;
    v_tex[0] = vec4(a_tex0.xy, 0.0, 1.0);
    v_tex[1] = vec4(a_tex1.xy, 0.0, 1.0);
    v_tex[2] = v_tex[1];
    v_tex[3] = vec4(dot(a_tex2.xyz, e), dot(a_tex3.xyz, e), dot(a_tex4.xyz, e), 0.0);
    return zx_project(zx_toCamera(vec4(a_position.xyz, 1.0)));
}
