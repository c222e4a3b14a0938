#include "os/os.h"

// The compiler's own check asks the processor (CPUID) and the system
// (XGETBV: whether it saves the AVX registers), the same on every system
// the tool is built for.
bool processor_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
