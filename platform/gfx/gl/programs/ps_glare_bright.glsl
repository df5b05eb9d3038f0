// ps_glare_bright: the average of four taps above the threshold (c1 = the threshold negated), squared and scaled:
// e = saturate(average + c1), 4 e^2.
vec4 ps_main() {
    vec4 sum = zx_sample(s0, 0, v_tex[0].xy) + zx_sample(s1, 1, v_tex[1].xy) + zx_sample(s2, 2, v_tex[2].xy) +
               zx_sample(s3, 3, v_tex[3].xy);
    vec3 e = clamp(sum.rgb * c[0].rgb + c[1].rgb, 0.0, 1.0);
    return vec4(4.0 * e * e, 1.0);
}
