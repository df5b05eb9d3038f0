// The built-in shader programs the OpenGL backend carries in GLSL. The factory registers them when it starts; a
// program that is not among them is simply missing (its device object cannot be created, so its types draw nothing).
#pragma once

namespace gfx::gl {

// Registers every built-in program with RegisterProgram (again replaces the sources). Main thread only.
void RegisterBuiltinPrograms();
// The number of built-in programs and, by index in name order, each one's name and kind (null past the end).
int BuiltinProgramCount();
const char* BuiltinProgramName(int index, bool* pixel);

}  // namespace gfx::gl
