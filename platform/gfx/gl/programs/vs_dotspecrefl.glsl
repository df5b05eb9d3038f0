// vs_dotspecrefl: vs_dotspec plus the tangent frame carried into world space by the model-to-world rotation c19-c21
// (rows), in coordinate sets 5 to 7, for the environment lookup of the reflection.
vec4 vs_main() {
    ZxFrame f = zx_staticFrame();
    vec4 clip = zx_tangentPass(f);
    v_tex[5] = vec4(dot(c[19].xyz, f.t), dot(c[20].xyz, f.t), dot(c[21].xyz, f.t), 0.0);
    v_tex[6] = vec4(dot(c[19].xyz, f.b), dot(c[20].xyz, f.b), dot(c[21].xyz, f.b), 0.0);
    v_tex[7] = vec4(dot(c[19].xyz, f.n), dot(c[20].xyz, f.n), dot(c[21].xyz, f.n), 0.0);
    return clip;
}
