// ps_lightnormalspecsel: ps_lightnormalspec with the custom colours (c16-c18): the specular map's red, green and
// blue select them (zx_select) and its alpha weights the highlight.
vec4 ps_main() {
    vec3 n = zx_frameNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[0].xy);
    vec4 m = zx_sample(s2, 2, v_tex[0].xy);
    vec3 surface = t.rgb * zx_select(m.rgb, c[16], c[17], c[18]);
    return vec4(clamp(zx_fourLights(n, surface, vec3(m.a)), 0.0, 1.0), t.a * c[0].w);
}
