#pragma once
// Four floats the compiler keeps in one vector register wherever the target has them: the
// inner loops that sum or weigh samples work four (or eight) at a time with it.

typedef float Float4 __attribute__((vector_size(16)));
