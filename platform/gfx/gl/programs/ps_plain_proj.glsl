// ps_plain_proj: the lit colour (texture x diffuse + specular) times the cascaded shadow term. The shadow map (depth
// in red) is on stage 2, point-sampled and clamped. c7 = (map width, height, shadow scale, floor), c8-c11 the four
// sample offsets, c12 the four split distances.
// The cascade is the first whose split lies beyond the fragment's depth; beyond the last split the coordinate is
// (-1, -1) with depth 0, which every stored depth passes: fully lit. Each sample is lit when the fragment depth plus
// the bias -0.000442491 is at or below the stored depth; the four results are blended by the fractional texel
// position and the lit fraction maps to lit^2 x c7.z + c7.w. A projective cascade matrix is divided through by its
// w (orthographic cascades have w = 1).
vec3 zx_shadowCoord() {
    float depth = v_tex[6].x;
    vec4 s = depth < c[12].x   ? v_tex[2]
             : depth < c[12].y ? v_tex[3]
             : depth < c[12].z ? v_tex[4]
             : depth < c[12].w ? v_tex[5]
                               : vec4(-1.0, -1.0, 0.0, 1.0);
    return s.w != 0.0 ? s.xyz / s.w : s.xyz;
}

float zx_shadowFactor() {
    vec3 coord = zx_shadowCoord();
    float ref = coord.z - 0.000442491;
    float s00 = texture(s2, coord.xy + c[8].xy).r >= ref ? 1.0 : 0.0;
    float s10 = texture(s2, coord.xy + c[9].xy).r >= ref ? 1.0 : 0.0;
    float s01 = texture(s2, coord.xy + c[10].xy).r >= ref ? 1.0 : 0.0;
    float s11 = texture(s2, coord.xy + c[11].xy).r >= ref ? 1.0 : 0.0;
    vec2 f = fract(coord.xy * c[7].xy);
    float lit = mix(mix(s00, s10, f.x), mix(s01, s11, f.x), f.y);
    return lit * lit * c[7].z + c[7].w;
}

vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    vec3 color = clamp(t.rgb * v_diffuse.rgb + v_specular.rgb, 0.0, 1.0);
    return vec4(color * zx_shadowFactor(), t.a * v_diffuse.a);
}
