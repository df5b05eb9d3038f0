// vs_clutter_impostor: the clutter's camera-facing picture quads, built camera-relative on the CPU: through the
// camera rows c5-c8 and the projection rows c1-c4; the vertex colour (white, alpha = fade) and the atlas coordinates
// pass through; no fog.
vec4 vs_main() {
    v_diffuse = clamp(a_color0, 0.0, 1.0);
    v_specular = vec4(0.0);
    v_tex[0] = vec4(a_tex0.xy, 0.0, 1.0);
    v_fog = 1.0;
    return zx_project(zx_toCamera(vec4(a_position.xyz, 1.0)));
}
