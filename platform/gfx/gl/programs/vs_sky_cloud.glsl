// vs_sky_cloud: the sky's cloud domes (position, colour, uv). Clip position = the position through the rows c0-c3;
// r = the position through c4-c6 (the point relative to the camera); coordinates 1 = -r / |r|, the direction from the
// point towards the eye; coordinates 0 = 2 x uv; colour the vertex colour; fog 1.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec3 r = vec3(dot(c[4], p), dot(c[5], p), dot(c[6], p));
    v_tex[0] = vec4(2.0 * a_tex0.xy, 0.0, 1.0);
    v_tex[1] = vec4(-zx_safeNormalize(r), 1.0);
    v_diffuse = a_color0;
    v_fog = 1.0;
    return vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));
}
