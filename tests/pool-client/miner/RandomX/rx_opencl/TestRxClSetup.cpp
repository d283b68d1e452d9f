#include "miner/RandomX/rx_opencl/RxClSetup.h"
#include "miner/RandomX/rx_opencl/RxGcnImages.h"
#include "randomx/configuration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace RxClSetup;

TEST(RxClSetup, KernelSourcePutsEachTemplateInPlaceOfEveryIncludeLine)
{
    const std::string source = assembleKernelSource(
        "C;", "A1 #include \"fillAes1Rx4.cl\" A2 #include \"fillAes1Rx4.cl\";", "[aes]",
        "B1 #include \"blake2b_double_block.cl\" B2 #include \"fillAes1Rx4.cl\";", "[blake $1]", "S;", "J;");
    // The Blake2b text keeps an AES include (it is not its own), and a "$1" in a template stays.
    EXPECT_EQ(source, "C;A1 [aes] A2 [aes];B1 [blake $1] B2 #include \"fillAes1Rx4.cl\";S;J;");

    const std::string carried = kernelSource();
    EXPECT_EQ(carried.find("#include"), std::string::npos);
    for (const char* kernel :
         {"fillAes1Rx4_scratchpad", "fillAes4Rx4_entropy", "hashAes1Rx4", "blake2b_initial_hash",
          "blake2b_hash_registers_32", "blake2b_hash_registers_64", "find_shares", "randomx_jit"}) {
        EXPECT_NE(carried.find(kernel), std::string::npos) << kernel;
    }
}

TEST(RxClSetup, DeviceFamilyAndWorkersPerHash)
{
    const std::pair<const char*, uint32_t> names[] = {
        {"gfx900", 14}, {"GFX906", 14},    {"gfx906", 14}, {"gfx906:sramecc+:xnack-", 12},
        {"gfx803", 12}, {"Ellesmere", 12}, {"", 12},
    };
    for (const auto& n : names) {
        EXPECT_EQ(gcnVersion(n.first), n.second) << n.first;
    }

    struct Case
    {
        uint64_t requested;
        size_t maxWorkGroup;
        uint64_t expected;
    };
    const Case cases[] = {
        {8, 1024, 8},  {8, 32, 4}, {8, 40, 8}, {16, 256, 16}, {3, 1024, 8},
        {32, 1024, 8}, {2, 16, 2}, {8, 8, 8},  {8, 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workersPerHash(c.requested, c.maxWorkGroup), c.expected) << c.requested << " at " << c.maxWorkGroup;
    }
}

TEST(RxClSetup, WorkerIntensityIsWholeWorkGroupsWithinTheBuffers)
{
    struct Case
    {
        uint64_t configured;
        uint32_t computeUnits;
        uint64_t workers;
        uint64_t expected;
    };
    const Case cases[] = {
        {1000, 64, 8, 512}, {1000, 36, 8, 256},    {1000, 2, 8, 64},
        {1000, 0, 8, 64},   {1000, 200, 16, 1000}, {32, 36, 8, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workerIntensity(c.configured, c.computeUnits, c.workers), c.expected)
            << c.configured << " " << c.computeUnits << "x" << c.workers;
    }
}

TEST(RxClSetup, DriverMajorVersionAndOptions)
{
    const std::pair<const char*, int> versions[] = {
        {"2906.10", 29}, {"1.2", 0}, {"3004.6 (PAL,HSAIL)", 30}, {"  3180.7", 31}, {"-250", -2}, {"99", 0},
    };
    for (const auto& v : versions) {
        EXPECT_EQ(driverMajor(v.first), v.second) << v.first;
    }
    EXPECT_THROW(driverMajor("PoCL 3.1"), std::invalid_argument);
    EXPECT_THROW(driverMajor(""), std::invalid_argument);
    EXPECT_THROW(driverMajor("99999999999"), std::out_of_range);

    EXPECT_EQ(buildOptions(30, 8, 14),
              " -DALGO=1 -DOPENCL_DRIVER_MAJOR=30 -DIS_WINDOWS_OS=0 -DWORKERS_PER_HASH=8 -DGCN_VERSION=14");
}

TEST(RxClSetup, PackedSizesAreFiveBitLogarithms)
{
    EXPECT_EQ(packedSizes(randomx::configRandomX), 382542u);
    EXPECT_EQ(packedSizes(randomx::configRandomX) & 31, 14u);
    const std::pair<uint32_t, uint32_t> logs[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {2048, 11}, {0x80000000u, 31}, {UINT32_MAX, 31}};
    for (const auto& l : logs) {
        EXPECT_EQ(log2Floor(l.first), l.second) << l.first;
    }
}

