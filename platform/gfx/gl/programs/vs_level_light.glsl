// vs_level_light: a dynamic light over a level surface. Coordinates 0 the vector from the point to the light (c14).
vec4 vs_main() {
    v_tex[0] = vec4(c[14].xyz - a_position.xyz, 0.0);
    return zx_project(zx_toCamera(vec4(a_position.xyz, 1.0)));
}
