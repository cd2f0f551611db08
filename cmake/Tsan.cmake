# ThreadSanitizer build (QUERBIT_TSAN).
#
# Every target is compiled with -fsanitize=thread, and QUERBIT_TSAN=1 is
# defined so that platform/core/ThreadHandOff.h turns its hand-off marks into
# real release/acquire annotations: TSan cannot see the ordering that Qt's
# queued and blocking-queued calls give between threads, because Qt's own
# libraries are not instrumented.
#
# scripts/tsan-run.sh builds and runs the threaded layers' tests so and sets
# the run-time options (TSAN_OPTIONS); scripts/tsan.supp names only Qt's own
# internals, never code of this project.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1)
add_compile_definitions(QUERBIT_TSAN=1)
add_link_options(-fsanitize=thread)
