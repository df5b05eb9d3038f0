// ps_tree_model1: the leaves. A = stage 0, M = stage 1; dropped outside the coverage (zx_treeCovered); colour =
// (a x A.g + (1 - a) x A.r, A.g, A.b) x occlusion with a the season's first value (c2.x); D = wrap x c0; result =
// colour x (D + D x back x M.a + c1) + M.r x spec; alpha 1.
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    vec4 a = zx_sample(s0, 0, uv);
    vec4 m = zx_sample(s1, 1, uv);
    if (!zx_treeCovered(a, m, v_tex[0].w))
        discard;
    vec3 colour = vec3(c[2].x * a.g + (1.0 - c[2].x) * a.r, a.g, a.b) * v_tex[0].z;
    vec3 d = v_tex[1].x * c[0].rgb;
    return vec4(colour * (d + d * v_tex[1].y * m.a + c[1].rgb) + m.r * v_tex[1].z, 1.0);
}
