#include "OpenCLTestSelection.h"
#include "gpu/opencl/OpenCLObject.h"
#include "miner/RandomX/rx_opencl/RxClSetup.h"
#include "randomx/arithmetic.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The GCN machine code randomx_jit writes, checked against LLVM's AMDGPU assembler: every
// instruction form the translator emits, for both device families, and whole translated programs
// disassembled. Nothing here runs GCN code.

namespace {

struct Form
{
    const char* call; // emitter call in the device code, on the code record `c`
    const char* gfx9; // the same instruction as the assembler spells it for GFX9
    const char* gfx8; // for the older devices, when it differs beyond "_co_u32" -> "_u32"
};

const Form Forms[] = {
    {"gcn_vop2(&c, VOP2_ADD_CO, 1, SRC_V(2), 3)", "v_add_co_u32_e32 v1, vcc, v2, v3", nullptr},
    {"gcn_vop2_lit(&c, VOP2_ADD_CO, 80, 0x12345678, 5)", "v_add_co_u32_e32 v80, vcc, 0x12345678, v5", nullptr},
    {"gcn_vop2(&c, VOP2_ADD_CO, 80, 2, 80)", "v_add_co_u32_e32 v80, vcc, s2, v80", nullptr},
    {"gcn_vop2(&c, VOP2_ADD_CO, 80, SRC_INT(16), 80)", "v_add_co_u32_e32 v80, vcc, 16, v80", nullptr},
    {"gcn_vop2(&c, VOP2_ADDC_CO, 81, SRC_INT(0), 81)", "v_addc_co_u32_e32 v81, vcc, 0, v81, vcc", nullptr},
    {"gcn_vop2(&c, VOP2_ADDC_CO, 1, 193, 1)", "v_addc_co_u32_e32 v1, vcc, -1, v1, vcc", nullptr},
    {"gcn_vop2(&c, VOP2_ADDC_CO, 3, SRC_V(73), 3)", "v_addc_co_u32_e32 v3, vcc, v73, v3, vcc", nullptr},
    {"gcn_vop2(&c, VOP2_SUB_CO, 4, SRC_INT(0), 4)", "v_sub_co_u32_e32 v4, vcc, 0, v4", nullptr},
    {"gcn_vop2(&c, VOP2_SUB_CO, 75, SRC_INT(64), 74)", "v_sub_co_u32_e32 v75, vcc, 64, v74", nullptr},
    {"gcn_vop2(&c, VOP2_SUBB_CO, 5, SRC_INT(0), 5)", "v_subb_co_u32_e32 v5, vcc, 0, v5, vcc", nullptr},
    {"gcn_vop2_lit(&c, VOP2_SUBREV_CO, 6, 0x80000001, 6)", "v_subrev_co_u32_e32 v6, vcc, 0x80000001, v6", nullptr},
    {"gcn_vop2(&c, VOP2_SUBBREV_CO, 7, SRC_V(71), 7)", "v_subbrev_co_u32_e32 v7, vcc, v71, v7, vcc", nullptr},
    {"gcn_vop2(&c, VOP2_SUBBREV_CO, 7, 193, 7)", "v_subbrev_co_u32_e32 v7, vcc, -1, v7, vcc", nullptr},
    {"gcn_vop2_lit(&c, VOP2_AND, 80, 0x3ff8, 80)", "v_and_b32_e32 v80, 0x3ff8, v80", nullptr},
    {"gcn_vop2(&c, VOP2_AND, 74, SRC_INT(63), 2)", "v_and_b32_e32 v74, 63, v2", nullptr},
    {"gcn_vop2(&c, VOP2_OR, 32, 8, 32)", "v_or_b32_e32 v32, s8, v32", nullptr},
    {"gcn_vop2(&c, VOP2_OR, 0, SRC_V(72), 76)", "v_or_b32_e32 v0, v72, v76", nullptr},
    {"gcn_vop2(&c, VOP2_XOR, 0, SRC_V(64), 0)", "v_xor_b32_e32 v0, v64, v0", nullptr},
    {"gcn_vop2_lit(&c, VOP2_XOR, 17, 0x80f00000, 17)", "v_xor_b32_e32 v17, 0x80f00000, v17", nullptr},
    {"gcn_vop1(&c, VOP1_MOV, V_ADDR, S_SP0)", "v_mov_b32_e32 v80, s4", nullptr},
    {"gcn_vop1(&c, VOP1_MOV, 8, SRC_V(9))", "v_mov_b32_e32 v8, v9", nullptr},
    {"gcn_mov_lit(&c, 70, 0xdeadbeef)", "v_mov_b32_e32 v70, 0xdeadbeef", nullptr},
    {"gcn_mov_lit(&c, 71, 0xffffffff)", "v_mov_b32_e32 v71, -1", nullptr},
    {"gcn_mov_lit(&c, 71, 64)", "v_mov_b32_e32 v71, 64", nullptr},
    {"gcn_vop2_lit(&c, VOP2_ADD_CO, 2, 0xfffffff0, 2)", "v_add_co_u32_e32 v2, vcc, -16, v2", nullptr},
    {"gcn_vop2_lit(&c, VOP2_ADD_CO, 2, 0xffffffef, 2)", "v_add_co_u32_e32 v2, vcc, 0xffffffef, v2", nullptr},
    {"gcn_vop1(&c, VOP1_CVT_F64_I32, 16, SRC_V(64))", "v_cvt_f64_i32_e32 v[16:17], v64", nullptr},
    {"gcn_vop1(&c, VOP1_READFIRSTLANE, S_TMP, SRC_V(72))", "v_readfirstlane_b32 s16, v72", nullptr},
    {"gcn_vopc(&c, VOPC_CMP_EQ_U32, SRC_INT(0), 72)", "v_cmp_eq_u32_e32 vcc, 0, v72", nullptr},
    {"gcn_vop3(&c, VOP3_MUL_LO_U32, 72, SRC_V(0), SRC_V(3), 0, 0)", "v_mul_lo_u32 v72, v0, v3", nullptr},
    {"gcn_vop3(&c, VOP3_MUL_HI_U32, 74, SRC_V(0), SRC_V(2), 0, 0)", "v_mul_hi_u32 v74, v0, v2", nullptr},
    {"gcn_vop3(&c, VOP3_ADD_F64, 16, SRC_V(16), SRC_V(48), 0, 0)", "v_add_f64 v[16:17], v[16:17], v[48:49]", nullptr},
    {"gcn_vop3(&c, VOP3_ADD_F64, 18, SRC_V(18), SRC_V(82), 0, 2)", "v_add_f64 v[18:19], v[18:19], -v[82:83]", nullptr},
    {"gcn_vop3(&c, VOP3_MUL_F64, 32, SRC_V(32), SRC_V(52), 0, 0)", "v_mul_f64 v[32:33], v[32:33], v[52:53]", nullptr},
    {"gcn_vop3(&c, VOP3_LSHLREV_B64, 72, SRC_INT(3), SRC_V(6), 0, 0)", "v_lshlrev_b64 v[72:73], 3, v[6:7]", nullptr},
    {"gcn_vop3(&c, VOP3_LSHLREV_B64, 76, SRC_V(75), SRC_V(2), 0, 0)", "v_lshlrev_b64 v[76:77], v75, v[2:3]", nullptr},
    {"gcn_vop3(&c, VOP3_LSHRREV_B64, 72, SRC_V(74), SRC_V(2), 0, 0)", "v_lshrrev_b64 v[72:73], v74, v[2:3]", nullptr},
    {"gcn_vop3(&c, VOP3_ALIGNBIT_B32, 72, SRC_V(3), SRC_V(2), SRC_INT(13), 0)", "v_alignbit_b32 v72, v3, v2, 13",
     nullptr},
    {"gcn_sop1(&c, SOP1_MOV_B32, S_TMP, S_MA)", "s_mov_b32 s16, s6", nullptr},
    {"gcn_sop1(&c, SOP1_MOV_B32, S_SP0, SRC_INT(0))", "s_mov_b32 s4, 0", nullptr},
    {"gcn_call(&c, S_HELPER_FDIV)", "s_swappc_b64 s[28:29], s[24:25]", nullptr},
    {"gcn_sop1(&c, SOP1_SETPC_B64, 0, S_RETURN)", "s_setpc_b64 s[14:15]", nullptr},
    {"gcn_sop2(&c, SOP2_XOR_B32, S_SP0, S_SP0, S_TMP)", "s_xor_b32 s4, s4, s16", nullptr},
    {"gcn_sop2(&c, SOP2_AND_B32, S_SP1, S_SP1, SRC_LIT); gcn_word(&c, 0x1fffc0)", "s_and_b32 s5, s5, 0x1fffc0",
     nullptr},
    {"gcn_sop2(&c, SOP2_AND_B32, S_FPRC, S_TMP, SRC_INT(3))", "s_and_b32 s12, s16, 3", nullptr},
    {"gcn_sop2(&c, SOP2_LSHL_B32, S_TMP, S_FPRC, SRC_INT(1))", "s_lshl_b32 s16, s12, 1", nullptr},
    {"gcn_sop2(&c, SOP2_LSHR_B32, S_FPRC_DEVICE, SRC_LIT, S_TMP); gcn_word(&c, 0xd8)", "s_lshr_b32 s18, 0xd8, s16",
     nullptr},
    {"gcn_sopk(&c, SOPK_SETREG_B32, S_FPRC_DEVICE, 1 | (2 << 6) | (1 << 11))",
     "s_setreg_b32 hwreg(HW_REG_MODE, 2, 2), s18", nullptr},
    {"gcn_wait(&c)", "s_waitcnt vmcnt(0) expcnt(0) lgkmcnt(0)", nullptr},
    {"gcn_sopp(&c, SOPP_CBRANCH_VCCNZ, (uint)-20)", "s_cbranch_vccnz 65516", nullptr},
    {"gcn_mem(&c, MEM_LOAD_X2, S_SCRATCHPAD, 70, 0)", "global_load_dwordx2 v[70:71], v80, s[2:3]",
     "flat_load_dwordx2 v[70:71], v[80:81]"},
    {"gcn_mem(&c, MEM_LOAD_X4, S_DATASET, 76, 48)", "global_load_dwordx4 v[76:79], v80, s[0:1] offset:48",
     "flat_load_dwordx4 v[76:79], v[80:81]"},
    {"gcn_mem(&c, MEM_STORE_X2, S_SCRATCHPAD, 6, 0)", "global_store_dwordx2 v80, v[6:7], s[2:3]",
     "flat_store_dwordx2 v[80:81], v[6:7]"},
    {"gcn_mem(&c, MEM_STORE_X4, S_SCRATCHPAD, 20, 16)", "global_store_dwordx4 v80, v[20:23], s[2:3] offset:16",
     "flat_store_dwordx4 v[80:81], v[20:23]"},
};

std::string gfx8Text(const Form& form)
{
    if (form.gfx8 != nullptr) {
        return form.gfx8;
    }
    return std::regex_replace(form.gfx9, std::regex("_co_u32"), "_u32");
}

struct Family
{
    uint32_t gcnVersion;
    const char* mcpu;
};

const Family Families[] = {{14, "gfx900"}, {12, "gfx803"}};

// Runs llvm-mc with `input` on its standard input; returns standard output, standard error
// appended after a marker line.
std::string llvmMc(const std::string& arguments, const std::string& input)
{
    char path[] = "/tmp/rxgcnXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    const std::string command = std::string(LLVM_MC) + " " + arguments + " " + path + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    unlink(path);
    return output;
}

// The encodings llvm-mc shows, as 32-bit words, one list per instruction line.
std::vector<std::vector<uint32_t>> encodings(const std::string& listing)
{
    std::vector<std::vector<uint32_t>> out;
    const std::regex encoding("encoding: \\[([^\\]]*)\\]");
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, encoding)) {
            continue;
        }
        std::vector<uint8_t> bytes;
        std::istringstream items(m[1].str());
        std::string item;
        while (std::getline(items, item, ',')) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
        }
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        out.push_back(words);
    }
    return out;
}

