// ps_lightparallaxalpha: ps_lightparallax keeping the colour texture's alpha x c0.w.
vec4 ps_main() {
    float height = zx_sample(s3, 3, v_tex[0].xy).a;
    vec2 uv = zx_parallax(v_tex[0].xy, height, c[3], zx_frameEye());
    vec3 n = zx_frameNormal(texture(s0, uv));
    vec4 t = zx_sample(s1, 1, uv);
    vec3 spec = zx_sample(s2, 2, uv).rgb;
    return vec4(clamp(zx_fourLights(n, t.rgb, spec), 0.0, 1.0), t.a * c[0].w);
}
