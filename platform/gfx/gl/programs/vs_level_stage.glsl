// vs_level_stage: an ordinary stage of an interior level batch. c1-c4 the projection rows, c5-c8 the model-view
// rows; c10 weighs texture coordinates 0, 1 and 2 into the stage's coordinates (x, y, z) and the vertex colour into
// the diffuse (w); c11 the stage colour added to it; c12 and c13 the rows of the stage's texture transform, applied
// to (s, 1). Out: coordinates 0 the transformed stage coordinates, 1 the lightmap's, 2 the texture's.
vec4 vs_main() {
    vec3 s = vec3(c[10].x * a_tex0.xy + c[10].y * a_tex1.xy + c[10].z * a_tex2.xy, 1.0);
    v_tex[0] = vec4(dot(c[12].xyz, s), dot(c[13].xyz, s), 0.0, 1.0);
    v_tex[1] = vec4(a_tex1.xy, 0.0, 1.0);
    v_tex[2] = vec4(a_tex0.xy, 0.0, 1.0);
    v_diffuse = c[10].w * a_color0 + c[11];
    v_specular = vec4(0.0);
    v_fog = 1.0;
    return zx_project(zx_toCamera(vec4(a_position.xyz, 1.0)));
}
