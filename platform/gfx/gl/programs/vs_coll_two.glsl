// vs_coll_two: collection meshes with a colour texture and a normal map (the batch's vertex: position, normal, uv,
// second uv, tangent, binormal). Registers as vs_coll_plain. Coordinates 0 = uv + c17.xy, 1 = the second uv,
// 2 = c5 in the vertex's tangent frame (c5.T, c5.B, c5.N).
vec4 vs_main() {
    vec4 clip = zx_collClip(a_position.xyz);
    v_tex[0] = vec4(a_tex0.xy + c[17].xy, 0.0, 1.0);
    v_tex[1] = vec4(a_tex1.xy, 0.0, 1.0);
    v_tex[2] = vec4(dot(c[5].xyz, a_tex2.xyz), dot(c[5].xyz, a_tex3.xyz), dot(c[5].xyz, a_normal), 1.0);
    v_fog = zx_collFog(clip.z);
    return clip;
}
