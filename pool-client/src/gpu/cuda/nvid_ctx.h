#pragma once

#include "gpu/cuda/CudaApi.h"

#include <cstdint>
#include <string>

// One CUDA device that mines: identity, launch sizes, driver context, the CryptonightR module
// built for it and every device buffer of the CryptoNight and RandomX pipelines. Used by one
// thread at a time (the one that prepares the device and then runs its worker); never locked.
// Device pointers are addresses in the device's memory; per-hash sizes scale with
// blocks x threads (CryptoNight) or rx_batch_size (RandomX).
struct nvid_ctx
{
    int32_t cu_device = 0;
    CudaApi::CUcontext cu_context = nullptr;
    CudaApi::CUmodule cu_module = nullptr; // run-time compiled CryptonightR program, null when none
    CudaApi::CUfunction cu_kernel = nullptr; // its phase-2 kernel
    int32_t algorithm = -1; // CUDA algorithm number 0..23, -1 for none
    uint64_t module_height = 0; // height the CryptonightR module was built for
    int32_t device_id = 0; // CUDA ordinal, also printed in error lines
    std::string device_name;
    int32_t arch_major = 0;
    int32_t arch_minor = 0;
    int32_t sm_count = 0;
    int32_t blocks = 0; // negative: let the device check choose
    int32_t threads = 0; // negative: let the device check choose
    int32_t bfactor = 0; // the main loop runs as 2^bfactor consecutive launches
    int32_t part_sleep_us = 0;
    int32_t clock_rate = 0; // kHz
    int32_t memory_clock_rate = 0; // kHz
    uint64_t memory_total = 0;
    uint64_t memory_free = 0;
    int32_t pci_bus_id = 0;
    int32_t pci_device_id = 0;
    int32_t pci_domain_id = 0;
    int32_t sync_mode = 3; // 0 automatic, 1 spin, 2 yield, otherwise blocking
    bool ready = false; // CryptoNight buffers allocated

    uint32_t* d_input = nullptr; // job blob, 128 bytes
    uint32_t input_length = 0;
    uint32_t* d_found_count = nullptr; // 4 bytes
    uint32_t* d_found_nonces = nullptr; // up to 10 nonces
    uint32_t* d_long_state = nullptr; // scratchpads
    uint64_t long_state_size = 0;
    uint32_t* d_ctx_state = nullptr; // 200 bytes per hash
    uint32_t* d_ctx_state2 = nullptr; // second state for CUDA family 3, else the same as d_ctx_state
    uint32_t* d_ctx_a = nullptr;
    uint32_t* d_ctx_b = nullptr;
    uint32_t* d_round_keys_1 = nullptr; // 160 bytes per hash
    uint32_t* d_round_keys_2 = nullptr; // 160 bytes per hash
    uint32_t* d_text_blocks = nullptr; // 128 bytes per hash

    uint32_t rx_batch_size = 0;
    int32_t dataset_host = -1; // -1 not decided, 0 device copy, >0 host dataset mapped into the device
    void* d_rx_dataset = nullptr;
    void* d_rx_hashes = nullptr; // 64 bytes per hash
    void* d_rx_entropy = nullptr; // 2688 bytes per hash
    void* d_rx_vm_states = nullptr; // 2560 bytes per hash
    void* d_rx_rounding = nullptr; // 4 bytes per hash
    // Counted as a holder of the shared host dataset, so that only a record that registered
    // releases the registration.
    bool rx_dataset_registered = false;
};
