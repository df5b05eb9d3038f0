// ps_terrain_light_dir: a directional light: saturate(n . c2) x albedo x vertex colour x c3, alpha 1.
vec4 ps_main() {
    vec3 n = zx_terrainLightNormal(s1, s6);
    float f = clamp(dot(n, c[2].xyz), 0.0, 1.0);
    return vec4(clamp(f * zx_terrainLightAlbedo(s0, s5) * v_diffuse.rgb * c[3].rgb, 0.0, 1.0), 1.0);
}
