// ps_tree_bake_colour: the stage-0 texel times the occlusion, opaque; dropped where its alpha is below 0.4.
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    if (t.a < 0.4)
        discard;
    return vec4(t.rgb * v_tex[0].z, 1.0);
}
