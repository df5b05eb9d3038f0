// vs_plain_proj: vs_plain while the cascaded shadow map is bound. Besides the base work it passes the camera-space
// depth (the negated z) in coordinate 6 and the camera-space position carried by the four cascade matrices (rows
// from c24, c28, c32, c36) in coordinates 2 to 5.
vec4 zx_cascade(int base, vec4 cp) {
    return vec4(dot(c[base], cp), dot(c[base + 1], cp), dot(c[base + 2], cp), dot(c[base + 3], cp));
}

vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec4 cp = zx_toCamera(p);
    zx_baseLighting(a_normal, c[9].xyz);
    zx_baseTexCoords();
    v_tex[2] = zx_cascade(24, cp);
    v_tex[3] = zx_cascade(28, cp);
    v_tex[4] = zx_cascade(32, cp);
    v_tex[5] = zx_cascade(36, cp);
    v_tex[6] = vec4(-cp.z, 0.0, 0.0, 0.0);
    return zx_project(cp);
}
