// ps_terrain_depth2: the second depth pass writes z in all four channels.
vec4 ps_main() {
    return vec4(v_tex[0].z);
}
