// What the OpenGL backend's device and its program generator share: the GL headers, the state the generated
// programs are keyed by and the program cache.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace gfx::gl {

constexpr int kStages = 8;
constexpr int kVertexConsts = 256;
constexpr int kPixelConsts = 224;
// Fixed attribute locations of every program.
enum AttribLocation : GLuint { kAttrPosition = 0, kAttrNormal = 1, kAttrColor0 = 2, kAttrColor1 = 3, kAttrTex0 = 4 };

// Everything the generated programs depend on; two draws with equal keys share one linked program.
struct ProgramKey {
    bool positionT = false;  // pre-transformed vertices
    bool hasNormal = false;
    uint8_t texCoordSize[kStages] = {};  // components of each coordinate set the declaration gives (0: absent)
    uint32_t colorOp[kStages] = {}, colorArg[kStages][3] = {}, alphaOp[kStages] = {}, alphaArg[kStages][3] = {};
    uint32_t resultArg[kStages] = {};
    uint32_t texCoordIndex[kStages] = {};
    uint32_t texTransform[kStages] = {};
    GLenum samplerTarget[kStages] = {};  // 0 when nothing is bound
    bool fog = false;
    bool specular = false;
    uint8_t clipMask = 0;  // user clip planes in use  // specular colour added after the stages
    bool alphaTest = false;
    uint32_t alphaFunc = 8;
    std::string vertexProgram;  // named programs; empty for the fixed-function path
    std::string pixelProgram;

    std::string Text() const;
    bool operator==(const ProgramKey&) const = default;
};

// A linked program and the uniform locations the device feeds.
struct LinkedProgram {
    GLuint program = 0;
    GLint world = -1, view = -1, proj = -1, texMatrix = -1;
    GLint viewportRect = -1, halfPixel = -1;
    GLint tfactor = -1, stageConstant = -1, fogColor = -1, fogRange = -1, alphaRef = -1;
    GLint vsConst = -1, psConst = -1, clipPlanes = -1;
};

// The programs linked in one GL context (programs are not shared between contexts). Deleting it deletes them; the
// context must be current.
struct ProgramCache {
    std::unordered_map<std::string, std::unique_ptr<LinkedProgram>> linked;  // null entries: keys that failed
    ~ProgramCache();
};

// Builds (once per key and registered source) and returns the program; null with a log line when it fails to
// compile or link.
const LinkedProgram* GetProgram(ProgramCache& cache, const ProgramKey& key);
// A diagnostic line on the debug channel (printf-style; this library sits below the client's log).
void GlLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Changes whenever a named program is registered.
uint32_t ProgramGeneration();

// The GLSL of a registered program, or null.
const std::string* FindProgramSource(const std::string& name, bool pixel);

}  // namespace gfx::gl
