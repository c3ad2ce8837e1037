// Under AddressSanitizer: tests that ask for impossible amounts of memory
// (and expect the allocation to fail) get a null pointer or std::bad_alloc
// from the allocator, as without the sanitizer, instead of a report.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

// Under LeakSanitizer: Mesa's software rasterizer keeps allocations (its
// feedback-mode stage, the objects of a context that lives until the process
// ends) that it never frees; they are the driver's, not ours.
// glibc keeps the text of a failed dl* call (an optional entry point a shader
// module lacks, a driver probe) in a per-thread buffer that it frees when the
// thread ends; a leak check that runs while a worker thread is ending can
// miss the thread's pointer to it and report it now and then. It is never
// ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\n"
           "leak:_dlerror_run\n";
}
