// ps_terrain_light_point: a point light: the attenuated factor x albedo x vertex colour x c3, alpha 1.
vec4 ps_main() {
    float f = zx_terrainPointFactor(zx_terrainLightNormal(s1, s6));
    return vec4(clamp(f * zx_terrainLightAlbedo(s0, s5) * v_diffuse.rgb * c[3].rgb, 0.0, 1.0), 1.0);
}
