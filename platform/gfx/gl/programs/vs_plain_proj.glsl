// vs_plain_proj: vs_plain while the cascaded shadow map is bound. Besides the base work it passes the camera-space
// depth (the negated z) in coordinate 6 and the camera-space position carried by the four cascade matrices (rows
// from c24, c28, c32, c36) in coordinates 2 to 5.
vec4 vs_main() {
    return zx_plainProjPass();
}
