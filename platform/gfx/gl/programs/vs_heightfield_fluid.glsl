// vs_heightfield_fluid: a heightfield fluid's surface, positions in centimetres relative to the camera. c0-c3 carry
// them to clip space; c9, c10 and c12 are the screen-to-texture rows of the same transform (x, y and w of the
// refraction lookup, its third value from coordinate set 1); c13-c15 carry them to the world. Out: set 0 the
// refraction lookup, set 1 the unit vector from the point to the camera, set 2 the normal.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    v_tex[0] = vec4(dot(c[9], p), dot(c[10], p), a_tex1.x, dot(c[12], p));
    v_tex[1] = vec4(-zx_safeNormalize(vec3(dot(c[13], p), dot(c[14], p), dot(c[15], p))), 0.0);
    v_tex[2] = vec4(a_normal, 0.0);
    return vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));
}
