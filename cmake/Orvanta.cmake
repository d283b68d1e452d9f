# Project-wide flags, dependencies and helper functions.

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>")
# Our own code builds without a warning; the test script makes them errors so that a new one fails
# CI. Outside headers come in through imported targets, as system headers, and do not count.
option(ORVANTA_WARNINGS_AS_ERRORS "Fail the build on a compiler warning" OFF)
if(ORVANTA_WARNINGS_AS_ERRORS)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
endif()
# Device code is not instrumented, so a sanitizer build compiles it with the plain build's very
# command and takes its objects from the compiler cache: a minute and a half of processor time in
# each of .ci/run's sanitizer builds.
if(ORVANTA_WARNINGS_AS_ERRORS OR ORVANTA_SANITIZE)
    add_compile_options("$<$<COMPILE_LANGUAGE:CUDA>:-Werror=all-warnings;-Xcompiler=-Werror>")
endif()

include(cmake/Sanitizers.cmake)

# lld links the ~150 test programs several times faster than the default linker (a link of a
# widget test: 0.1 s of processor time instead of 1 s); without it the default one links.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVANTA_HAVE_LLD)
if(ORVANTA_HAVE_LLD)
    add_link_options("$<$<LINK_LANGUAGE:C,CXX>:-fuse-ld=lld>")
endif()

set(ORVANTA_REFERENCE_DIR "${CMAKE_SOURCE_DIR}/../shared/reference" CACHE PATH
    "Folder with the published known-answer vectors (vectors/) used by the tests")
get_filename_component(ORVANTA_REFERENCE_DIR "${ORVANTA_REFERENCE_DIR}" ABSOLUTE)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system thread filesystem)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
# Debian's compiled spdlog is not instrumented: the thread build compiles spdlog from its headers
# into our code instead, so the sanitizer sees the async logger's thread and its hand-offs.
add_library(orvanta_spdlog INTERFACE)
if(ORVANTA_SANITIZE STREQUAL "thread")
    target_link_libraries(orvanta_spdlog INTERFACE spdlog::spdlog_header_only)
else()
    target_link_libraries(orvanta_spdlog INTERFACE spdlog::spdlog)
endif()
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CPUID REQUIRED IMPORTED_TARGET libcpuid)
pkg_check_modules(XCRYPT REQUIRED IMPORTED_TARGET libxcrypt)
find_package(OpenCL)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network WebSockets Gui Widgets Test)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# CUDA is optional: where the toolkit exists its parts are built and linked statically.
include(CheckLanguage)
if(NOT DEFINED CMAKE_CUDA_COMPILER AND EXISTS /usr/local/cuda/bin/nvcc)
    set(CMAKE_CUDA_COMPILER /usr/local/cuda/bin/nvcc)
endif()
option(ORVANTA_WITH_CUDA "Build the CUDA back end when a toolkit is found" ON)
# Device code is built as machine code for each listed compute capability (75 and later, what the
# toolkit still targets); the last one also carries PTX so that newer devices can compile it.
# Test builds may list a single one to bound the build time.
set(ORVANTA_CUDA_ARCHITECTURES "75;80;86;89;90;100;120" CACHE STRING
    "Compute capabilities the CUDA device code is built for")
set(ORVANTA_HAVE_CUDA OFF)
if(ORVANTA_WITH_CUDA)
    check_language(CUDA)
    if(CMAKE_CUDA_COMPILER)
        set(ORVANTA_HAVE_CUDA ON)
        set(_archs "")
        foreach(_arch IN LISTS ORVANTA_CUDA_ARCHITECTURES)
            list(APPEND _archs ${_arch}-real)
        endforeach()
        set(_given ${ORVANTA_CUDA_ARCHITECTURES})
        list(POP_BACK _given _last)
        list(POP_BACK _archs)
        list(APPEND _archs ${_last})
        set(CMAKE_CUDA_ARCHITECTURES ${_archs})
        set(CMAKE_CUDA_STANDARD 17)
        set(CMAKE_CUDA_STANDARD_REQUIRED ON)
        enable_language(CUDA)
    endif()
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
# Forms are written in code, each in a <Widget>Form file; there are no Designer files to compile.
set(CMAKE_AUTOUIC OFF)

