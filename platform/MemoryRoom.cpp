// Room in the address space, looked at with a mapping made and undone.
#include "platform/MemoryRoom.h"

#include <sys/mman.h>
#include <sys/resource.h>

bool addressSpaceHasRoom(std::size_t bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    // No access and no backing: only the address space is counted.
    void *probe = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    ::munmap(probe, bytes);
    return true;
}

std::size_t threadStartRoom()
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    // The system's default for a thread's stack when the limit gives none.
    std::size_t stack = 8 * mebibyte;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        stack = std::size_t(limit.rlim_cur);
    return stack + 32 * mebibyte;
}
