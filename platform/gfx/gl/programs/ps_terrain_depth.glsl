// ps_terrain_depth: the shadow-depth pass writes z / w in all four channels.
vec4 ps_main() {
    return vec4(v_tex[0].z / (v_tex[0].w != 0.0 ? v_tex[0].w : 1.0));
}
