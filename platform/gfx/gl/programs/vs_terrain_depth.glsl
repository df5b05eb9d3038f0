// vs_terrain_depth: the terrain's depth passes. p = position + c8 (the patch's offset); clip = p through c0-c3; the
// third and fourth results of p through c4-c7 go on as coordinates 0 zw; fog 1.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz + c[8].xyz, 1.0);
    v_tex[0] = vec4(0.0, 0.0, dot(c[6], p), dot(c[7], p));
    v_fog = 1.0;
    return vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));
}
