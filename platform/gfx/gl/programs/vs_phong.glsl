// vs_phong: phong parts. c11 holds the light direction here and c14/c15 the first two rows of the rotation that
// turns the z axis onto the view direction, so the specular terms of the base lighting are not used.
// Our choice of the open terms: diffuse = saturate(c13 x (max(N.c11, 0) + max(N.c10, 0)) + c12), alpha c13.w;
// specular = saturate(c17); stage 1 (added scaled by the current alpha) reads the highlight texture at
// (R0.N, R1.N) x (0.5, -0.5) + 0.5, a normal-facing lookup in the eye's frame; fog 1.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec3 n = a_normal;
    float d = max(dot(n, c[11].xyz), 0.0);
    float fill = max(dot(n, c[10].xyz), 0.0);
    v_diffuse = vec4(clamp(c[13].rgb * (d + fill) + c[12].rgb, 0.0, 1.0), clamp(c[13].w, 0.0, 1.0));
    v_specular = vec4(clamp(c[17].rgb, 0.0, 1.0), 1.0);
    v_tex[0] = vec4(a_tex0.xy + c[16].xy, 0.0, 1.0);
    vec2 r = vec2(dot(c[14].xyz, n), dot(c[15].xyz, n));
    v_tex[1] = vec4(r * vec2(0.5, -0.5) + 0.5, 0.0, 1.0);
    v_fog = 1.0;
    return zx_project(zx_toCamera(p));
}
