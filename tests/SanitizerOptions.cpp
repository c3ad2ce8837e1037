// Under AddressSanitizer: tests that ask for impossible amounts of memory
// (and expect the allocation to fail) get a null pointer or std::bad_alloc
// from the allocator, as without the sanitizer, instead of a report.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
