// vs_coll_plain: collection meshes with one texture (the batch's vertex: position, normal, uv, second uv).
// c9-c11 rows of a 3x3 (identity from the batch), c0-c3 the clip transform, c4 (fog start, fog end, end - start),
// c5 0.8 x the sun direction, c6 -0.5 x the view direction, c7 and c8 the specular term's (zero) light and colour,
// c14 diffuse with alpha, c15 specular, c16.z the specular strength, c17.xy the texture offset.
// Colour = (max(0, N.c6) + max(0, N.c5)) x c14, alpha = second u x c14.a (the batch's shade).
vec4 vs_main() {
    vec4 clip = zx_collClip(a_position.xyz);
    vec3 n = a_normal;
    float light = max(0.0, dot(n, c[6].xyz)) + max(0.0, dot(n, c[5].xyz));
    v_diffuse = clamp(vec4(light * c[14].rgb, a_tex1.x * c[14].a), 0.0, 1.0);
    v_specular = vec4(clamp(c[15].rgb * c[16].z * c[8].rgb * max(0.0, dot(n, c[7].xyz)), 0.0, 1.0), 1.0);
    v_tex[0] = vec4(a_tex0.xy + c[17].xy, 0.0, 1.0);
    v_fog = zx_collFog(clip.z);
    return clip;
}
