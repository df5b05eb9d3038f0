// ps_lightparallax: ps_lightnormalspec with parallax: every stage reads the coordinate moved along the tangent-space
// eye vector by the height (stage 3 alpha) x c3.x + c3.y (0.06, -0.03). Opaque output.
vec4 ps_main() {
    float height = zx_sample(s3, 3, v_tex[0].xy).a;
    vec2 uv = zx_parallax(v_tex[0].xy, height, c[3], zx_frameEye());
    vec3 n = zx_frameNormal(texture(s0, uv));
    vec4 t = zx_sample(s1, 1, uv);
    vec3 spec = zx_sample(s2, 2, uv).rgb;
    return vec4(clamp(zx_fourLights(n, t.rgb, spec), 0.0, 1.0), 1.0);
}
