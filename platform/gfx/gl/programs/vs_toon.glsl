// vs_toon: toon shading. Stage 1 is the clamped ramp texture (the toon kind modulates it over the base texture).
// Our choice of the open terms: diffuse = saturate(c13) (material diffuse x sun, alpha); specular = saturate(c17);
// ramp coordinate u = N.L x 0.5 + 0.5 with L = c9, v = saturate(N.E) with E the direction from the vertex to the
// camera position c11 (model space); texture coordinate 0 = (u, v) + c16; fog c14.w.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec3 n = a_normal;
    vec3 e = zx_safeNormalize(c[11].xyz - p.xyz);
    v_diffuse = clamp(c[13], 0.0, 1.0);
    v_specular = vec4(clamp(c[17].rgb, 0.0, 1.0), 1.0);
    v_tex[0] = vec4(a_tex0.xy + c[16].xy, 0.0, 1.0);
    v_tex[1] = vec4(dot(n, c[9].xyz) * 0.5 + 0.5, clamp(dot(n, e), 0.0, 1.0), 0.0, 1.0);
    v_fog = c[14].w;
    return zx_project(zx_toCamera(p));
}
