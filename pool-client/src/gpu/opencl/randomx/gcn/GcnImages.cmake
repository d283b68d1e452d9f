# The two GCN images holding randomx_run, assembled from randomx_run.s with LLVM's AMDGPU
# assembler and wrapped into the driver's binary format: one for GFX9 devices (flags 0x11) and
# one for the older GCN devices (flags 0x0E). They reach the code as GcnImage::randomx_run_gfx9 and
# GcnImage::randomx_run_gfx8 in "gpu/opencl/randomx/gcn/randomx_run_<family>.h".
find_program(ORVANTA_LLVM_MC NAMES llvm-mc llvm-mc-14 llvm-mc-15 llvm-mc-16 REQUIRED)
find_program(ORVANTA_LLVM_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 llvm-objcopy-15 llvm-objcopy-16 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_gcn_dir ${CMAKE_CURRENT_LIST_DIR})
set(_gcn_out ${CMAKE_BINARY_DIR}/embedded/gpu/opencl/randomx/gcn)
set(_gcn_headers "")
foreach(_family gfx9 gfx8)
    if(_family STREQUAL "gfx9")
        set(_mcpu gfx900)
        set(_defs --defsym GFX9=1)
        set(_flags 0x11)
    else()
        set(_mcpu gfx803)
        set(_defs "")
        set(_flags 0x0E)
    endif()
    set(_obj ${_gcn_out}/randomx_run_${_family}.o)
    set(_bin ${_gcn_out}/randomx_run_${_family}.bin)
    set(_hdr ${_gcn_out}/randomx_run_${_family}.h)
    add_custom_command(OUTPUT ${_hdr}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_gcn_out}
        COMMAND ${ORVANTA_LLVM_MC} -triple=amdgcn -mcpu=${_mcpu} ${_defs} -filetype=obj
                ${_gcn_dir}/randomx_run.s -o ${_obj}
        COMMAND ${ORVANTA_LLVM_OBJCOPY} -O binary -j .text ${_obj} ${_bin}
        COMMAND ${Python3_EXECUTABLE} ${_gcn_dir}/gcn_image.py ${_bin} ${_flags} ${_mcpu}
                randomx_run_${_family} ${_hdr}
        DEPENDS ${_gcn_dir}/randomx_run.s ${_gcn_dir}/gcn_image.py
        COMMENT "Assembling randomx_run for ${_mcpu}"
        VERBATIM)
    list(APPEND _gcn_headers ${_hdr})
endforeach()
target_sources(orvanta_gpu PRIVATE ${_gcn_headers})
