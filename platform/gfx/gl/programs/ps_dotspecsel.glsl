// ps_dotspecsel: ps_dotspec2 with the custom colours c5-c7: the specular map's red, green and blue select them
// (zx_select) and its alpha weights the highlight.
vec4 ps_main() {
    vec3 n = zx_expandNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[0].xy);
    vec4 m = zx_sample(s2, 2, v_tex[0].xy);
    vec3 surface = t.rgb * zx_select(m.rgb, c[5], c[6], c[7]);
    vec3 lit = zx_tangentLight(n, surface, vec3(m.a), v_tex[2].xyz, v_tex[3].xyz, v_tex[4].xyz);
    return vec4(clamp(lit, 0.0, 1.0), t.a * c[0].a * v_diffuse.a);
}
