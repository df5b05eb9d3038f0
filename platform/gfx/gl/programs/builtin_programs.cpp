// The built-in shader programs written in GLSL (the *.glsl files beside this one, embedded by programs.cmake) and
// their registration with the OpenGL backend.
#include "platform/gfx/gl/programs/builtin_programs.h"

#include "platform/gfx/gl/gl_backend.h"

namespace gfx::gl {
namespace {

struct BuiltinProgram {
    const char* name;
    bool pixel;
    const char* source;
};

const BuiltinProgram kBuiltinPrograms[] = {
#include "platform/gfx/gl/programs/builtin_programs.inc"
};

}  // namespace

void RegisterBuiltinPrograms() {
    for (const BuiltinProgram& program : kBuiltinPrograms)
        RegisterProgram(program.name, program.pixel, program.source);
}

int BuiltinProgramCount() {
    return int(sizeof(kBuiltinPrograms) / sizeof(kBuiltinPrograms[0]));
}

const char* BuiltinProgramName(int index, bool* pixel) {
    if (index < 0 || index >= BuiltinProgramCount())
        return nullptr;
    if (pixel)
        *pixel = kBuiltinPrograms[index].pixel;
    return kBuiltinPrograms[index].name;
}

}  // namespace gfx::gl
