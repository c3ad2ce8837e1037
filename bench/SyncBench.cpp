// Cost of the common library's synchronisation objects: an uncontended scoped
// lock, and a set/wait round trip between two threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "common/XSync.h"

using namespace KIV7_AVX;

static void BM_StLockUncontended(benchmark::State& state) {
    XSyncMutex mutex;
    for (auto _ : state) {
        StLock lock(mutex, kWaitForever);
        benchmark::DoNotOptimize(lock.IsLocked());
    }
}
BENCHMARK(BM_StLockUncontended);

// Ping-pong with two auto-reset events: one iteration is one full round trip.
static void BM_EventPingPong(benchmark::State& state) {
    XSyncEvent ping, pong;
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        while (true) {
            if (!ping.WaitForEvent(kWaitForever)) continue;
            if (stop.load()) break;
            pong.SetEvent();
        }
    });
    for (auto _ : state) {
        ping.SetEvent();
        pong.WaitForEvent(kWaitForever);
    }
    stop = true;
    ping.SetEvent();
    partner.join();
}
BENCHMARK(BM_EventPingPong)->UseRealTime();
