# Sanitizer builds. TARNKEL_SANITIZE_ADDRESS instruments everything with
# AddressSanitizer (and its LeakSanitizer) plus UndefinedBehaviorSanitizer;
# TARNKEL_SANITIZE_THREAD with ThreadSanitizer. Both stop at the first report,
# so a finding fails the test that ran into it. TARNKEL_BUILD_FUZZERS adds
# libFuzzer's coverage instrumentation to the ASan+UBSan build.
#
# Set here for the rest of the build:
#   TARNKEL_SANITIZER_FLAGS      compile and link flags (for scripts that build C code too)
#   TARNKEL_SANITIZER_RUNTIME    the sanitizer's shared runtime, where a preload
#                                library must come after it (empty when linked statically)
#   TARNKEL_TEST_ENVIRONMENT     environment entries every test program runs with
option(TARNKEL_SANITIZE_ADDRESS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARNKEL_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
option(TARNKEL_BUILD_FUZZERS "Build the libFuzzer targets of fuzz/ (clang; implies ASan+UBSan)" OFF)
if(TARNKEL_BUILD_FUZZERS)
  set(TARNKEL_SANITIZE_ADDRESS ON)
endif()
if(TARNKEL_SANITIZE_ADDRESS AND TARNKEL_SANITIZE_THREAD)
  message(FATAL_ERROR "TARNKEL_SANITIZE_ADDRESS and TARNKEL_SANITIZE_THREAD exclude each other")
endif()

set(TARNKEL_SANITIZER_FLAGS "")
set(TARNKEL_SANITIZER_RUNTIME "")
set(TARNKEL_TEST_ENVIRONMENT "")
set(sanitizer_dir ${PROJECT_SOURCE_DIR}/tests/sanitizers)
set(runtime "")

if(TARNKEL_SANITIZE_ADDRESS)
  set(TARNKEL_SANITIZER_FLAGS
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(runtime asan)
  # Qt's offscreen platform plugin keeps a few allocations until exit
  # (lsan.supp says which); everything else must be freed. The suppression
  # matches only with full allocation stacks.
  list(APPEND TARNKEL_TEST_ENVIRONMENT
       "ASAN_OPTIONS=fast_unwind_on_malloc=0"
       "LSAN_OPTIONS=suppressions=${sanitizer_dir}/lsan.supp:print_suppressions=0"
       "UBSAN_OPTIONS=print_stacktrace=1")
elseif(TARNKEL_SANITIZE_THREAD)
  set(TARNKEL_SANITIZER_FLAGS -fsanitize=thread)
  set(runtime tsan)
endif()

if(TARNKEL_SANITIZER_FLAGS)
  add_compile_options(${TARNKEL_SANITIZER_FLAGS} -g)
  if(TARNKEL_SANITIZE_THREAD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Boost and libstdc++ headers warn about fences TSan cannot see.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(${TARNKEL_SANITIZER_FLAGS})
  if(TARNKEL_BUILD_FUZZERS)
    # Coverage feedback from all code; only the fuzz targets link libFuzzer.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  # GCC links the runtime as a shared library that has to be loaded before
  # anything else; clang links it into each program.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.so
                    OUTPUT_VARIABLE TARNKEL_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
