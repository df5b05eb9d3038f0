// ps_terrain_light_dir: a directional light: saturate(n . c2) x albedo x vertex colour x c3, alpha 1.
vec4 ps_main() {
    vec3 n = zx_terrainLightNormal();
    float f = clamp(dot(n, c[2].xyz), 0.0, 1.0);
    return vec4(clamp(f * zx_terrainLightAlbedo() * v_diffuse.rgb * c[3].rgb, 0.0, 1.0), 1.0);
}
