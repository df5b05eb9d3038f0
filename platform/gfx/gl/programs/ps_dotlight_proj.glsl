// ps_dotlight_proj: the dot-light kind while the cascaded shadow map is bound (stage 2): the DOT3 term
// saturate(4 x (normal map - 0.5) . (diffuse - 0.5)) x the colour texture (stage 1) x the texture factor (c14),
// plus the specular output, times the shadow term; alpha the diffuse alpha.
vec4 ps_main() {
    vec4 nm = zx_sample(s0, 0, v_tex[0].xy);
    float d = clamp(4.0 * dot(nm.rgb - 0.5, v_diffuse.rgb - 0.5), 0.0, 1.0);
    vec4 t = zx_sample(s1, 1, v_tex[1].xy);
    vec3 lit = clamp(d * t.rgb * c[14].rgb + v_specular.rgb, 0.0, 1.0);
    return vec4(lit * zx_dotShadow(s2), v_diffuse.a);
}
