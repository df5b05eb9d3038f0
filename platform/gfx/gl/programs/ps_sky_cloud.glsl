// ps_sky_cloud: the cloud domes. c0 the sun colour, c1 the light direction, c2 sky colour A, c3 (fog value, cloud
// density). n = 2 x stage 0 - 1 with z negated; lit = saturate(0.6 (n . c1) + 0.4); the density picks between two
// channel pairs of stage 1: a = mix(x, y), d = mix(z, w); glow = saturate(coordinates 1 . -c1) x 1.3;
// colour = c0 x lit x d x c3.x + c2 x glow x (1 - d) + a x vertex colour, alpha = d x vertex alpha.
vec4 ps_main() {
    vec3 n = 2.0 * zx_sample(s0, 0, v_tex[0].xy).rgb - 1.0;
    n.z = -n.z;
    float lit = clamp(0.6 * dot(n, c[1].xyz) + 0.4, 0.0, 1.0);
    vec4 mask = zx_sample(s1, 1, v_tex[0].xy);
    float a = mix(mask.x, mask.y, c[3].y);
    float d = mix(mask.z, mask.w, c[3].y);
    float glow = clamp(dot(v_tex[1].xyz, -c[1].xyz), 0.0, 1.0) * 1.3;
    vec3 colour = c[0].rgb * lit * d * c[3].x + c[2].rgb * glow * (1.0 - d) + a * v_diffuse.rgb;
    return vec4(clamp(colour, 0.0, 1.0), d * v_diffuse.a);
}
