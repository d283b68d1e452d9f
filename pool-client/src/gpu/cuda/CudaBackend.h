#pragma once

#include "gpu/cuda/nvid_ctx.h"

#include <cstddef>
#include <cstdint>

// The small function interface through which a miner drives one CUDA device: create a record,
// check and initialise the device, hand over jobs, run rounds, release the record. Operations
// that do device work return 1 or 0, let no error out and keep the error's text per device.
namespace CudaBackend {

// Starts the driver (flags 0); its result is not used.
void initDriver();
// A record with every field zero except algorithm -1, sync_mode 3, dataset_host -1 and these.
nvid_ctx* newDeviceContext(int32_t deviceId, int32_t bfactor, int32_t partSleepUs);
// Stores the values (algorithm 24 or more becomes -1) and returns the device check's result.
int32_t deviceQuery(nvid_ctx* ctx, int32_t blocks, int32_t threads, uint32_t algorithm, int32_t datasetHost);
int32_t deviceInit(nvid_ctx* ctx);
int32_t setJobBlob(nvid_ctx* ctx, const void* blob, uint64_t length, uint32_t algorithm);
int32_t prepareRandomx(nvid_ctx* ctx, const void* dataset, uint64_t length, int32_t unused, uint32_t batch);
int32_t hashRandomx(nvid_ctx* ctx, uint32_t startNonce, uint64_t target, uint32_t* count, uint32_t* nonces);
int32_t hashCryptonight(nvid_ctx* ctx, uint32_t startNonce, uint64_t height, uint64_t target, uint32_t* count,
                        uint32_t* nonces);
void freeDeviceContext(nvid_ctx* ctx);

const char* apiVersionString();
// Kind 0: the interface's version 2; 1: driver version; 2: runtime version; others 0.
uint32_t versionNumber(int32_t kind);
uint32_t countDevices();
const char* deviceName(const nvid_ctx* ctx);
// An int32 field by kind (0 device_id ... 16 dataset_host); null record or other kind: 0.
int32_t readDeviceProperty(const nvid_ctx* ctx, int32_t kind);
int32_t deviceProperty(const nvid_ctx* ctx, int32_t kind);
// Kind 11 total, 12 free; anything else 0.
uint64_t deviceMemorySize(const nvid_ctx* ctx, int32_t kind);
// The device's last error, null when there is none; valid until the next operation on it.
const char* lastErrorText(const nvid_ctx* ctx);
void storeLastError(int32_t deviceId, const char* text);

// Holders of the shared host-dataset registration (for tests and diagnostics).
uint32_t hostDatasetHolders();

} // namespace CudaBackend