# Instruction-set-specific sources are recognised by their suffix and get only their own flags;
# the program picks among them at run time, so nothing is built with -march=native.
function(orvanta_isa_flags)
    foreach(src IN LISTS ARGN)
        get_filename_component(name ${src} NAME_WE)
        if(name MATCHES "_aesni$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-maes;-msse4.1")
        elseif(name MATCHES "_sse41$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1")
        elseif(name MATCHES "_avx2$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-maes;-msse4.1")
        elseif(name MATCHES "_avx512$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512vl;-mavx2")
        elseif(name MATCHES "_bmi2$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mbmi;-mbmi2")
        elseif(name MATCHES "_avx$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx;-msse4.1")
        endif()
    endforeach()
endfunction()

# Test programs and their fakes are compiled at -O0: their code waits on events and checks
# results, and the code they drive (hashing most of all) is built at the build's own level.
# Optimising them cost a fifth to a third of each test file's build (-O3 half of it), and
# instrumented code at -O1 nearly twice the time at -O0 (AddressSanitizer with
# UndefinedBehaviorSanitizer most of all); every access is checked at either level. Device code
# and benchmarks are not test code.
# UndefinedBehaviorSanitizer checks the code under test, not the tests' own: in test code it took
# a third of the address build's time, and AddressSanitizer still checks every access there.
function(orvanta_test_code target)
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
        if(ORVANTA_SANITIZE STREQUAL "address")
            target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-O0;-fno-sanitize=undefined>")
        else()
            target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-O0>")
        endif()
    endif()
endfunction()

# The ThreadSanitizer run of .ci/run takes every test whose code runs on more than one thread: a
# thread it starts, or one started by the code under test (a pool client's network thread, a
# miner's workers and what they share: the memory account, dataset holders and hash caches, the
# resolver and the hardware report, the application's logger, quit, start-up, parser, sign-in and
# pool-configuration threads). Such a test carries the ctest label `threads`: given where it is
# declared (LABELS threads), or by its program's name in this list for the suites declared by
# pattern. The run builds the target orvanta_thread_tests (every program of a `threads` test) and
# runs `ctest -L threads`.
set(ORVANTA_THREAD_TESTS
    # engine
    TestCommonClient TestCryptoNightClient TestEquihashClient TestEthashClient TestNameResolver
    TestHardwareInfoSender TestMinerLifecycle TestMemoryRoom TestEthashCache TestEthash
    TestEthashMiner TestCryptoNightMiner TestCryptoNightMinerCuda TestEquihashMiner TestRandomXMiner
    TestRandomXHolders TestEthashVectors TestCudaLibraryLoader TestCryptonightR TestCryptonightRCuda
    TestEthashGraphicsMiner TestEquihashGraphicsMiner TestRandomXOpenCLMining TestCryptoNightOpenCLMining
    TestCryptoNightOpenCL
    # application
    TestLogger TestSingleInstance TestQuitWait TestQuitOnClose TestStartup TestServerApi
    TestServerApiTransactions TestSocketIOClient TestPoolConfig TestCoinMining TestCoinEngine
    TestHardwareReport TestFileWrites TestMinerBase TestSendLedger TestTransactionParser TestPushChannel
    TestServerApiEvents TestServerApiWallet TestServerApiPoolConfig TestDownloadManager TestCoin TestCoinPolling
    TestGraphicsDrivers
    TestCoinManager TestCoinEditors TestSmartMiningModel TestWallet TestWalletList TestSignalHandOver)
