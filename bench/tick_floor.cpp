// The least CPU a 10 ms tick costs on this machine, whatever runs on it: `tick_floor SECONDS`
// sleeps to a deadline every 10 ms for that long, first on one thread alone, then with a second
// thread that each tick wakes (as TICK wakes the encoder task, which then waits for the next
// tick). Prints one line per way: "alone|handoff CPU_SECONDS" (user + system of that part).
#include <pthread.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

sem_t g_tick;
std::atomic<bool> g_stop{false};

void* Woken(void*) {
    while (!g_stop.load()) sem_wait(&g_tick);
    return nullptr;
}

// Ticks for `seconds`; with `handoff` each tick also wakes the second thread.
double Run(int seconds, bool handoff) {
    pthread_t woken{};
    if (handoff) {
        g_stop = false;
        pthread_create(&woken, nullptr, Woken, nullptr);
    }
    const double before = CpuSeconds();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (int tick = 0; tick < seconds * 100; ++tick) {
        deadline.tv_nsec += 10 * 1000 * 1000;
        if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
            deadline.tv_nsec -= 1000 * 1000 * 1000;
            ++deadline.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
        if (handoff) sem_post(&g_tick);
    }
    const double used = CpuSeconds() - before;
    if (handoff) {
        g_stop = true;
        sem_post(&g_tick);
        pthread_join(woken, nullptr);
    }
    return used;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: tick_floor SECONDS\n");
        return 2;
    }
    sem_init(&g_tick, 0, 0);
    std::printf("alone %.3f\n", Run(seconds, false));
    std::printf("handoff %.3f\n", Run(seconds, true));
    return 0;
}
