#include "FakeCudaRuntime.h"
#include "gpu/cuda/CudaBackend.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Record = std::unique_ptr<nvid_ctx, void (*)(nvid_ctx*)>;

Record newRecord(int32_t device)
{
    return Record(CudaBackend::newDeviceContext(device, 0, 0), CudaBackend::freeDeviceContext);
}

std::string lastError(const nvid_ctx* ctx)
{
    const char* text = CudaBackend::lastErrorText(ctx);
    return text != nullptr ? text : "(none)";
}

struct PathLoader : CudaLibraryLoader
{
    PathLoader(const std::string& driver, const std::string& nvrtc)
        : CudaLibraryLoader(driver, nvrtc)
    {
    }
};

} // namespace

TEST(CudaBackend, NewRecordStartsFromItsDefaults)
{
    FakeCudaRuntime fake;
    Record ctx(CudaBackend::newDeviceContext(3, 6, 25), CudaBackend::freeDeviceContext);
    EXPECT_EQ(ctx->device_id, 3);
    EXPECT_EQ(ctx->bfactor, 6);
    EXPECT_EQ(ctx->part_sleep_us, 25);
    EXPECT_EQ(ctx->algorithm, -1);
    EXPECT_EQ(ctx->sync_mode, 3);
    EXPECT_EQ(ctx->dataset_host, -1);
    EXPECT_EQ(ctx->blocks, 0);
    EXPECT_EQ(ctx->threads, 0);
    EXPECT_EQ(ctx->module_height, 0u);
    EXPECT_EQ(ctx->cu_module, nullptr);
    EXPECT_EQ(ctx->d_long_state, nullptr);
    EXPECT_FALSE(ctx->ready);
}

TEST(CudaBackend, QueryStoresItsValuesAndAnswersWithTheDeviceCheck)
{
    FakeCudaRuntime fake;
    fake.properties.multiProcessorCount = 20;
    fake.freeMemory = 4ull << 30;
    auto ctx = newRecord(0);
    EXPECT_EQ(CudaBackend::deviceQuery(ctx.get(), -1, -1, 18, -1), 0);
    EXPECT_EQ(ctx->algorithm, 18);
    EXPECT_EQ(ctx->blocks, 30);
    EXPECT_EQ(ctx->threads, 32);
    EXPECT_EQ(ctx->dataset_host, 0);

    for (uint32_t algorithm : {24u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CudaBackend::deviceQuery(ctx.get(), 2, 2, algorithm, 0), 0);
        EXPECT_EQ(ctx->algorithm, -1) << algorithm;
    }
    fake.failures["setDevice"] = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CudaBackend::deviceQuery(ctx.get(), 2, 2, 0, 0), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lastError(ctx.get()), "(none)") << "the query keeps no text";
}

TEST(CudaBackend, PropertiesByKind)
{
    auto ctx = newRecord(4);
    ctx->algorithm = 1;
    ctx->arch_major = 2;
    ctx->arch_minor = 3;
    ctx->sm_count = 4;
    ctx->blocks = 5;
    ctx->threads = 6;
    ctx->bfactor = 7;
    ctx->part_sleep_us = 8;
    ctx->clock_rate = 9;
    ctx->memory_clock_rate = 10;
    ctx->memory_total = 11;
    ctx->memory_free = 12;
    ctx->pci_bus_id = 13;
    ctx->pci_device_id = 14;
    ctx->pci_domain_id = 15;
    ctx->dataset_host = 16;
    ctx->device_name = "Named";
    for (int32_t kind = 0; kind <= 18; ++kind) {
        const int32_t expected = kind == 0 ? 4 : (kind == 11 || kind == 12 || kind > 16) ? 0 : kind;
        EXPECT_EQ(CudaBackend::readDeviceProperty(ctx.get(), kind), expected) << kind;
        EXPECT_EQ(CudaBackend::deviceProperty(ctx.get(), kind), expected) << kind;
    }
    EXPECT_EQ(CudaBackend::readDeviceProperty(nullptr, 1), 0);
    EXPECT_EQ(CudaBackend::readDeviceProperty(ctx.get(), -1), 0);
    EXPECT_EQ(CudaBackend::deviceMemorySize(ctx.get(), 11), 11u);
    EXPECT_EQ(CudaBackend::deviceMemorySize(ctx.get(), 12), 12u);
    EXPECT_EQ(CudaBackend::deviceMemorySize(ctx.get(), 13), 0u);
    EXPECT_EQ(CudaBackend::deviceMemorySize(nullptr, 11), 0u);
    EXPECT_STREQ(CudaBackend::deviceName(ctx.get()), "Named");
    EXPECT_STREQ(CudaBackend::apiVersionString(), "2.0.1-beta");
}