# A GoogleTest program whose other cases hash on one thread only runs, under ThreadSanitizer, the
# cases named here (a GoogleTest filter): the sanitizer finds nothing in a one-thread hash and
# makes it minutes long. The plain and address runs still run every case.
# The Equihash client's protocol cases each mine one share on the threads that
# MinesToAcceptedSharesAndFollowsNewJobs runs too; under the sanitizer the processor solver's
# 170 MB work area costs each of them half a minute, and they check messages, not threads.
set(ORVANTA_THREAD_CASES
    "TestCryptonightR=CryptonightRJit.WorkerWithBlockedSignalsSurvivesSignals"
    "TestEquihashClient=-EquihashClient.RequestLines:EquihashClient.MalformedNotificationsAsThePoolSendsThem:EquihashClient.TargetBeforeAnyJobMinesNothing:EquihashClient.SevenParameterJobIsMined")
function(orvanta_thread_label target entries labels)
    if(target IN_LIST ORVANTA_THREAD_TESTS OR "threads" IN_LIST labels)
        if(NOT "threads" IN_LIST labels)
            set_property(TEST ${entries} APPEND PROPERTY LABELS threads)
        endif()
        set_property(GLOBAL APPEND PROPERTY ORVANTA_THREAD_PROGRAMS ${target})
        foreach(_pair IN LISTS ORVANTA_THREAD_CASES)
            if(ORVANTA_SANITIZE STREQUAL "thread" AND _pair MATCHES "^${target}=(.+)$")
                set_property(TEST ${entries} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=${CMAKE_MATCH_1}")
            endif()
        endforeach()
    endif()
endfunction()

# The longest tests, with their seconds in the slowest run that has them, start first: a fresh
# build has no timings of its own for ctest to order by, and a long test that starts last runs
# alone at the end of a parallel run.
set(ORVANTA_LONG_TESTS TestStartup=200 TestEthashGraphicsMiner=80 TestEthashVectors=60
    TestSocketIOClient=50 TestCryptonightR=50 TestWallet=45 TestRandomXMiner=45 TestEthashClient=45
    TestCryptoNightOpenCL=40 TestEquihashClient=35 TestEquihashGraphicsMiner=35 TestEthashCache=33
    TestDownloadManager=30)
function(orvanta_test_cost target entries)
    foreach(_pair IN LISTS ORVANTA_LONG_TESTS)
        if(_pair MATCHES "^${target}=([0-9]+)$")
            set_tests_properties(${entries} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
    endforeach()
endfunction()

# Every test's time limit grows by the build's wait factor (a sanitizer build runs several times
# slower), as its waits for events do.

# A GoogleTest executable registered with CTest.
# orvanta_add_gtest(NAME <name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [EACH_CASE])
# EACH_CASE registers every TEST of the sources as an entry of its own, <name>.<case>, so that a
# case that crashes the process does not take the others with it. The entries' names are left in
# ORVANTA_GTEST_ENTRIES for the caller.
function(orvanta_add_gtest)
    cmake_parse_arguments(T "EACH_CASE" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    # Engine tests have no Qt: no moc step.
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_compile_definitions(${T_NAME} PRIVATE ORVANTA_REFERENCE_DIR="${ORVANTA_REFERENCE_DIR}")
    set(_entries)
    if(T_EACH_CASE)
        foreach(src IN LISTS T_SOURCES)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
            file(STRINGS ${src} _cases REGEX "^TEST(_F)?\\(")
            foreach(_case IN LISTS _cases)
                string(REGEX REPLACE "^TEST(_F)?\\( *([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\).*" "\\2;\\3" _parts "${_case}")
                list(GET _parts 0 _suite)
                list(GET _parts 1 _name)
                add_test(NAME ${T_NAME}.${_name} COMMAND ${T_NAME} --gtest_filter=${_suite}.${_name})
                list(APPEND _entries ${T_NAME}.${_name})
            endforeach()
        endforeach()
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set(_entries ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ORVANTA_TEST_WAIT_SCALE}")
    set_tests_properties(${_entries} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "engine;${T_LABELS}")
    orvanta_test_code(${T_NAME})
    orvanta_thread_label(${T_NAME} "${_entries}" "${T_LABELS}")
    orvanta_test_cost(${T_NAME} "${_entries}")
    set(ORVANTA_GTEST_ENTRIES ${_entries} PARENT_SCOPE)
endfunction()

# Points a CUDA test at the toolkit's link-time driver stub and its NVRTC (CUDA_STUB_DRIVER,
# CUDA_TOOLKIT_NVRTC) where a toolkit exists; without one the test skips those cases.
function(orvanta_cuda_test_paths target)
    if(ORVANTA_HAVE_CUDA)
        find_package(CUDAToolkit REQUIRED)
        target_compile_definitions(${target} PRIVATE
            CUDA_STUB_DRIVER="${CUDAToolkit_LIBRARY_DIR}/stubs/libcuda.so"
            CUDA_TOOLKIT_NVRTC="${CUDAToolkit_LIBRARY_DIR}/libnvrtc.so")
    endif()
endfunction()

# A Qt Test executable registered with CTest; it runs offscreen with its own HOME and XDG folders
# (see tests/support/TestEnvironment) so nothing touches a real home folder.
# orvanta_add_qtest(NAME <name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
function(orvanta_add_qtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt5::Test Qt5::Core Threads::Threads)
    target_compile_definitions(${T_NAME} PRIVATE ORVANTA_REFERENCE_DIR="${ORVANTA_REFERENCE_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ORVANTA_TEST_WAIT_SCALE}")
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "app;${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    orvanta_test_code(${T_NAME})
    orvanta_thread_label(${T_NAME} ${T_NAME} "${T_LABELS}")
    orvanta_test_cost(${T_NAME} ${T_NAME})
endfunction()

# A Google Benchmark executable (not a test).
function(orvanta_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# Sources of a folder tree. A sub-folder that makes targets of its own (has a CMakeLists.txt) is
# named in EXCLUDE, and so is any other sub-folder that belongs to another target; an unnamed
# CMakeLists.txt below `dir` stops the configuration, so which target owns a file never depends
# on which CMakeLists.txt files happen to exist.
# orvanta_glob(<var> <dir> [EXCLUDE <subdir>...])
function(orvanta_glob var dir)
    cmake_parse_arguments(G "" "" "EXCLUDE" ${ARGN})
    set(skip "")
    foreach(s IN LISTS G_EXCLUDE)
        if(NOT IS_ABSOLUTE ${s})
            set(s ${dir}/${s})
        endif()
        if(NOT IS_DIRECTORY ${s})
            message(FATAL_ERROR "orvanta_glob: ${s} is excluded but is no folder; drop it from EXCLUDE")
        endif()
        list(APPEND skip ${s})
    endforeach()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        ${dir}/*.cpp ${dir}/*.c ${dir}/*.S ${dir}/*.h ${dir}/*.hpp ${dir}/*.qrc)
    # A Designer file would be left out of the build without a word, so it stops the configuration.
    file(GLOB_RECURSE designer_forms CONFIGURE_DEPENDS ${dir}/*.ui)
    if(designer_forms)
        message(FATAL_ERROR "orvanta_glob: ${designer_forms}: forms are written in <Widget>Form files, not .ui")
    endif()
    file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
    list(APPEND found ${own_lists})
    set(out "")
    foreach(f IN LISTS found)
        set(keep TRUE)
        foreach(s IN LISTS skip)
            string(FIND "${f}" "${s}/" pos)
            if(pos EQUAL 0)
                set(keep FALSE)
            endif()
        endforeach()
        if(NOT keep)
            continue()
        endif()
        if(f MATCHES "/CMakeLists\\.txt$")
            get_filename_component(d ${f} DIRECTORY)
            message(FATAL_ERROR "orvanta_glob: ${d} has a CMakeLists.txt of its own; "
                "name it in EXCLUDE where ${dir} is globbed")
        endif()
        list(APPEND out ${f})
    endforeach()
    set(${var} ${out} PARENT_SCOPE)
endfunction()

# A static library from a folder tree (see orvanta_glob for EXCLUDE).
# orvanta_glob_library(<target> <dir> [EXCLUDE <subdir>...])
function(orvanta_glob_library target dir)
    orvanta_glob(srcs ${dir} ${ARGN})
    add_library(${target} STATIC ${srcs})
    orvanta_isa_flags(${srcs})
endfunction()

# Device code (OpenCL C, CUDA for NVRTC) kept as text files in the source tree and compiled into
# the program as constants. Each file <dir>/<name>.<ext> under BASE becomes the generated header
# "<dir>/<name>.<ext>.h" (path relative to BASE) holding `<NAMESPACE>::<name>` as a char array;
# the header is rewritten whenever the file changes. File names must differ within one call.
# orvanta_embed_texts(<target> BASE <dir> NAMESPACE <ns> FILES <file>...)
function(orvanta_embed_texts target)
    cmake_parse_arguments(E "" "BASE;NAMESPACE" "FILES" ${ARGN})
    set(out_root ${CMAKE_BINARY_DIR}/embedded)
    set(headers "")
    set(symbols "")
    foreach(file IN LISTS E_FILES)
        get_filename_component(file ${file} ABSOLUTE)
        file(RELATIVE_PATH rel ${E_BASE} ${file})
        get_filename_component(symbol ${file} NAME_WE)
        string(MAKE_C_IDENTIFIER ${symbol} symbol)
        if(symbol IN_LIST symbols)
            message(FATAL_ERROR "Two embedded texts are named ${symbol}; rename one (${file})")
        endif()
        list(APPEND symbols ${symbol})
        set(header ${out_root}/${rel}.h)
        add_custom_command(OUTPUT ${header}
            COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${header} -DNAMESPACE=${E_NAMESPACE}
                    -DSYMBOL=${symbol} -DORIGIN=${rel} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
            DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
            COMMENT "Embedding ${rel}"
            VERBATIM)
        list(APPEND headers ${header})
    endforeach()
    target_sources(${target} PRIVATE ${headers})
    target_include_directories(${target} PUBLIC ${out_root})
endfunction()

# A GoogleTest executable that runs OpenCL device code on the processor through PoCL. PoCL keeps
# its compiled kernels in ORVANTA_POCL_CACHE_DIR, so repeated runs skip the device compiler; its
# threads are capped and ctest counts the test as two processors, so parallel runs do not
# oversubscribe. A kernel's binary depends on its source, options and device, not on how the host
# code was built: scripts/test.sh gives every build one folder, and the sanitizer runs take the
# kernels the plain run compiled.
set(ORVANTA_POCL_CACHE_DIR "${CMAKE_BINARY_DIR}/pocl-cache" CACHE PATH "Where PoCL keeps the tests' compiled kernels")
# orvanta_add_opencl_test(NAME <name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [EACH_CASE])
function(orvanta_add_opencl_test)
    cmake_parse_arguments(T "EACH_CASE" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    set(_each)
    if(T_EACH_CASE)
        set(_each EACH_CASE)
    endif()
    orvanta_add_gtest(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS ${T_LIBS} orvanta_test_support_engine
        LABELS opencl ${T_LABELS} TIMEOUT ${T_TIMEOUT} ${_each})
    set(_env "POCL_CACHE_DIR=${ORVANTA_POCL_CACHE_DIR};POCL_MAX_PTHREAD_COUNT=2")
    if(ORVANTA_SANITIZE STREQUAL "address")
        # PoCL's device threads still run at exit, and the leak checker's tracer crashes on them
        # now and then ("Tracer caught signal 11"): these tests run without the exit leak check.
        # PoCL's compiler gives a thread that calls it first an alternate signal stack of its own
        # from the heap, which the sanitizer would unmap as its own when that thread ends.
        list(APPEND _env "ASAN_OPTIONS=detect_leaks=0:use_sigaltstack=0:check_initialization_order=1")
    endif()
    set_tests_properties(${ORVANTA_GTEST_ENTRIES} PROPERTIES PROCESSORS 2)
    set_property(TEST ${ORVANTA_GTEST_ENTRIES} APPEND PROPERTY ENVIRONMENT "${_env}")
endfunction()

# Runs a program on an X server of its own whose display number the server picks, so that display
# tests can run at the same time.
set(ORVANTA_ON_OWN_DISPLAY ${CMAKE_SOURCE_DIR}/tests/support/gui/on-own-display.sh)

# A user-interface test (Qt Test with widgets) on the harness of tests/support/gui: isolated
# folders, the application's look, fixture coins and a scripted service client. It runs
# offscreen; with XVFB it runs as a whole window on an X server of its own, on the xcb platform.
# orvanta_add_gui_test(NAME <name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [XVFB])
function(orvanta_add_gui_test)
    cmake_parse_arguments(T "XVFB" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvanta_test_support_gui orvanta_gui orvanta_gui_models
        Qt5::Test Qt5::Widgets Threads::Threads)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(T_XVFB)
        find_program(ORVANTA_XVFB Xvfb REQUIRED)
        add_test(NAME ${T_NAME} COMMAND ${ORVANTA_ON_OWN_DISPLAY} 1600x1000 $<TARGET_FILE:${T_NAME}>)
        # Display tests wait on their window manager more than they compute: started first, they
        # run beside the others instead of one after another at the end of the run.
        set_tests_properties(${T_NAME} PROPERTIES COST 100)
        set(platform xcb)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set(platform offscreen)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ORVANTA_TEST_WAIT_SCALE}")
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "app;gui;${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=${platform}")
    orvanta_test_code(${T_NAME})
    orvanta_thread_label(${T_NAME} ${T_NAME} "${T_LABELS}")
    orvanta_test_cost(${T_NAME} ${T_NAME})
    if(T_XVFB)
        # Qt's X11 platform asks the session bus for accessibility; a bus address that fails at
        # once keeps the D-Bus library from forking a bus of its own out of the test's threads.
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
            "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/no-session-bus")
    endif()
    if(T_XVFB AND ORVANTA_TSAN_DISPLAY_ENV)
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT "${ORVANTA_TSAN_DISPLAY_ENV}")
    endif()
endfunction()

# One more run of a display test's executable on an X screen of another size, for what depends on
# the screen (a window that must fit it). ARGS picks the test functions; the entry is
# <target>.<screen> unless NAME is given.
# orvanta_add_gui_screen_run(TARGET <test> SCREEN <width>x<height> [NAME <test name>] [ARGS ...])
function(orvanta_add_gui_screen_run)
    cmake_parse_arguments(R "" "TARGET;SCREEN;NAME" "ARGS" ${ARGN})
    set(name ${R_TARGET}.${R_SCREEN})
    if(R_NAME)
        set(name ${R_NAME})
    endif()
    add_test(NAME ${name} COMMAND ${ORVANTA_ON_OWN_DISPLAY} ${R_SCREEN} $<TARGET_FILE:${R_TARGET}> ${R_ARGS})
    get_test_property(${R_TARGET} TIMEOUT timeout)
    get_test_property(${R_TARGET} LABELS labels)
    get_test_property(${R_TARGET} ENVIRONMENT env)
    set_tests_properties(${name} PROPERTIES COST 100 TIMEOUT ${timeout} LABELS "${labels}" ENVIRONMENT "${env}")
endfunction()
