// ps_tree_billboard: A = stage 0; dropped when A.a x fade < 0.328125; m = 2 x stage 1 - 1 (the baked normal); w =
// saturate(0.6 x (sign x m.r x l.x + m.g x l.y + m.b x l.z) + 0.4); result = A.rgb x (w x c0 + 1.3 x c1); alpha 1.
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    vec4 a = zx_sample(s0, 0, uv);
    if (a.a * v_tex[2].x < 0.328125)
        discard;
    vec3 m = 2.0 * zx_sample(s1, 1, uv).rgb - 1.0;
    vec3 l = v_tex[1].xyz;
    float w = clamp(0.6 * (v_tex[0].z * m.r * l.x + m.g * l.y + m.b * l.z) + 0.4, 0.0, 1.0);
    return vec4(a.rgb * (w * c[0].rgb + 1.3 * c[1].rgb), 1.0);
}