class GcnJit : public ::testing::Test
{
protected:
    OpenCLTestSelection selection;
    cl_device_id device = nullptr;
    OpenCLContext context;
    OpenCLQueue queue;

    void SetUp() override
    {
        const auto devices = selection.devices();
        ASSERT_FALSE(devices.empty());
        device = devices[0].deviceId;
        cl_int error = CL_SUCCESS;
        context.reset(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error));
        ASSERT_EQ(error, CL_SUCCESS);
        queue.reset(clCreateCommandQueue(context.get(), device, 0, &error));
        ASSERT_EQ(error, CL_SUCCESS);
    }

    OpenCLProgram build(const std::string& source, uint32_t gcnVersion)
    {
        cl_int error = CL_SUCCESS;
        const char* texts[] = {source.c_str()};
        OpenCLProgram program(clCreateProgramWithSource(context.get(), 1, texts, nullptr, &error));
        const std::string options = RxClSetup::buildOptions(0, 8, gcnVersion);
        error = clBuildProgram(program.get(), 1, &device, options.c_str(), nullptr, nullptr);
        if (error != CL_SUCCESS) {
            size_t length = 0;
            clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &length);
            std::string log(length, '\0');
            clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, length, &log[0], nullptr);
            ADD_FAILURE() << "build failed: " << log;
        }
        return program;
    }

    OpenCLBuffer buffer(size_t size, const void* data = nullptr)
    {
        cl_int error = CL_SUCCESS;
        OpenCLBuffer b(clCreateBuffer(context.get(), CL_MEM_READ_WRITE | (data ? CL_MEM_COPY_HOST_PTR : 0), size,
                                      const_cast<void*>(data), &error));
        EXPECT_EQ(error, CL_SUCCESS);
        return b;
    }

    template <typename T> std::vector<T> read(const OpenCLBuffer& b, size_t count)
    {
        std::vector<T> out(count);
        EXPECT_EQ(
            clEnqueueReadBuffer(queue.get(), b.get(), CL_TRUE, 0, count * sizeof(T), out.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
        return out;
    }

    void run(const OpenCLProgram& program, const char* name, size_t global, const std::vector<cl_mem>& buffers,
             const std::vector<uint32_t>& values)
    {
        cl_int error = CL_SUCCESS;
        OpenCLKernel kernel(clCreateKernel(program.get(), name, &error));
        ASSERT_EQ(error, CL_SUCCESS) << name;
        cl_uint index = 0;
        for (cl_mem b : buffers) {
            ASSERT_EQ(clSetKernelArg(kernel.get(), index++, sizeof(cl_mem), &b), CL_SUCCESS);
        }
        for (uint32_t v : values) {
            ASSERT_EQ(clSetKernelArg(kernel.get(), index++, sizeof(v), &v), CL_SUCCESS);
        }
        const size_t local = 64;
        ASSERT_EQ(clEnqueueNDRangeKernel(queue.get(), kernel.get(), 1, nullptr, &global, &local, 0, nullptr, nullptr),
                  CL_SUCCESS);
        ASSERT_EQ(clFinish(queue.get()), CL_SUCCESS);
    }
};

} // namespace

