// The C library's heaps under a limited address space: one for every
// thread, where a heap per allocating thread would each reserve 64 MB of the
// limit; untouched without a limit.
#include "platform/AllocatorHeaps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The heaps the C library has made so far, as malloc_info lists them.
int heaps()
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *stream = ::open_memstream(&text, &size);
    if (!stream)
        return -1;
    ::malloc_info(0, stream);
    std::fclose(stream);
    int count = 0;
    for (const char *at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++count;
    std::free(text);
    return count;
}

// Eight threads allocating at once, as the program's work threads do.
void allocateOnEightThreadsAtOnce()
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&ready] {
            ++ready;
            while (ready.load() < 8) {
            }
            for (int i = 0; i < 20000; ++i) {
                void *block = std::malloc(64 + std::size_t(i % 256));
                std::free(block);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
}

// In a child of its own: the limit, the call, then the threads.
[[noreturn]] void allocateUnder(rlim_t limit)
{
    const rlimit asked{limit, limit};
    if (::setrlimit(RLIMIT_AS, &asked) != 0) {
        std::fprintf(stderr, "the limit could not be set\n");
        ::_exit(3);
    }
    const bool shared = shareOneHeapWhenAddressSpaceLimited();
    allocateOnEightThreadsAtOnce();
    std::fprintf(stderr, "limited %d, shared %d, heaps %s\n", int(addressSpaceLimited()), int(shared),
                 heaps() == 1 ? "one" : "several");
    ::_exit(0);
}

// The address sanitizer allocates in place of the C library, from a
// shadow reserved beyond any limit a test could set.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif
#else
constexpr bool underSanitizer = false;
#endif

} // namespace

TEST(AllocatorHeaps, OneHeapForEveryThreadOnlyUnderALimitedAddressSpace)
{
    if (underSanitizer)
        GTEST_SKIP() << "the address sanitizer's allocator takes the place of the C library's heaps";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // 4 GB: room for the test, and still a limit.
    EXPECT_EXIT(allocateUnder(rlim_t(4) << 30), ::testing::ExitedWithCode(0), "limited 1, shared 1, heaps one");
    EXPECT_EXIT(allocateUnder(RLIM_INFINITY), ::testing::ExitedWithCode(0), "limited 0, shared 0");
}
