// ps_dotbump_proj: ps_dotbump times the cascaded shadow term (shadow map on stage 2).
vec4 ps_main() {
    vec4 lit = zx_dotColour(s0, s1, vec3(1.0), true);
    return vec4(lit.rgb * zx_dotShadow(s2), lit.a);
}
