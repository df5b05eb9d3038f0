// Choosing the graphics backend of the device stand-in and wiring it to the main window.
#pragma once

// Selects the graphics backend before the renderer's context is made: "gl" unless the ZENTRIX_GFX environment
// variable names another backend of the table ("record" draws nothing and records every call). An unknown name is
// logged and "gl" is used. With "gl" the main window is made to carry an OpenGL context and the backend finds the
// SDL window behind the renderer's window word. Call before CreateMainWindow; main thread only. Returns the name of
// the backend in force.
const char* SetUpGraphicsBackend();
