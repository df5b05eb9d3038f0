// ps_plain_proj: the lit colour (texture x diffuse + specular) times the cascaded shadow term. The shadow map (depth
// in red) is on stage 2, point-sampled and clamped. c7 = (map width, height, shadow scale, floor), c8-c11 the four
// sample offsets, c12 the four split distances.
// The shadow term is the shared cascade lookup (zx_shadowTerm); beyond the last split every stored depth passes.
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    vec3 color = clamp(t.rgb * v_diffuse.rgb + v_specular.rgb, 0.0, 1.0);
    return vec4(color * zx_shadowTerm(s2, v_tex[6].x, v_tex[2], v_tex[3], v_tex[4], v_tex[5]), t.a * v_diffuse.a);
}
