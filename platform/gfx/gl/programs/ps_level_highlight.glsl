// ps_level_highlight: the highlight of a normal-mapped stage. The stage's texture (stage 0) is its normal map, the
// direction lightmap (stage 1) the light's direction, the lightmap (stage 2) its brightness, which fades the
// highlight in below 0.175 (5.71428585); stage 3 the specular colour map, c0 the highlight colour and exponent.
vec4 ps_main() {
    vec3 n = zx_expandNormal(zx_sample(s0, 0, v_tex[0].xy));
    vec3 ld = zx_expandNormal(zx_sample(s1, 1, v_tex[1].xy));
    float m = dot(zx_sample(s2, 2, v_tex[1].xy).rgb, vec3(0.6, 0.3, 0.1));
    float s = zx_smooth(clamp(m * 5.71428585, 0.0, 1.0));
    vec3 h = zx_norm(zx_norm(v_tex[3].xyz) + ld);
    float v = dot(n, ld) > 0.0 ? clamp(dot(n, h), 0.0, 1.0) * s : 0.0;
    float highlight = v > 0.0 ? pow(v, c[0].w) : 0.0;
    return vec4(zx_sample(s3, 3, v_tex[0].xy).rgb * c[0].rgb * highlight, 1.0);
}
