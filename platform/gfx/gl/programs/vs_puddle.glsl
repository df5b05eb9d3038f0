// vs_puddle: the wet overlay drawn additively over asphalt parts. Stage 0 is the material's second texture (the
// puddle mask), stage 1 the scene's puddle texture. Our choice of the open terms: diffuse = saturate(c13);
// specular = saturate(c17); coordinate 0 = (u, v) + c16, coordinate 1 = 4 x ((u, v) + c16) (the ripples repeat
// over the mask); coordinate 2 = the model-space vector from the vertex to the eye position c11, coordinate 3 the
// normal; fog c14.w.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec2 uv = a_tex0.xy + c[16].xy;
    v_diffuse = clamp(c[13], 0.0, 1.0);
    v_specular = vec4(clamp(c[17].rgb, 0.0, 1.0), 1.0);
    v_tex[0] = vec4(uv, 0.0, 1.0);
    v_tex[1] = vec4(uv * 4.0, 0.0, 1.0);
    v_tex[2] = vec4(c[11].xyz - p.xyz, 0.0);
    v_tex[3] = vec4(a_normal, 0.0);
    v_fog = c[14].w;
    return zx_project(zx_toCamera(p));
}
