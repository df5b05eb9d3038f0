// ps_coll_two: collection meshes with a normal map. base = stage 0 at coordinates 0; n = 2 x (stage 1 at
// coordinates 1 - 0.5); d = max(0, n . coordinates 2); colour = base x d x c1 + base x c0, alpha = base alpha.
vec4 ps_main() {
    vec4 base = zx_sample(s0, 0, v_tex[0].xy);
    vec3 n = 2.0 * (zx_sample(s1, 1, v_tex[1].xy).rgb - 0.5);
    float d = max(0.0, dot(n, v_tex[2].xyz));
    return vec4(clamp(base.rgb * d * c[1].rgb + base.rgb * c[0].rgb, 0.0, 1.0), base.a);
}
