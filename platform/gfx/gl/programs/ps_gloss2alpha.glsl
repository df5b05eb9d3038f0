// ps_gloss2alpha: ps_gloss2 for blended parts. c0 = (material diffuse, 1.0): our choice is to tint the gloss term by
// the material's own diffuse (without the sun) and to scale the alpha by c0.w.
vec4 ps_main() {
    vec4 t0 = zx_sample(s0, 0, v_tex[0].xy);
    vec4 t1 = zx_sample(s1, 1, v_tex[1].xy);
    vec3 color = t0.rgb * v_diffuse.rgb + t1.rgb * v_specular.rgb * c[0].rgb;
    return vec4(clamp(color, 0.0, 1.0), clamp(t0.a * v_diffuse.a * c[0].w, 0.0, 1.0));
}
