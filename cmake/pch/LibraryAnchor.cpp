// The anchor of a precompiled header shared by libraries (cmake/PrecompiledHeaders.cmake):
// the header is all it builds.
