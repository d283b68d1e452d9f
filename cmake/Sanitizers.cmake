# Sanitizer builds. ORVANTA_SANITIZE=address builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, both fatal; ORVANTA_SANITIZE=thread with ThreadSanitizer.
# Whatever runs a program of this build (ctest, the build-time tools) gets the options and the
# suppression files of cmake/sanitizers through ORVANTA_SANITIZER_ENV, so a report fails it.

set(ORVANTA_SANITIZE "" CACHE STRING "Build with a sanitizer: address (ASan and UBSan) or thread")
set_property(CACHE ORVANTA_SANITIZE PROPERTY STRINGS "" address thread)

set(_supp ${CMAKE_SOURCE_DIR}/cmake/sanitizers)
set(ORVANTA_SANITIZER_ENV "")
set(ORVANTA_TSAN_DISPLAY_ENV "")
set(_test_env "")
# The ThreadSanitizer build compiles at -O1, the level its makers advise: -O3 doubles the time an
# instrumented file takes to build, and at -O0 every spilled local is a checked access. The
# address build compiles at -O0: with UndefinedBehaviorSanitizer -O1 takes nearly twice as long to
# build, and the code it checks there waits on events and parses messages. The hashing libraries
# keep -O3 (orvanta_sanitized_hashing): the mining tests spend their time in them.
if(ORVANTA_SANITIZE STREQUAL "address" AND CMAKE_BUILD_TYPE STREQUAL "Release")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-O0>")
elseif(ORVANTA_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Release")
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-O1>")
endif()
function(orvanta_sanitized_hashing)
    if(ORVANTA_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Release")
        foreach(target IN LISTS ARGN)
            target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-O3>")
        endforeach()
    endif()
endfunction()
# The Keccak permutation works on the 25 words of a state its caller hands it and on nothing
# else; the caller's own reads and writes of the state stay checked. Instrumented, it took two
# thirds of every Ethash test (a light cache is millions of permutations; TestEthashClient under
# AddressSanitizer 41 s against 12 s).
function(orvanta_unsanitized_permutation)
    if(ORVANTA_SANITIZE)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=all")
    endif()
endfunction()
# How many times longer the tests' waits for events may take (OrvantaTest::waitLimit).
set(ORVANTA_TEST_WAIT_SCALE 1)
if(ORVANTA_SANITIZE STREQUAL "address")
    set(ORVANTA_TEST_WAIT_SCALE 4)
    set(_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
    # Line tables are enough for readable reports and keep the objects small.
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_flags};-fno-omit-frame-pointer;-g1>")
    add_link_options(${_flags})
    # Allocation stacks by the fast unwinder, which may stop at a frame of a library built without
    # frame pointers (Qt): the full one made every test three to five times slower, and each
    # suppression names the library whose own code allocates, the first frame either way.
    set(ORVANTA_SANITIZER_ENV
        "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1"
        "LSAN_OPTIONS=suppressions=${_supp}/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${_supp}/ubsan.supp"
        # On a display Qt loads its OpenGL integration, whose driver keeps memory and is unloaded
        # before the exit check, so no suppression can name it; the client draws no OpenGL.
        "QT_XCB_GL_INTEGRATION=none")
elseif(ORVANTA_SANITIZE STREQUAL "thread")
    # Made before the flags below: a preloaded library must not bring the sanitizer's run time
    # into the shells and tools ctest also starts.
    add_library(orvanta_tsan_qt_locks SHARED ${_supp}/TsanQtLocks.cpp)
    target_link_libraries(orvanta_tsan_qt_locks PRIVATE ${CMAKE_DL_LIBS})
    # Its functions stand in for Qt's member functions, so a pointer to one of those members (a
    # connection to &QObject::deleteLater) takes their address: an odd one reads as a virtual
    # function's, and the call jumps through the receiver's table of virtual functions.
    target_compile_options(orvanta_tsan_qt_locks PRIVATE -falign-functions=16)
    set_target_properties(orvanta_tsan_qt_locks PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sanitizers OUTPUT_NAME TsanQtLocks)
    set(_preload ${CMAKE_BINARY_DIR}/sanitizers/libTsanQtLocks.so)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=thread;-fno-omit-frame-pointer;-g1>")
    add_link_options(-fsanitize=thread)
    set(ORVANTA_TEST_WAIT_SCALE 8)
    # Every module is checked, so is our code run inside an intercepted call (the bodies of
    # std::async and std::packaged_task run inside pthread_once: every miner worker). Qt and the
    # other uninstrumented libraries order their threads with atomics and futexes the sanitizer
    # cannot see: the preloaded library marks Qt's locks, and tsan.supp has the sanitizer ignore
    # the calls those libraries make into it (their frees and copies), by library. Not
    # ignore_noninstrumented_modules: this runtime takes every module to be uninstrumented then,
    # so nothing inside an intercepted call would be checked.
    set(_tsan_options "suppressions=${_supp}/tsan.supp:print_suppressions=0:second_deadlock_stack=1")
    set(ORVANTA_SANITIZER_ENV "TSAN_OPTIONS=${_tsan_options}")
    # Under a display: libxcb destroys its connection lock while the sanitizer still counts it as
    # held by Qt's reader thread, whose calls it ignores. Only the programs under a display.
    set(ORVANTA_TSAN_DISPLAY_ENV "TSAN_OPTIONS=${_tsan_options}:report_destroy_locked=0")
    set(_test_env "LD_PRELOAD=${_preload}")
elseif(ORVANTA_SANITIZE)
    message(FATAL_ERROR "ORVANTA_SANITIZE is \"address\" or \"thread\", not \"${ORVANTA_SANITIZE}\"")
endif()

# Every test sees the options: ctest reads this file before it starts any test.
if(ORVANTA_SANITIZER_ENV)
    set(_env_file ${CMAKE_BINARY_DIR}/SanitizerEnvironment.cmake)
    set(_lines "")
    foreach(_entry IN LISTS ORVANTA_SANITIZER_ENV _test_env)
        string(REGEX MATCH "^[^=]+" _name "${_entry}")
        string(LENGTH "${_name}=" _skip)
        string(SUBSTRING "${_entry}" ${_skip} -1 _value)
        string(APPEND _lines "set(ENV{${_name}} \"${_value}\")\n")
    endforeach()
    file(WRITE ${_env_file} "${_lines}")
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${_env_file})
endif()
