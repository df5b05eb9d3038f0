// ps_dotspecrefl: ps_dotspec2 plus an environment reflection. Our choice: the normal and the eye vector are carried
// to world space by the frame in sets 5 to 7, the reflected eye ray r reads the environment texture on stage 3 as
// a sphere map at (r.x, r.y) x 0.5 + 0.5, weighted by the specular map's alpha.
vec4 ps_main() {
    vec4 m = zx_sample(s2, 2, v_tex[0].xy);
    vec4 lit = zx_dotColour(s0, s1, m.rgb, false);
    vec3 n = zx_expandNormal(texture(s0, v_tex[0].xy));
    vec3 e = zx_norm(v_tex[4].xyz);
    mat3 frame = mat3(v_tex[5].xyz, v_tex[6].xyz, v_tex[7].xyz);
    vec3 r = reflect(-zx_norm(frame * e), zx_norm(frame * n));
    vec3 env = zx_bound[3] ? texture(s3, r.xy * 0.5 + 0.5).rgb : vec3(0.0);
    return vec4(clamp(lit.rgb + env * m.a, 0.0, 1.0), lit.a);
}
