// ps_terrain_light_spot: the point factor x the cone's smooth step s^2 (3 - 2s) of
// s = saturate((-normalize(L) . c2 - c4.z) / (c4.y - c4.z)); x albedo x vertex colour x c3, alpha 1.
vec4 ps_main() {
    float f = zx_terrainPointFactor(zx_terrainLightNormal(s1, s6));
    float d = c[4].y - c[4].z;
    float s = d != 0.0 ? clamp((dot(-zx_norm(v_tex[7].xyz), c[2].xyz) - c[4].z) / d, 0.0, 1.0)
                       : step(c[4].z, dot(-zx_norm(v_tex[7].xyz), c[2].xyz));
    f *= s * s * (3.0 - 2.0 * s);
    return vec4(clamp(f * zx_terrainLightAlbedo(s0, s5) * v_diffuse.rgb * c[3].rgb, 0.0, 1.0), 1.0);
}
