// ps_lightnormalspecsel2: ps_lightnormalspec with the custom colours (c16-c18) selected by the selection map on
// stage 3 (zx_select); the specular map keeps weighting the highlight.
vec4 ps_main() {
    vec3 n = zx_frameNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[0].xy);
    vec3 spec = zx_sample(s2, 2, v_tex[0].xy).rgb;
    vec3 mask = zx_bound[3] ? texture(s3, v_tex[0].xy).rgb : vec3(0.0);
    vec3 surface = t.rgb * zx_select(mask, c[16], c[17], c[18]);
    return vec4(clamp(zx_fourLights(n, surface, spec), 0.0, 1.0), t.a * c[0].w);
}
