// ps_lightnormalspec: ps_lightnormal whose highlight is weighted by the specular map (stage 2); the colour texture's
// alpha x c0.w is kept (the alpha-tested and blended types share this program).
vec4 ps_main() {
    vec3 n = zx_frameNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[0].xy);
    vec3 spec = zx_sample(s2, 2, v_tex[0].xy).rgb;
    return vec4(clamp(zx_fourLights(n, t.rgb, spec), 0.0, 1.0), t.a * c[0].w);
}
