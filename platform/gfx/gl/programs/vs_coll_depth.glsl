// vs_coll_depth: the depth pass of collection meshes (position, uv). Coordinates 0 = uv, coordinates 1 = the
// position dotted with c18 (the view's depth row over the far distance) in both components; no fog.
vec4 vs_main() {
    vec4 clip = zx_collClip(a_position.xyz);
    float depth = dot(vec4(a_position.xyz, 1.0), c[18]);
    v_tex[0] = vec4(a_tex0.xy, 0.0, 1.0);
    v_tex[1] = vec4(depth, depth, 0.0, 1.0);
    v_fog = 1.0;
    return clip;
}
