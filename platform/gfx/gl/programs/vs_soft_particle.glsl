// vs_soft_particle: particles that fade where they meet the scene. Vertices are relative to the camera: c0-c3 the
// view rows, c4-c7 the projection rows, c8 = (0, 0, -1 / far, 0) gives the linear depth (view depth over far).
// Out: colour, coordinates 0 (texture), coordinates 1 (clip x, y, w for the screen lookup), coordinates 2.x the depth.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec4 cp = vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));
    vec4 clip = vec4(dot(c[4], cp), dot(c[5], cp), dot(c[6], cp), dot(c[7], cp));
    v_diffuse = a_color0;
    v_specular = vec4(0.0);
    v_tex[0] = a_tex0;
    v_tex[1] = vec4(clip.xy, clip.w, 0.0);
    v_tex[2] = vec4(dot(cp, c[8]), 0.0, 0.0, 0.0);
    v_fog = 1.0;
    return clip;
}
