// ps_toon_edge: the colour (stage 0) inked where the normal-and-depth image (stage 1: normal in rgb from 0..1, depth
// in alpha) changes toward the right (set 1) or lower (set 2) neighbour: a depth step over 0.04 or normals whose dot
// product is at most 0.6.
vec4 ps_main() {
    vec4 n = zx_sample(s1, 1, v_tex[0].xy), r = zx_sample(s1, 1, v_tex[1].xy), d = zx_sample(s1, 1, v_tex[2].xy);
    vec3 nn = 2.0 * n.rgb - 1.0, nr = 2.0 * r.rgb - 1.0, nd = 2.0 * d.rgb - 1.0;
    float edge = (abs(r.a - n.a) > 0.04 ? 1.0 : 0.0) + (abs(d.a - n.a) > 0.04 ? 1.0 : 0.0) +
                 (dot(nn, nr) <= 0.6 ? 1.0 : 0.0) + (dot(nn, nd) <= 0.6 ? 1.0 : 0.0);
    return zx_sample(s0, 0, v_tex[0].xy) * (1.0 - clamp(edge, 0.0, 1.0));
}