TEST(RxClSetup, BlobPaddingAndResultCount)
{
    for (uint64_t length : {0u, 43u, 76u, 127u, 128u}) {
        std::vector<uint8_t> blob(BlobBytes, 0xAB);
        padBlob(blob.data(), length);
        for (size_t i = 0; i < BlobBytes; ++i) {
            ASSERT_EQ(blob[i], i < length ? 0xAB : 0) << "length " << length << " byte " << i;
        }
    }

    const std::pair<uint32_t, uint32_t> counts[] = {{0, 0},     {7, 7},     {255, 255},
                                                    {256, 255}, {300, 255}, {UINT32_MAX, 255}};
    for (const auto& c : counts) {
        std::vector<uint8_t> results(ResultBytes, 0x5A);
        std::memcpy(results.data() + 1020, &c.first, 4);
        EXPECT_EQ(clampResultCount(results.data()), c.second);
        uint32_t stored;
        std::memcpy(&stored, results.data() + 1020, 4);
        EXPECT_EQ(stored, c.second);
        EXPECT_EQ(results[1019], 0x5A) << "the nonce area is left alone";
    }
}

namespace {

template <typename T> T read(const std::vector<uint8_t>& image, size_t offset)
{
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

// Names of the image's sections, in order.
std::vector<std::string> sectionNames(const std::vector<uint8_t>& image)
{
    const auto shoff = read<uint64_t>(image, 40);
    const auto count = read<uint16_t>(image, 60);
    const auto names = read<uint16_t>(image, 62);
    const auto namesOffset = read<uint64_t>(image, shoff + 64 * names + 24);
    std::vector<std::string> out;
    for (uint16_t i = 0; i < count; ++i) {
        const auto name = read<uint32_t>(image, shoff + 64 * i);
        out.emplace_back(reinterpret_cast<const char*>(image.data() + namesOffset + name));
    }
    return out;
}

} // namespace

TEST(RxGcnImages, BothFamiliesAreExecutableImagesWithTheirSectionsAndSymbols)
{
    const std::pair<uint32_t, uint32_t> families[] = {{14, 0x11}, {12, 0x0E}};
    for (const auto& f : families) {
        const std::vector<uint8_t>& image = RxGcnImages::image(f.first);
        ASSERT_GT(image.size(), 1024u);
        EXPECT_EQ(std::memcmp(image.data(),
                              "\x7f"
                              "ELF\x02\x01",
                              6),
                  0);
        EXPECT_EQ(read<uint16_t>(image, 16), 2) << "executable";
        EXPECT_EQ(read<uint16_t>(image, 18), 0xAF5B);
        EXPECT_EQ(read<uint16_t>(image, 56), 0) << "no program headers";
        EXPECT_EQ(read<uint32_t>(image, 48), f.second);
        EXPECT_EQ(sectionNames(image),
                  (std::vector<std::string>{"", ".shstrtab", ".strtab", ".symtab", ".comment", ".rodata", ".text"}));
        const std::string bytes(image.begin(), image.end());
        EXPECT_NE(bytes.find("__OpenCL_&__OpenCL_randomx_run_kernel_metadata"), std::string::npos);
        EXPECT_NE(bytes.find("acl_version_string"), std::string::npos);
    }
    EXPECT_NE(RxGcnImages::image(14), RxGcnImages::image(12));
}

TEST(RxGcnImages, DriverFlagsReplaceTheImageFlagsAndStay)
{
    const auto flagsOf = [](uint32_t version) { return read<uint32_t>(RxGcnImages::image(version), 48); };
    std::vector<uint8_t> driver(64, 0);

    RxGcnImages::patchFlags(12, std::vector<uint8_t>(51, 0x77)); // too short to carry flags
    EXPECT_EQ(flagsOf(12), 0x0Eu);
    RxGcnImages::patchFlags(12, driver); // flags word zero
    EXPECT_EQ(flagsOf(12), 0x0Eu);

    driver[48] = 0x34;
    driver[50] = 0x01;
    EXPECT_EQ(read<uint32_t>(RxGcnImages::patchFlags(12, driver), 48), 0x10034u);
    driver[48] = 0;
    driver[50] = 0;
    RxGcnImages::patchFlags(12, driver);
    EXPECT_EQ(flagsOf(12), 0x10034u) << "an earlier driver's word stays";
    EXPECT_EQ(flagsOf(14), 0x11u) << "the other family is untouched";
}