TEST_F(GcnJit, EveryInstructionFormMatchesTheAssembler)
{
    std::string kernel = "__kernel void gcn_forms(__global uint* out, __global uint* ends)\n{\n"
                         "\tif (get_global_id(0) != 0) return;\n\tgcn_code c;\n\tc.code = out;\n\tc.pos = 0;\n";
    for (size_t i = 0; i < sizeof(Forms) / sizeof(Forms[0]); ++i) {
        kernel += std::string("\t") + Forms[i].call + ";\n\tends[" + std::to_string(i) + "] = c.pos;\n";
    }
    kernel += "}\n";
    const size_t count = sizeof(Forms) / sizeof(Forms[0]);

    for (const Family& family : Families) {
        SCOPED_TRACE(family.mcpu);
        const OpenCLProgram program = build(RxClSetup::kernelSource() + kernel, family.gcnVersion);
        OpenCLBuffer out = buffer(4 * 4 * count);
        OpenCLBuffer ends = buffer(4 * count);
        run(program, "gcn_forms", 64, {out.get(), ends.get()}, {});
        const auto words = read<uint32_t>(out, 4 * count);
        const auto endAt = read<uint32_t>(ends, count);

        std::string text;
        for (const Form& form : Forms) {
            text += (family.gcnVersion >= 14 ? std::string(form.gfx9) : gfx8Text(form)) + "\n";
        }
        const auto expected =
            encodings(llvmMc(std::string("-triple=amdgcn -mcpu=") + family.mcpu + " -show-encoding", text));
        ASSERT_EQ(expected.size(), count) << "llvm-mc did not take every form";
        uint32_t begin = 0;
        for (size_t i = 0; i < count; ++i) {
            const std::vector<uint32_t> emitted(words.begin() + begin, words.begin() + endAt[i]);
            EXPECT_EQ(emitted, expected[i]) << Forms[i].call << "  vs  " << Forms[i].gfx9;
            begin = endAt[i];
        }
    }
}

