// The window tests run SDL over a real X server: the system libraries it
// loads (D-Bus, the X client libraries, the OpenGL renderer's) keep some
// allocations until the process ends. Those are not the program's; the leak checker leaves them.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libXcursor.so\n"
           "leak:libXi.so\n"
           "leak:libXrandr.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n";
}
