// ps_lightnormalalpha: ps_lightnormal keeping the colour texture's alpha x c0.w for the alpha test and blending.
vec4 ps_main() {
    vec3 n = zx_frameNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[0].xy);
    return vec4(clamp(zx_fourLights(n, t.rgb, vec3(1.0)), 0.0, 1.0), t.a * c[0].w);
}
