// ps_dotlight2: a model-space normal map (stage 0) over the colour texture (stage 1). c0 the light direction with
// the ambient grey in w, c1 the fill (0.2 x 0.2 x the fill direction) with the grey in w, c2 the material diffuse x
// sun and alpha, c3 the additive colour. Our choice: colour x saturate(c2 x (saturate(N . c0) + saturate(N . c1))
// + c0.w) + c3, alpha colour alpha x c2.w.
vec4 ps_main() {
    vec3 n = zx_expandNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[1].xy);
    float d = clamp(dot(n, c[0].xyz), 0.0, 1.0) + clamp(dot(n, c[1].xyz), 0.0, 1.0);
    vec3 lit = t.rgb * clamp(c[2].rgb * d + vec3(c[0].w), 0.0, 1.0) + c[3].rgb;
    return vec4(clamp(lit, 0.0, 1.0), t.a * c[2].w);
}
