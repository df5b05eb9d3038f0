// ps_lightparallax: ps_lightnormalspec with parallax: every stage reads the coordinate moved along the tangent-space
// eye vector by the height (stage 3 alpha) x c3.x + c3.y (0.06, -0.03). Opaque output.
vec4 ps_main() {
    return vec4(zx_lightParallax(s0, s1, s2, s3).rgb, 1.0);
}
