// ps_gloss2: base texture x diffuse plus the gloss texture (stage 1) x specular; alpha = texture alpha x diffuse
// alpha.
vec4 ps_main() {
    vec4 t0 = zx_sample(s0, 0, v_tex[0].xy);
    vec4 t1 = zx_sample(s1, 1, v_tex[1].xy);
    return vec4(clamp(t0.rgb * v_diffuse.rgb + t1.rgb * v_specular.rgb, 0.0, 1.0), t0.a * v_diffuse.a);
}
