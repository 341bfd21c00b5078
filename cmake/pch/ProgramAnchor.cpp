// The anchor of a precompiled header shared by test programs (cmake/PrecompiledHeaders.cmake):
// the header is all it builds.
int main()
{
    return 0;
}
