// vs_water_simple: simple water in one colour, c11 (red, green, blue, opacity). A terrain body is placed by its offset
// c10 (w 0); a captured surface (c10.w 1) by its rows c12-c14.
vec4 vs_main() {
    vec4 p = c[10].w > 0.5 ? zx_waterPlaced() : vec4(a_position.xyz + c[10].xyz, 1.0);
    v_diffuse = clamp(c[11], 0.0, 1.0);
    return vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));
}
