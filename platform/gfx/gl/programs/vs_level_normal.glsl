// vs_level_normal: the normal pass of a level. c0-c3 the model-view rows, c4-c7 the projection rows (its own
// order); the diffuse carries the surface normal as a colour; coordinates 0.x the clip w.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec4 view = vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));
    vec4 clip = vec4(dot(c[4], view), dot(c[5], view), dot(c[6], view), dot(c[7], view));
    v_diffuse = a_color0;
    v_tex[0] = vec4(clip.w, 0.0, 0.0, 0.0);
    return clip;
}
