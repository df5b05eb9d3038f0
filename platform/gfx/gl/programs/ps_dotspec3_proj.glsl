// ps_dotspec3_proj: ps_dotspec3 times the cascaded shadow term (shadow map on stage 4); the eye vector comes from
// set 1.
vec4 ps_main() {
    vec4 lit = zx_dotspec3Colour(s0, s1, s2, s3, true);
    return vec4(lit.rgb * zx_dotShadow(s4), lit.a);
}