TEST_F(GcnJit, TranslatedProgramsDisassembleAndBranchToInstructionStarts)
{
    constexpr uint32_t hashes = 64;
    std::mt19937_64 gen(5);
    std::vector<uint64_t> entropy(RxClSetup::EntropyStride / 8 * hashes);
    for (auto& w : entropy) {
        w = gen();
    }
    for (const Family& family : Families) {
        SCOPED_TRACE(family.mcpu);
        const OpenCLProgram program = build(RxClSetup::kernelSource(), family.gcnVersion);
        OpenCLBuffer entropyBuffer = buffer(entropy.size() * 8, entropy.data());
        OpenCLBuffer registers = buffer(RxClSetup::RegisterBytes * hashes);
        OpenCLBuffer labels = buffer(RxClSetup::IntermediateProgramBytes * hashes);
        std::vector<uint32_t> fill(RxClSetup::ProgramBytes / 4 * hashes, 0xBF800000u); // s_nop 0
        OpenCLBuffer code = buffer(RxClSetup::ProgramBytes * hashes, fill.data());
        OpenCLBuffer rounding = buffer(4 * hashes);

        cl_int error = CL_SUCCESS;
        OpenCLKernel jit(clCreateKernel(program.get(), "randomx_jit", &error));
        ASSERT_EQ(error, CL_SUCCESS);
        const cl_mem args[] = {entropyBuffer.get(), registers.get(), labels.get(), code.get()};
        for (cl_uint i = 0; i < 4; ++i) {
            ASSERT_EQ(clSetKernelArg(jit.get(), i, sizeof(cl_mem), &args[i]), CL_SUCCESS);
        }
        const uint32_t batch = hashes;
        const uint32_t iteration = 0;
        const cl_mem roundingHandle = rounding.get();
        ASSERT_EQ(clSetKernelArg(jit.get(), 4, sizeof(batch), &batch), CL_SUCCESS);
        ASSERT_EQ(clSetKernelArg(jit.get(), 5, sizeof(cl_mem), &roundingHandle), CL_SUCCESS);
        ASSERT_EQ(clSetKernelArg(jit.get(), 6, sizeof(iteration), &iteration), CL_SUCCESS);
        const size_t global = 32 * hashes;
        const size_t local = 64;
        ASSERT_EQ(clEnqueueNDRangeKernel(queue.get(), jit.get(), 1, nullptr, &global, &local, 0, nullptr, nullptr),
                  CL_SUCCESS);
        ASSERT_EQ(clFinish(queue.get()), CL_SUCCESS);
        const auto words = read<uint32_t>(code, RxClSetup::ProgramBytes / 4 * hashes);
        const auto starts = read<uint32_t>(labels, RxClSetup::IntermediateProgramBytes / 4 * hashes);

        // No program of the batch outgrew its buffer (that would leave a bare return).
        size_t longest = 0;
        for (uint32_t h = 0; h < hashes; ++h) {
            const uint32_t* program = words.data() + RxClSetup::ProgramBytes / 4 * h;
            size_t length = RxClSetup::ProgramBytes / 4;
            while (length > 0 && program[length - 1] == 0xBF800000u) {
                --length;
            }
            EXPECT_GT(length, 256u) << "hash " << h;
            longest = std::max(longest, length);
        }

        for (uint32_t h : {0u, 1u, 31u, hashes - 1}) {
            SCOPED_TRACE(h);
            const uint32_t* program = words.data() + RxClSetup::ProgramBytes / 4 * h;
            // The code ends at its return; the s_nop filling behind it is not the program's.
            size_t length = RxClSetup::ProgramBytes / 4;
            while (length > 0 && program[length - 1] == 0xBF800000u) {
                --length;
            }
            ASSERT_GT(length, 256u);
            ASSERT_EQ(program[length - 1], 0xBE801D0Eu) << "ends with s_setpc_b64 s[14:15]";

            std::string bytes;
            char item[8];
            for (size_t i = 0; i < length; ++i) {
                for (int b = 0; b < 4; ++b) {
                    std::snprintf(item, sizeof(item), "0x%02x ", (program[i] >> (8 * b)) & 0xFF);
                    bytes += item;
                }
            }
            const std::string listing =
                llvmMc(std::string("-disassemble -show-encoding -triple=amdgcn -mcpu=") + family.mcpu, bytes);
            ASSERT_EQ(listing.find("invalid"), std::string::npos) << listing.substr(0, 2000);
            const auto instructions = encodings(listing);
            std::set<uint32_t> instructionStarts;
            uint32_t at = 0;
            for (const auto& instruction : instructions) {
                instructionStarts.insert(at);
                at += static_cast<uint32_t>(instruction.size());
            }
            ASSERT_EQ(at, length) << "every word belongs to one decoded instruction";

            // Each RandomX instruction starts an instruction, and every branch lands on one of those.
            std::set<uint32_t> labelSet;
            for (uint32_t i = 0; i < 256; ++i) {
                const uint32_t label = starts[RxClSetup::IntermediateProgramStride / 4 * h + 2 * i];
                ASSERT_EQ(instructionStarts.count(label), 1u) << "RandomX instruction " << i;
                labelSet.insert(label);
            }
            size_t branches = 0;
            at = 0;
            for (const auto& instruction : instructions) {
                if ((instruction[0] & 0xFFFF0000u) == 0xBF870000u) {
                    const auto offset = static_cast<int16_t>(instruction[0] & 0xFFFF);
                    const int64_t target = static_cast<int64_t>(at) + 1 + offset;
                    EXPECT_EQ(labelSet.count(static_cast<uint32_t>(target)), 1u) << "branch at word " << at;
                    EXPECT_LE(target, at) << "RandomX branches go backwards";
                    ++branches;
                }
                at += static_cast<uint32_t>(instruction.size());
            }
            EXPECT_GT(branches, 0u);
        }
        RecordProperty(std::string("longest_program_words_") + family.mcpu, static_cast<int>(longest));
        std::printf("%s: longest program %zu of %zu words\n", family.mcpu, longest,
                    size_t(RxClSetup::ProgramBytes / 4));
    }
}

TEST_F(GcnJit, MultiplierOfIMulRcpEqualsTheProcessors)
{
    const std::vector<uint32_t> divisors = {3,           5,           7,           10,          255,
                                            1000000007u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu, 0xFFFFFFFDu};
    const std::string kernel = "__kernel void reciprocals(__global const uint* in, __global ulong* out)\n"
                               "{ const uint i = get_global_id(0); if (i < 10) out[i] = rx_reciprocal(in[i]); }\n";
    const OpenCLProgram program = build(RxClSetup::kernelSource() + kernel, 14);
    std::vector<uint32_t> padded = divisors;
    padded.resize(64, 3);
    OpenCLBuffer in = buffer(4 * padded.size(), padded.data());
    OpenCLBuffer out = buffer(8 * padded.size());
    run(program, "reciprocals", 64, {in.get(), out.get()}, {});
    const auto got = read<uint64_t>(out, divisors.size());
    for (size_t i = 0; i < divisors.size(); ++i) {
        EXPECT_EQ(got[i], randomx::reciprocal(divisors[i])) << divisors[i];
    }
}
