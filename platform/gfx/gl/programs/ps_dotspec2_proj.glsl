// ps_dotspec2_proj: ps_dotspec2 times the cascaded shadow term (shadow map on stage 4).
vec4 ps_main() {
    vec4 lit = zx_dotColour(s0, s1, zx_sample(s2, 2, v_tex[0].xy).rgb, true);
    return vec4(lit.rgb * zx_dotShadow(s4), lit.a);
}
