#pragma once

#include "miner/RandomX/DatasetView.h"
#include "miner/RandomX/rx_opencl/RxClContext.h"

#include <cstdint>
#include <string>
#include <vector>

// The RandomX OpenCL back end. Results: 0 success, 1 wrong arguments, 2 OpenCL error; every
// message goes to the logger "core" at warning level.

// Opens the platform, makes one context over the records' devices and readies each record.
// Serialised process-wide (dataset slots, GCN images).
size_t InitOpenCL(RxClContext* records, size_t count, uint64_t platform_index, const RandomX::DatasetView& dataset);

// The per-device half of InitOpenCL; `context` is the start's context.
size_t InitOpenCLGpu(cl_context context, RxClContext& record, const char* source, const RandomX::DatasetView& dataset);

// Uploads the dataset when the seed changed, then the blob padded to 128 bytes, its length and
// the target. `blob` is the worker's 128-byte buffer.
size_t RXSetJob(RxClContext& record, uint8_t* blob, uint64_t length, uint64_t target, const uint8_t* seed,
                const RandomX::DatasetView& dataset);

// One batch of `intensity` hashes from start_nonce; `results` receives the 1024-byte block.
size_t RXRunJob(RxClContext& record, uint8_t* results);

namespace RxOpenCL {

// Test seam: build `randomx_run` from this OpenCL C text instead of the GCN image (empty: the
// image). Lets the launch sequence run where no GCN device exists.
void setRunKernelSourceForTests(const std::string& source);

// The GCN image InitOpenCLGpu loads for a gcn_version, as patched so far.
std::vector<uint8_t> gcnImage(uint32_t gcnVersion);

} // namespace RxOpenCL
