#pragma once
// O3AVK_VECTOR_CLONES marks a hot loop to be built for several instruction sets, the best one
// present chosen at run time. Every variant does the same IEEE operations in the same order
// (the build allows no contraction into fused multiply-adds), so all give the same bits.
// Sanitizer builds keep the one portable variant: the run-time choice among the variants
// happens before the sanitizers' own start-up, which AddressSanitizer and ThreadSanitizer do
// not survive.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define O3AVK_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define O3AVK_VECTOR_CLONES
#endif
