// One heap for every thread, through glibc's M_ARENA_MAX.
#include "platform/AllocatorHeaps.h"

#include <malloc.h>
#include <sys/resource.h>

bool addressSpaceLimited()
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

bool shareOneHeapWhenAddressSpaceLimited()
{
    return addressSpaceLimited() && ::mallopt(M_ARENA_MAX, 1) == 1;
}
