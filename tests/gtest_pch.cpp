// Compiles GoogleTest's header once per build, for every test program to reuse (see CMakeLists.txt).