TEST(CudaBackend, VersionsAndCount)
{
    FakeCudaRuntime fake;
    fake.driverVersion = 12060;
    fake.runtimeVersion = 12040;
    fake.deviceCount = 2;
    EXPECT_EQ(CudaBackend::versionNumber(0), 2u);
    EXPECT_EQ(CudaBackend::versionNumber(1), 12060u);
    EXPECT_EQ(CudaBackend::versionNumber(2), 12040u);
    EXPECT_EQ(CudaBackend::versionNumber(3), 0u);
    EXPECT_EQ(CudaBackend::countDevices(), 2u);
    fake.failures["getDeviceCount"] = 100;
    EXPECT_EQ(CudaBackend::countDevices(), 0u);
}

TEST(CudaBackend, ErrorTextLivesUntilTheNextOperationOnTheDevice)
{
    FakeCudaRuntime fake;
    auto ctx = newRecord(7);
    auto other = newRecord(8);
    ctx->blocks = 1;
    ctx->threads = 2;
    ctx->algorithm = 0;
    const uint8_t blob[76] = {};

    EXPECT_EQ(CudaBackend::hashRandomx(ctx.get(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(lastError(ctx.get()), "Unsupported algorithm");
    EXPECT_EQ(lastError(other.get()), "(none)");

    fake.failures["memcpyToDevice"] = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CudaBackend::setJobBlob(ctx.get(), blob, sizeof(blob), 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[CUDA] Error gpu 7: <cryptonight_extra_cpu_set_data>:330 \"fake error 4\"\n");
    EXPECT_EQ(lastError(ctx.get()), "[CUDA] Error: fake error 4");

    fake.failures.clear();
    EXPECT_EQ(CudaBackend::setJobBlob(ctx.get(), blob, sizeof(blob), 30), 1);
    EXPECT_EQ(lastError(ctx.get()), "(none)");
    EXPECT_EQ(ctx->algorithm, -1);
    EXPECT_EQ(ctx->input_length, 76u);

    CudaBackend::storeLastError(8, "kept");
    EXPECT_EQ(lastError(other.get()), "kept");
    CudaBackend::storeLastError(8, "replaced");
    EXPECT_EQ(lastError(other.get()), "replaced");
}

TEST(CudaBackend, CryptonightRoundRunsSetUpCoreAndFinal)
{
    FakeCudaRuntime fake;
    auto ctx = newRecord(0);
    ASSERT_EQ(CudaBackend::deviceQuery(ctx.get(), 2, 4, 13, -1), 0);
    ASSERT_EQ(cryptonight_gpu_init(ctx.get()), 1);
    ASSERT_EQ(CudaBackend::setJobBlob(ctx.get(), "blob", 4, 13), 1);
    fake.calls.clear();
    uint32_t count = 7;
    uint32_t nonces[10];
    ASSERT_EQ(CudaBackend::hashCryptonight(ctx.get(), 9, 0, 100, &count, nonces), 1);
    std::vector<CudaKernel> kernels;
    for (const auto& l : fake.launches()) {
        kernels.push_back(l.kernel);
        EXPECT_EQ(l.kernel == CudaKernel::Prepare || l.kernel == CudaKernel::Final ? 0 : 13, l.algorithm);
    }
    EXPECT_EQ(kernels,
              (std::vector<CudaKernel>{CudaKernel::Prepare, CudaKernel::Phase1, CudaKernel::Phase2Quad,
                                       CudaKernel::Phase3, CudaKernel::Final}));
    EXPECT_EQ(count, 0u);

    fake.failures["memcpyToHost"] = 719;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CudaBackend::hashCryptonight(ctx.get(), 9, 0, 100, &count, nonces), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[CUDA] Error gpu 0: <cryptonight_extra_cpu_final>:454 \"fake error 719\"\n");
    EXPECT_EQ(lastError(ctx.get()), "[CUDA] Error: fake error 719");
}

TEST(CudaBackend, HostDatasetIsRegisteredOnceAndReleasedByItsLastHolder)
{
    FakeCudaRuntime fake;
    std::vector<uint8_t> dataset(64);
    auto first = newRecord(0);
    auto second = newRecord(1);
    auto never = newRecord(2);
    for (auto* ctx : {first.get(), second.get(), never.get()}) {
        ctx->dataset_host = 1;
        ctx->algorithm = 18;
    }
    // Each preparation maps the one registration; a second one of a record registers nothing.
    CudaBackend::prepareRandomx(first.get(), dataset.data(), dataset.size(), 0, 16);
    CudaBackend::prepareRandomx(second.get(), dataset.data(), dataset.size(), 0, 16);
    CudaBackend::prepareRandomx(second.get(), dataset.data(), dataset.size(), 0, 16);
    EXPECT_EQ(fake.callsNamed("hostRegister").size(), 1u);
    EXPECT_EQ(fake.callsNamed("hostRegister")[0].value, 3);
    EXPECT_EQ(CudaBackend::hostDatasetHolders(), 2u);

    never.reset(); // a record that never registered takes no one's place
    EXPECT_EQ(CudaBackend::hostDatasetHolders(), 2u);
    first.reset();
    EXPECT_TRUE(fake.callsNamed("hostUnregister").empty());
    second.reset();
    ASSERT_EQ(fake.callsNamed("hostUnregister").size(), 1u);
    EXPECT_EQ(fake.callsNamed("hostUnregister")[0].pointer, dataset.data());

    auto again = newRecord(0);
    again->dataset_host = 1;
    CudaBackend::prepareRandomx(again.get(), dataset.data(), dataset.size(), 0, 16);
    EXPECT_EQ(fake.callsNamed("hostRegister").size(), 2u);
    again.reset();
    EXPECT_EQ(CudaBackend::hostDatasetHolders(), 0u);
}

TEST(CudaBackend, FailedRegistrationLeavesNoneBehind)
{
    FakeCudaRuntime fake;
    fake.failures["hostRegister"] = 11;
    std::vector<uint8_t> dataset(64);
    auto ctx = newRecord(5);
    ctx->dataset_host = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CudaBackend::prepareRandomx(ctx.get(), dataset.data(), dataset.size(), 0, 16), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[CUDA] Error gpu 0: <reg>:51 \"fake error 11\"\n");
    EXPECT_EQ(lastError(ctx.get()), "[CUDA] Error: fake error 11");
    EXPECT_EQ(CudaBackend::hostDatasetHolders(), 0u);
    ctx.reset();
    EXPECT_TRUE(fake.callsNamed("hostUnregister").empty());
}

TEST(CudaBackend, ReleaseFreesEveryBufferOnce)
{
    FakeCudaRuntime fake;
    auto* ctx = CudaBackend::newDeviceContext(0, 0, 0);
    ASSERT_EQ(CudaBackend::deviceQuery(ctx, 1, 2, 0, -1), 0);
    ASSERT_EQ(cryptonight_gpu_init(ctx), 1);
    ASSERT_EQ(ctx->d_ctx_state2, ctx->d_ctx_state);
    EXPECT_EQ(fake.liveAllocations(), 10u);
    fake.calls.clear();
    CudaBackend::freeDeviceContext(ctx);
    EXPECT_EQ(fake.liveAllocations(), 0u);
    size_t freed = 0;
    for (const auto& c : fake.callsNamed("free")) {
        freed += c.pointer != nullptr ? 1 : 0;
    }
    EXPECT_EQ(freed, 10u) << "the shared state buffer is freed once";
    CudaBackend::freeDeviceContext(nullptr);
}

#if defined(CUDA_STUB_DRIVER) && defined(CUDA_TOOLKIT_NVRTC)

TEST(CudaBackend, DeviceInitThroughTheStubDriverFailsWithItsText)
{
    PathLoader stub(CUDA_STUB_DRIVER, CUDA_TOOLKIT_NVRTC);
    ASSERT_TRUE(stub.loaded);
    FakeCudaRuntime fake;
    fake.loader = &stub;
    auto ctx = newRecord(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CudaBackend::deviceInit(ctx.get()), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string text = lastError(ctx.get());
    ASSERT_EQ(text.rfind("[CUDA] Error: ", 0), 0u) << text;
    EXPECT_EQ(printed, "[CUDA] Error gpu 0: <deviceInit>:127 \"" + text.substr(14) + "\"\n");
    EXPECT_TRUE(fake.callsNamed("malloc").empty()) << "no buffers without a driver context";
    CudaBackend::initDriver(); // the stub's refusal is not looked at

    // A CryptonightR round cannot load its module through the stub either.
    ctx->algorithm = 3;
    ctx->module_height = ~0ull;
    ctx->blocks = 1;
    ctx->threads = 2;
    ASSERT_EQ(cryptonight_gpu_init(ctx.get()), 1);
    uint32_t count = 0;
    uint32_t nonces[10];
    testing::internal::CaptureStderr();
    EXPECT_EQ(CudaBackend::hashCryptonight(ctx.get(), 0, 9, ~0ull, &count, nonces), 0);
    const std::string moduleLine = testing::internal::GetCapturedStderr();
    const std::string moduleText = lastError(ctx.get());
    ASSERT_EQ(moduleText.rfind("[CUDA] Error: ", 0), 0u) << moduleText;
    EXPECT_EQ(moduleLine, "[CUDA] Error gpu 0: <cryptonight_gpu_hash>:891 \"" + moduleText.substr(14) + "\"\n");
    EXPECT_EQ(ctx->module_height, ~0ull);
}

#endif

TEST(CudaBackend, DeviceInitWithoutTheDriverStoresTheEmptyCallText)
{
    PathLoader none("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so");
    FakeCudaRuntime fake;
    fake.loader = &none;
    auto ctx = newRecord(3);
    EXPECT_EQ(CudaBackend::deviceInit(ctx.get()), 0);
    EXPECT_EQ(lastError(ctx.get()), "call to empty boost::function");
}
