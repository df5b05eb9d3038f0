// ps_depth: the depth pass. The vertex program leaves the linear depth (view depth over the far distance) in
// coordinates 1; it comes out in every channel.
vec4 ps_main() {
    return vec4(v_tex[1].x);
}
