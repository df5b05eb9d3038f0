// ps_level_depth_a: the level depth pass of alpha-tested shaders: texels of stage 0 with alpha below 0.5 write
// nothing; else the linear depth in every channel.
vec4 ps_main() {
    if (zx_sample(s0, 0, v_tex[0].xy).a < 0.5)
        discard;
    return vec4(v_tex[1].x);
}
