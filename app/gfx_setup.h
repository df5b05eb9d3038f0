// Choosing the graphics backend of the device stand-in and wiring it to the main window.
#pragma once

// Selects the graphics backend before the renderer's context is made: "gl" unless the ZENTRIX_GFX environment
// variable names another backend of the table ("record" draws nothing and records every call). An unknown name is
// logged and "gl" is used. With "gl" the main window is made to carry an OpenGL context, the backend finds the SDL
// window behind the renderer's window word and its diagnostics (each kind of GL error once) go to the log at level
// 1. ZX_GL_DEBUG=1 in the environment gives a debug context that reports GL errors as they happen. Call before
// CreateMainWindow; main thread only. Returns the name of the backend in force.
const char* SetUpGraphicsBackend();
