// ps_dotspecglow: ps_dotspec2 plus the glow map on stage 3, added unlit.
vec4 ps_main() {
    vec4 lit = zx_dotColour(s0, s1, zx_sample(s2, 2, v_tex[0].xy).rgb, false);
    vec3 glow = zx_bound[3] ? texture(s3, v_tex[0].xy).rgb : vec3(0.0);
    return vec4(clamp(lit.rgb + glow, 0.0, 1.0), lit.a);
}
