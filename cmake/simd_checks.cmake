# Checks of what the target's compiler can build for the CPU-specific codec
# paths. They compile for the target, so a cross build asks its own
# compiler, whatever the build host is.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

# Sets result to true when the compiler takes -mavx2 -mpopcnt, then defines
# __AVX2__ and __POPCNT__ and has the intrinsics codec/x86/path.cpp uses, and
# when, without those flags, it has the CPU checks that codec/dispatch.cpp
# makes before it runs that path (x86 GCC and Clang).
function(adpcm_check_avx2 result)
    cmake_push_check_state(RESET)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
        int main() {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        }]] adpcm_has_cpu_checks)
    set(CMAKE_REQUIRED_FLAGS "-mavx2 -mpopcnt")
    check_cxx_source_compiles([[
        #if !defined(__AVX2__) || !defined(__POPCNT__)
        #error "no AVX2 and POPCNT"
        #endif
        #include <immintrin.h>
        int main() {
            const __m256i a = _mm256_set1_epi32(3);
            const __m256i m = _mm256_cmpgt_epi32(a, _mm256_setzero_si256());
            return _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m))));
        }]] adpcm_has_avx2_flags)
    cmake_pop_check_state()
    if(adpcm_has_cpu_checks AND adpcm_has_avx2_flags)
        set(${result} TRUE PARENT_SCOPE)
        message(STATUS "AVX2 codec path: built")
    else()
        set(${result} FALSE PARENT_SCOPE)
        message(STATUS "AVX2 codec path: not built (the compiler has no AVX2 for this target)")
    endif()
endfunction()
