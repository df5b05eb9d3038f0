// ps_dotspecsel2: ps_dotspec2 with the custom colours c5-c7 selected by the selection map on stage 3 (zx_select).
vec4 ps_main() {
    vec3 n = zx_expandNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[0].xy);
    vec3 spec = zx_sample(s2, 2, v_tex[0].xy).rgb;
    vec3 mask = zx_bound[3] ? texture(s3, v_tex[0].xy).rgb : vec3(0.0);
    vec3 surface = t.rgb * zx_select(mask, c[5], c[6], c[7]);
    vec3 lit = zx_tangentLight(n, surface, spec, v_tex[2].xyz, v_tex[3].xyz, v_tex[4].xyz);
    return vec4(clamp(lit, 0.0, 1.0), t.a * c[0].a * v_diffuse.a);
}
