// A program that takes every thread its user may still have: it starts
// threads until the system refuses one (a user's limit of processes,
// RLIMIT_NPROC, counts the threads of all the user's processes), says on
// standard output how many it holds ("holding 37 threads"), and keeps them
// until its standard input ends. A test runs it as the user of a program
// under test, to use up that user's limit after the program has started.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace {

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t released = PTHREAD_COND_INITIALIZER;
bool done = false;

void *hold(void *)
{
    pthread_mutex_lock(&mutex);
    while (!done)
        pthread_cond_wait(&released, &mutex);
    pthread_mutex_unlock(&mutex);
    return nullptr;
}

} // namespace

int main()
{
    // Small stacks: the limit, not the address space, is what runs out.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    int held = 0;
    int error = 0;
    // A bound far above any limit a test sets.
    while (held < 100000) {
        pthread_t thread;
        error = pthread_create(&thread, &attributes, &hold, nullptr);
        if (error != 0)
            break;
        pthread_detach(thread);
        ++held;
    }
    std::printf("holding %d threads (%s)\n", held, error ? std::strerror(error) : "no refusal");
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    pthread_mutex_lock(&mutex);
    done = true;
    pthread_cond_broadcast(&released);
    pthread_mutex_unlock(&mutex);
    return 0;
}
