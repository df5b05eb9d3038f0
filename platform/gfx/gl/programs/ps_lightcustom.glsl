// ps_lightcustom: ps_light for custom-coloured materials. Our choice: the surface takes custom colour 0 (c3) as its
// tint, the colour the base pass gives its main selection.
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    float w = zx_lightWeight(v_tex[6].xyz, zx_norm(v_tex[2].xyz), c[0].xyz, c[2].x, c[2].y, c[2].z);
    return vec4(clamp(t.rgb * c[3].rgb * c[1].rgb * w, 0.0, 1.0), t.a);
}
