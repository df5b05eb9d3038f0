// GLSL for the OpenGL backend: the fixed-function emulation generated from the stage and fog state, the named
// program registry and the cache of linked programs.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/gfx/gfx_types.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/gl/gl_debug.h"
#include "platform/gfx/gl/gl_local.h"

namespace gfx::gl {
namespace {

// Stage operations: the operation's value applied to whole vec4s (A0, A1, A2: the arguments; TA, DA, FA, CA: the
// stage texture's, diffuse, factor and current alphas). Colour takes .rgb of the result and alpha takes .a.
struct StageOp {
    uint32_t op;
    const char* expr;
};
const StageOp kStageOps[] = {
    {2, "A1"},
    {3, "A2"},
    {4, "A1 * A2"},
    {5, "2.0 * A1 * A2"},
    {6, "4.0 * A1 * A2"},
    {7, "A1 + A2"},
    {8, "A1 + A2 - 0.5"},
    {9, "2.0 * (A1 + A2 - 0.5)"},
    {10, "A1 - A2"},
    {11, "A1 + A2 - A1 * A2"},
    {12, "mix(A2, A1, DA)"},
    {13, "mix(A2, A1, TA)"},
    {14, "mix(A2, A1, FA)"},
    {15, "A1 + A2 * (1.0 - TA)"},
    {16, "mix(A2, A1, CA)"},
    {18, "A1 + A1.aaaa * A2"},
    {19, "A1 * A2 + A1.aaaa"},
    {20, "(1.0 - A1.aaaa) * A2 + A1"},
    {21, "(1.0 - A1) * A2 + A1.aaaa"},
    {24, "vec4(4.0 * dot(A1.rgb - 0.5, A2.rgb - 0.5))"},
    {25, "A0 + A1 * A2"},
    {26, "mix(A2, A1, A0)"},
};
const char* OpExpr(uint32_t op) {
    for (const StageOp& row : kStageOps)
        if (row.op == op)
            return row.expr;
    return nullptr;
}

// Argument selectors (low bits) and the names of their values in the generated pixel code.
const char* const kArgSources[] = {"v_diffuse", "cur", "t%d", "zx_tfactor", "v_specular", "temp", "zx_constant[%d]"};

std::string Arg(uint32_t arg, int stage) {
    uint32_t sel = arg & 0xF;
    char text[64];
    snprintf(text, sizeof text, sel < 7 ? kArgSources[sel] : "cur", stage);
    std::string v = text;
    if (arg & 0x20)  // alpha replicate
        v = "(" + v + ").aaaa";
    if (arg & 0x10)  // complement
        v = "(1.0 - " + v + ")";
    return v;
}

// Replaces every whole token `from` of `text` with `to`.
std::string Subst(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string StageExpr(uint32_t op, const uint32_t args[3], int stage) {
    const char* expr = OpExpr(op);
    if (!expr)
        return "";
    std::string e = expr;
    char tex[16];
    snprintf(tex, sizeof tex, "t%d.a", stage);
    e = Subst(e, "A0", "(" + Arg(args[0], stage) + ")");
    e = Subst(e, "A1", "(" + Arg(args[1], stage) + ")");
    e = Subst(e, "A2", "(" + Arg(args[2], stage) + ")");
    e = Subst(e, "TA", tex);
    e = Subst(e, "DA", "v_diffuse.a");
    e = Subst(e, "FA", "zx_tfactor.a");
    e = Subst(e, "CA", "cur.a");
    return "clamp(" + e + ", 0.0, 1.0)";
}

bool ReadsTexture(const uint32_t args[3]) {
    for (int i = 0; i < 3; ++i)
        if ((args[i] & 0xF) == 2)
            return true;
    return false;
}

// The number of leading stages whose colour operation is on.
int ActiveStages(const ProgramKey& k) {
    int n = 0;
    while (n < kStages && k.colorOp[n] > 1 && OpExpr(k.colorOp[n]))
        ++n;
    return n;
}

const char* kVaryingsOut = "out vec4 v_diffuse;\nout vec4 v_specular;\nout vec4 v_tex[8];\nout float v_fog;\n";
const char* kVaryingsIn = "in vec4 v_diffuse;\nin vec4 v_specular;\nin vec4 v_tex[8];\nin float v_fog;\n";

std::string VertexHeader() {
    std::string s =
        "#version 330 core\n"
        "layout(location = 0) in vec4 a_position;\n"
        "layout(location = 1) in vec3 a_normal;\n"
        "layout(location = 2) in vec4 a_color0;\n"
        "layout(location = 3) in vec4 a_color1;\n";
    for (int i = 0; i < kStages; ++i)
        s += "layout(location = " + std::to_string(kAttrTex0 + i) + ") in vec4 a_tex" + std::to_string(i) + ";\n";
    s += kVaryingsOut;
    // Clip space of the device (depth 0..w, pixel centres on whole coordinates, rows from the top) to GL's (depth
    // -w..w, centres on halves); render targets are stored top row first, so y is mirrored here.
    s += "uniform vec4 zx_clipPlanes[6];\n";
    s += "uniform vec2 zx_halfPixel;\n"
         "vec4 zx_toGL(vec4 p) {\n"
         "    return vec4(p.x + p.w * zx_halfPixel.x, -p.y + p.w * zx_halfPixel.y, 2.0 * p.z - p.w, p.w);\n"
         "}\n";
    return s;
}

// A coordinate set widened the way the transform expects it: the first missing component is 1, the rest 0.
std::string TexInput(const ProgramKey& k, uint32_t set) {
    if (set >= kStages || k.texCoordSize[set] == 0)
        return "vec4(0.0, 0.0, 0.0, 1.0)";
    std::string a = "a_tex" + std::to_string(set);
    switch (k.texCoordSize[set]) {
        case 1:
            return "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
        case 2:
            return "vec4(" + a + ".xy, 1.0, 0.0)";
        case 3:
            return "vec4(" + a + ".xyz, 1.0)";
        default:
            return a;
    }
}

std::string ClipDistances(const ProgramKey& k, const char* position) {
    std::string s;
    for (int i = 0; i < 6; ++i)
        if (k.clipMask & (1 << i))
            s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(zx_clipPlanes[" + std::to_string(i) + "], " +
                 position + ");\n";
    return s;
}

std::string FixedVertex(const ProgramKey& k) {
    std::string s = VertexHeader();
    s += "uniform mat4 zx_world;\nuniform mat4 zx_view;\nuniform mat4 zx_proj;\nuniform mat4 zx_texMatrix[8];\n"
         "uniform vec4 zx_viewport;\nuniform vec3 zx_fogRange;\n"
         "void main() {\n"
         "    vec4 cp;\n    vec3 cn = vec3(0.0);\n";
    if (k.positionT) {
        // Screen pixels and reciprocal w; the viewport maps them back to clip space.
        s += "    float w = a_position.w == 0.0 ? 1.0 : 1.0 / a_position.w;\n"
             "    vec2 ndc = vec2((a_position.x - zx_viewport.x) / zx_viewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (a_position.y - zx_viewport.y) / zx_viewport.w * 2.0);\n"
             "    gl_Position = zx_toGL(vec4(ndc, a_position.z, 1.0) * w);\n"
             "    cp = vec4(a_position.xyz, 1.0);\n"
             // Pre-transformed vertices carry their fog factor in the specular alpha.
             "    v_fog = a_color1.a;\n";
    } else {
        // Matrices arrive as the device's row-vector arrays, read column-major: M * v here is v * M there.
        s += "    vec4 wp = zx_world * vec4(a_position.xyz, 1.0);\n"
             "    cp = zx_view * wp;\n"
             "    gl_Position = zx_toGL(zx_proj * cp);\n";
        // Fixed-function clip planes are given in world space.
        s += ClipDistances(k, "wp");
        if (k.hasNormal)
            s += "    cn = mat3(zx_view) * (mat3(zx_world) * a_normal);\n";
        // Vertex fog on camera depth: linear (start, end), exponential and squared exponential (density).
        s += "    float d = abs(cp.z);\n"
             "    v_fog = zx_fogRange.z == 1.0 ? exp(-d * zx_fogRange.x)\n"
             "          : zx_fogRange.z == 2.0 ? exp(-(d * zx_fogRange.x) * (d * zx_fogRange.x))\n"
             "          : (zx_fogRange.y - d) / (zx_fogRange.y - zx_fogRange.x);\n";
    }
    s += "    v_fog = clamp(v_fog, 0.0, 1.0);\n"
         "    v_diffuse = clamp(a_color0, 0.0, 1.0);\n"
         "    v_specular = clamp(a_color1, 0.0, 1.0);\n";
    // A pixel program reads every coordinate set whatever the stage operations say (the stages are the program's
    // inputs then); the fixed stages read only the active ones.
    int stages = k.pixelProgram.empty() ? ActiveStages(k) : kStages;
    for (int i = 0; i < kStages; ++i) {
        std::string si = std::to_string(i);
        if (i >= stages) {
            s += "    v_tex[" + si + "] = vec4(0.0);\n";
            continue;
        }
        uint32_t set = k.texCoordIndex[i] & 0xFFFF, mode = k.texCoordIndex[i] & 0xFFFF0000u;
        std::string src;
        if (mode == TCI_CAMERASPACENORMAL)
            src = "vec4(cn, 1.0)";
        else if (mode == TCI_CAMERASPACEPOSITION)
            src = "vec4(cp.xyz, 1.0)";
        else if (mode == TCI_CAMERASPACEREFLECTIONVECTOR)
            src = "vec4(reflect(normalize(cp.xyz), normalize(cn + vec3(0.0, 0.0, 1e-20))), 1.0)";
        else if (mode == TCI_SPHEREMAP)
            src = "vec4(normalize(cn + vec3(0.0, 0.0, 1e-20)).xy * 0.5 + 0.5, 0.0, 1.0)";
        else
            src = TexInput(k, set);
        uint32_t count = k.texTransform[i] & 0xFF;
        if (count >= 1 && count <= 4) {
            s += "    v_tex[" + si + "] = zx_texMatrix[" + si + "] * " + src + ";\n";
            if (k.texTransform[i] & TTFF_PROJECTED)
                s += "    v_tex[" + si + "] /= v_tex[" + si + "][" + std::to_string(count - 1) + "];\n";
        } else {
            s += "    v_tex[" + si + "] = " + src + ";\n";
        }
    }
    s += "}\n";
    return s;
}

std::string SamplerDecls(const ProgramKey& k) {
    std::string s;
    for (int i = 0; i < kStages; ++i) {
        const char* type = k.samplerTarget[i] == GL_TEXTURE_CUBE_MAP ? "samplerCube"
                           : k.samplerTarget[i] == GL_TEXTURE_3D     ? "sampler3D"
                                                                     : "sampler2D";
        s += std::string("uniform ") + type + " s" + std::to_string(i) + ";\n";
    }
    return s;
}

std::string Sample(const ProgramKey& k, int i) {
    std::string si = std::to_string(i);
    if (k.samplerTarget[i] == 0)
        return "vec4(1.0)";  // a stage without a texture reads opaque white
    if (k.samplerTarget[i] == GL_TEXTURE_2D)
        return "texture(s" + si + ", v_tex[" + si + "].xy)";
    return "texture(s" + si + ", v_tex[" + si + "].xyz)";
}

std::string PixelHeader(const ProgramKey& k) {
    std::string s = "#version 330 core\n";
    s += kVaryingsIn;
    s += SamplerDecls(k);
    s += "uniform float zx_alphaRef;\nout vec4 zx_out;\n";
    return s;
}

// Alpha test in 8-bit steps, as the reference value is a byte.
std::string AlphaTest(const ProgramKey& k) {
    static const char* const kCompare[] = {"false", "<", "==", "<=", ">", "!=", ">=", "true"};
    if (!k.alphaTest || k.alphaFunc < 1 || k.alphaFunc > 8 || k.alphaFunc == 8)
        return "";
    if (k.alphaFunc == 1)
        return "    discard;\n";
    return std::string("    if (!(floor(col.a * 255.0 + 0.5) ") + kCompare[k.alphaFunc - 1] +
           " zx_alphaRef)) discard;\n";
}

std::string FixedPixel(const ProgramKey& k, bool specular) {
    std::string s = PixelHeader(k);
    s += "uniform vec4 zx_tfactor;\nuniform vec4 zx_constant[8];\nuniform vec4 zx_fogColor;\n"
         "void main() {\n    vec4 cur = v_diffuse;\n    vec4 temp = vec4(0.0);\n";
    int stages = ActiveStages(k);
    for (int i = 0; i < stages; ++i) {
        std::string si = std::to_string(i);
        s += "    {\n        vec4 t" + si + " = " +
             (ReadsTexture(k.colorArg[i]) || ReadsTexture(k.alphaArg[i]) || k.colorOp[i] == 13 || k.alphaOp[i] == 13 ||
                      k.colorOp[i] == 15 || k.alphaOp[i] == 15
                  ? Sample(k, i)
                  : std::string("vec4(1.0)")) +
             ";\n";
        std::string color = StageExpr(k.colorOp[i], k.colorArg[i], i);
        std::string alpha = k.alphaOp[i] > 1 ? StageExpr(k.alphaOp[i], k.alphaArg[i], i) : "";
        std::string target = k.resultArg[i] == 5 ? "temp" : "cur";
        s += "        vec4 r = vec4(" + color + ".rgb, " + (alpha.empty() ? "cur.a" : alpha + ".a") + ");\n";
        // A dot product as the colour operation also fills alpha.
        if (k.colorOp[i] == TOP_DOTPRODUCT3)
            s += "        r.a = r.r;\n";
        s += "        " + target + " = r;\n    }\n";
    }
    s += "    vec4 col = cur;\n";
    if (specular)
        s += "    col.rgb = clamp(col.rgb + v_specular.rgb, 0.0, 1.0);\n";
    s += AlphaTest(k);
    if (k.fog)
        s += "    col.rgb = mix(zx_fogColor.rgb, col.rgb, v_fog);\n";
    s += "    zx_out = col;\n}\n";
    return s;
}

std::string ProgramVertex(const ProgramKey& k, const std::string& body) {
    std::string s = VertexHeader();
    s += "uniform vec4 zx_vc[256];\n#define c zx_vc\n";
    s += body;
    s += "\nvoid main() {\n    v_diffuse = vec4(1.0);\n    v_specular = vec4(0.0);\n"
         "    for (int i = 0; i < 8; ++i) v_tex[i] = vec4(0.0);\n    v_fog = 1.0;\n"
         "    vec4 p = vs_main();\n";
    // Program clip planes are given in clip space.
    s += ClipDistances(k, "p");
    s += "    gl_Position = zx_toGL(p);\n}\n";
    return s;
}

std::string ProgramPixel(const ProgramKey& k, const std::string& body) {
    std::string s = PixelHeader(k);
    s += "uniform vec4 zx_pc[224];\nuniform vec4 zx_fogColor;\n#define c zx_pc\n";
    // Which stages have a texture, so that a program can read an empty stage as the fixed-function stages do.
    s += "const bool zx_bound[8] = bool[8](";
    for (int i = 0; i < kStages; ++i)
        s += std::string(k.samplerTarget[i] ? "true" : "false") + (i + 1 < kStages ? ", " : ");\n");
    // A program whose stage may hold a cube or a flat texture reads it by the sampler's kind.
    for (int i = 0; i < kStages; ++i)
        if (k.samplerTarget[i] == GL_TEXTURE_CUBE_MAP)
            s += "#define ZX_CUBE_S" + std::to_string(i) + "\n";
    s += body;
    s += "\nvoid main() {\n    vec4 col = ps_main();\n" + AlphaTest(k);
    // The fog factor the vertex stage wrote is blended after the program, as for programs below model 3.0.
    if (k.fog)
        s += "    col.rgb = mix(zx_fogColor.rgb, col.rgb, v_fog);\n";
    s += "    zx_out = col;\n}\n";
    return s;
}

GLuint Compile(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        GlLog("GL: %s shader does not compile: %s\n", type == GL_VERTEX_SHADER ? "vertex" : "pixel", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

struct Registry {
    std::map<std::string, std::string> vertex, pixel;
    uint32_t generation = 0;  // bumped by every registration, so programs of replaced sources are not reused
};
Registry& ProgramRegistry() {
    static Registry registry;
    return registry;
}

std::unique_ptr<LinkedProgram> Link(const ProgramKey& k) {
    std::string vs, ps;
    if (k.vertexProgram.empty()) {
        vs = FixedVertex(k);
    } else {
        const std::string* body = FindProgramSource(k.vertexProgram, false);
        if (!body)
            return nullptr;
        vs = ProgramVertex(k, *body);
    }
    if (k.pixelProgram.empty()) {
        ps = FixedPixel(k, k.specular);
    } else {
        const std::string* body = FindProgramSource(k.pixelProgram, true);
        if (!body)
            return nullptr;
        ps = ProgramPixel(k, *body);
    }
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, ps);
    if (!v || !f) {
        glDeleteShader(v);
        glDeleteShader(f);
        return nullptr;
    }
    auto p = std::make_unique<LinkedProgram>();
    p->program = glCreateProgram();
    glAttachShader(p->program, v);
    glAttachShader(p->program, f);
    glLinkProgram(p->program);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p->program, sizeof log - 1, nullptr, log);
        GlLog("GL: program does not link: %s\n", log);
        glDeleteProgram(p->program);
        return nullptr;
    }
    GLuint id = p->program;
    p->world = glGetUniformLocation(id, "zx_world");
    p->view = glGetUniformLocation(id, "zx_view");
    p->proj = glGetUniformLocation(id, "zx_proj");
    p->texMatrix = glGetUniformLocation(id, "zx_texMatrix");
    p->viewportRect = glGetUniformLocation(id, "zx_viewport");
    p->halfPixel = glGetUniformLocation(id, "zx_halfPixel");
    p->tfactor = glGetUniformLocation(id, "zx_tfactor");
    p->stageConstant = glGetUniformLocation(id, "zx_constant");
    p->fogColor = glGetUniformLocation(id, "zx_fogColor");
    p->fogRange = glGetUniformLocation(id, "zx_fogRange");
    p->alphaRef = glGetUniformLocation(id, "zx_alphaRef");
    p->vsConst = glGetUniformLocation(id, "zx_vc");
    p->psConst = glGetUniformLocation(id, "zx_pc");
    p->clipPlanes = glGetUniformLocation(id, "zx_clipPlanes");
    glUseProgram(id);
    for (int i = 0; i < kStages; ++i) {
        std::string name = "s" + std::to_string(i);
        GLint at = glGetUniformLocation(id, name.c_str());
        if (at >= 0)
            glUniform1i(at, i);
    }
    return p;
}

}  // namespace

void GlLog(const char* format, ...) {
    char text[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteLogLine(text);
}

std::string ProgramKey::Text() const {
    std::string s;
    s.reserve(512);
    char one[96];
    snprintf(one, sizeof one, "%d%d%d%d%d%u,%u|", positionT, hasNormal, fog, specular, alphaTest, alphaFunc, clipMask);
    s += one;
    for (int i = 0; i < kStages; ++i) {
        snprintf(one, sizeof one, "%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u;", texCoordSize[i], colorOp[i],
                 colorArg[i][0], colorArg[i][1], colorArg[i][2], alphaOp[i], alphaArg[i][0], alphaArg[i][1],
                 alphaArg[i][2], resultArg[i], texCoordIndex[i], texTransform[i], samplerTarget[i]);
        s += one;
    }
    s += vertexProgram + "|" + pixelProgram;
    return s;
}

const LinkedProgram* GetProgram(ProgramCache& cache, const ProgramKey& key) {
    std::string text = key.Text();
    if (!key.vertexProgram.empty() || !key.pixelProgram.empty())
        text += "#" + std::to_string(ProgramRegistry().generation);
    auto it = cache.linked.find(text);
    if (it != cache.linked.end())
        return it->second.get();
    // A new program is a resource creation: its errors are read as it is made, under the draw's name.
    DeviceCall call(CurrentCallName(), true);
    auto made = Link(key);
    const LinkedProgram* p = made.get();
    cache.linked.emplace(std::move(text), std::move(made));
    return p;
}

ProgramCache::~ProgramCache() {
    for (auto& [text, p] : linked)
        if (p)
            glDeleteProgram(p->program);
}

const std::string* FindProgramSource(const std::string& name, bool pixel) {
    auto& table = pixel ? ProgramRegistry().pixel : ProgramRegistry().vertex;
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

void RegisterProgram(const char* name, bool pixel, const char* source) {
    if (!name || !source)
        return;
    (pixel ? ProgramRegistry().pixel : ProgramRegistry().vertex)[name] = source;
    ++ProgramRegistry().generation;
}

uint32_t ProgramGeneration() {
    return ProgramRegistry().generation;
}

bool HasProgram(const char* name, bool pixel) {
    return name && FindProgramSource(name, pixel) != nullptr;
}

}  // namespace gfx::gl
