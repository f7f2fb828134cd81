// Room for threads on Linux: POSIX threads of the system's default size,
// as QThread starts them.
#include "platform/ThreadRoom.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <vector>

#include <pthread.h>

namespace {

// Where the threads of a try wait until it is over.
struct Gate
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t opened = PTHREAD_COND_INITIALIZER;
    bool open = false;
};

void *waitAtGate(void *argument)
{
    Gate *gate = static_cast<Gate *>(argument);
    pthread_mutex_lock(&gate->mutex);
    while (!gate->open)
        pthread_cond_wait(&gate->opened, &gate->mutex);
    pthread_mutex_unlock(&gate->mutex);
    return nullptr;
}

} // namespace

ThreadRoom threadRoom(int wanted)
{
    ThreadRoom room;
    Gate gate;
    std::vector<pthread_t> threads;
    threads.reserve(std::size_t(std::max(0, wanted)));
    for (int i = 0; i < wanted; ++i) {
        pthread_t thread;
        const int error = pthread_create(&thread, nullptr, &waitAtGate, &gate);
        if (error != 0) {
            room.error = error;
            break;
        }
        threads.push_back(thread);
    }
    room.started = int(threads.size());
    pthread_mutex_lock(&gate.mutex);
    gate.open = true;
    pthread_cond_broadcast(&gate.opened);
    pthread_mutex_unlock(&gate.mutex);
    for (const pthread_t thread : threads)
        pthread_join(thread, nullptr);
    return room;
}

int threadsNeededForAWindow(int idealThreadCount)
{
    return 16 + 2 * std::max(1, idealThreadCount);
}

QString threadShortage(const ThreadRoom &room, int needed)
{
    if (room.started >= needed)
        return QString();
    return QCoreApplication::translate("ThreadRoom",
                                       "too few threads can be started: %1 of the %2 a window needs ran (%3); the "
                                       "limit of processes (ulimit -u) or of memory (ulimit -v) may be too low")
        .arg(QString::number(room.started), QString::number(needed),
             QString::fromLocal8Bit(std::strerror(room.error)));
}
