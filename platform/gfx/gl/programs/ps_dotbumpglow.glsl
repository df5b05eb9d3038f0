// ps_dotbumpglow: ps_dotbump (no highlight: c3 is black for these items) plus the glow map on stage 2, added unlit.
vec4 ps_main() {
    vec4 lit = zx_dotColour(s0, s1, vec3(1.0), false);
    vec3 glow = zx_bound[2] ? texture(s2, v_tex[0].xy).rgb : vec3(0.0);
    return vec4(clamp(lit.rgb + glow, 0.0, 1.0), lit.a);
}
