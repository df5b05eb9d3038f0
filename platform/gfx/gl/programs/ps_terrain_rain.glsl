// ps_terrain_rain: n = normalize(detail normal (x = -8 du, y = +8 dv, 1) normalised x c0.y + the rain texture's
// normal (stage 2 at c0.z x uv, expanded to -1..1) x c0.x); three lobes saturate(n . normalize(e + d))^10 over
// directions 45 degrees up and 120 degrees apart; x the remainder weight x c0.w, in all four channels.
vec4 ps_main() {
    vec3 detail = zx_norm(zx_detailNormal(s1, v_tex[5].xy, v_tex[6], -8.0, 8.0));
    vec3 rain = 2.0 * zx_sample(s2, 2, c[0].z * v_tex[0].xy).rgb - 1.0;
    vec3 n = zx_norm(detail * c[0].y + rain * c[0].x);
    vec3 e = zx_norm(v_tex[7].xyz);
    const vec3 d0 = vec3(0.707107, 0.0, 0.707107);
    const vec3 d1 = vec3(-0.353553, 0.612372, 0.707107);
    const vec3 d2 = vec3(-0.353553, -0.612372, 0.707107);
    float sum = pow(clamp(dot(n, zx_norm(e + d0)), 0.0, 1.0), 10.0) +
                pow(clamp(dot(n, zx_norm(e + d1)), 0.0, 1.0), 10.0) +
                pow(clamp(dot(n, zx_norm(e + d2)), 0.0, 1.0), 10.0);
    return vec4(clamp(sum * v_tex[6].w * c[0].w, 0.0, 1.0));
}
