// vs_sky_moon: the moon (position, normal, uv). Clip position = (the position through the moon's rows c5-c8) through
// the projection rows c1-c4; colour = saturate(c9 . normal), alpha 1; fog 1; coordinates 0 the uv.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec4 m = vec4(dot(c[5], p), dot(c[6], p), dot(c[7], p), dot(c[8], p));
    v_diffuse = vec4(vec3(clamp(dot(c[9].xyz, a_normal), 0.0, 1.0)), 1.0);
    v_tex[0] = vec4(a_tex0.xy, 0.0, 1.0);
    v_fog = 1.0;
    return vec4(dot(c[1], m), dot(c[2], m), dot(c[3], m), dot(c[4], m));
}
