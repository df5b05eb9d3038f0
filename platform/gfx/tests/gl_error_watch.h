// Every OpenGL test watches the driver: debug output on and each GL error a failure of the test that caused it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gfx/gl/gl_backend.h"

namespace gltest {

inline void FailOnGLError(const gfx::gl::GLError& e) {
    ADD_FAILURE() << "OpenGL error during " << e.call << " [" << e.objects << "]: " << e.text << " (source 0x"
                  << std::hex << e.source << ", id " << std::dec << e.id << ")";
}

// Called by each OpenGL test fixture before it makes its device: asks for a debug context and fails on GL errors.
inline void WatchGLErrors() {
    setenv("ZX_GL_DEBUG", "1", 1);
    gfx::gl::SetErrorReport(FailOnGLError);
}

}  // namespace gltest
