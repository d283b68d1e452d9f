#include "miner/Ethash/EthashMiner.h"

#include "HashRateCalculator.h"
#include "gpu/opencl/OpenCLErrors.h"
#include "gpu/opencl/ethash/EthashClContext.h"
#include "hash/ThreadSignals.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iostream>
#include <stdexcept>

namespace Ethash {

namespace {

// Count, hash count and abort word; the source of the non-blocking clears, so never on the stack.
const uint8_t ZeroWords[12] = {};
// Nonces already verified: a run may search part of the previous run's range again.
constexpr size_t RememberedNonces = 64;

[[noreturn]] void failCall(const char* prefix, cl_int status, const char* text)
{
    std::cerr << prefix << openclErrorName(status) << std::endl;
    throw std::runtime_error(text);
}

} // namespace

void Miner::openclWorker(uint64_t startNonce, std::string* status, EthashClContext* context, HashRateCalculator* meter)
{
    CryptoNight::blockAsyncSignals();
    try {
        mineOnOpenCL(startNonce, status, *context, *meter);
    } catch (const std::exception& e) {
        reportGpuFailure(status, e);
    }
}

void Miner::mineOnOpenCL(uint64_t startNonce, std::string* status, EthashClContext& cl, HashRateCalculator& meter)
{
    setWorkerStatus(*status, "running");
    int deviceEpoch = -1;
    uint64_t nextStart = startNonce;
    std::shared_ptr<const Job> mined; // the job the device is set up for
    std::shared_ptr<const Job> flightJob; // the job of the run in flight
    uint64_t flightStart = 0;
    std::deque<uint64_t> verified;
    std::vector<uint8_t> output(EthashClContext::kOutputBytes);

    while (m_running.load()) {
        // 1. What the run that just ended found.
        uint32_t counts[2] = {0, 0};
        if (cl.queue) {
            clEnqueueReadBuffer(cl.queue.get(), cl.outputBuffer.get(), CL_TRUE, EthashClContext::kCountOffset,
                                sizeof(counts), counts, 0, nullptr, nullptr);
            if (counts[0] != 0) {
                const size_t records = std::min<size_t>(counts[0], EthashClContext::kMaxOutputs);
                clEnqueueReadBuffer(cl.queue.get(), cl.outputBuffer.get(), CL_TRUE, 0, records * 64, output.data(), 0,
                                    nullptr, nullptr);
            }
            clEnqueueWriteBuffer(cl.queue.get(), cl.outputBuffer.get(), CL_FALSE, EthashClContext::kCountOffset,
                                 sizeof(ZeroWords), ZeroWords, 0, nullptr, nullptr);
        }
        std::memcpy(&output[EthashClContext::kCountOffset], &counts[0], sizeof(counts[0]));
        std::vector<EthashClContext::SearchHit> hits = EthashClContext::parseResults(output.data());
        if (flightJob) {
            for (uint32_t gid : plantedOpenCLHits(flightStart)) {
                hits.push_back({gid, {}});
            }
        }
        const uint32_t hashCount = counts[1];

        // 2./3./4. A new job: the DAG of its epoch, then header, target and nonces.
        const std::shared_ptr<const Job> current = pollJob();
        if (!current) {
            continue;
        }
        if (current != mined) {
            {
                std::lock_guard<std::mutex> build(m_openclBuildMutex);
                if (current->epoch != deviceEpoch) {
                    setWorkerStatus(*status, "building DAG");
                    deviceEpoch = current->epoch;
                    std::cout << "Building DAG on GPU..." << std::endl;
                    try {
                        cl.dropAbortQueue();
                        cl.init(current->epoch);
                        cl.openAbortQueue();
                        setWorkerStatus(*status, "running");
                        handOverDag(current->epoch, [&cl](ethash_hash1024* items, size_t bytes) {
                            const cl_int read = clEnqueueReadBuffer(cl.queue.get(), cl.dagBuffer.get(), CL_FALSE, 0,
                                                                    bytes, items, 0, nullptr, nullptr);
                            const cl_int finished = clFinish(cl.queue.get());
                            if (read != CL_SUCCESS || finished != CL_SUCCESS) {
                                throw std::runtime_error("clEnqueueReadBuffer (dagBuffer) error: "
                                                         + std::to_string(read | finished));
                            }
                        });
                    } catch (...) {
                        // Processor workers waiting for this DAG build their own.
                        graphicsDagFailed();
                        throw;
                    }
                }
            }
            nextStart = startNonce;
            cl_int written =
                clEnqueueWriteBuffer(cl.queue.get(), cl.headerBuffer.get(), CL_FALSE, 0, EthashClContext::kHeaderBytes,
                                     current->headerHash.bytes, 0, nullptr, nullptr);
            if (written != CL_SUCCESS) {
                failCall("clEnqueueWriteBuffer (headerBuffer) error: ", written, "OpenCL set new job error");
            }
            written =
                clEnqueueWriteBuffer(cl.queue.get(), cl.outputBuffer.get(), CL_FALSE, EthashClContext::kCountOffset,
                                     sizeof(ZeroWords), ZeroWords, 0, nullptr, nullptr);
            if (written != CL_SUCCESS) {
                failCall("clEnqueueWriteBuffer (outputBuffer) error: ", written, "OpenCL set new job error");
            }
            cl_mem outputMem = cl.outputBuffer.get();
            cl_mem headerMem = cl.headerBuffer.get();
            cl_mem dagMem = cl.dagBuffer.get();
            const uint32_t items = cl.dagItems;
            const uint64_t target = current->target;
            cl_int args = clSetKernelArg(cl.searchKernel.get(), 0, sizeof(cl_mem), &outputMem);
            args |= clSetKernelArg(cl.searchKernel.get(), 1, sizeof(cl_mem), &headerMem);
            args |= clSetKernelArg(cl.searchKernel.get(), 2, sizeof(cl_mem), &dagMem);
            args |= clSetKernelArg(cl.searchKernel.get(), 3, sizeof(items), &items);
            args |= clSetKernelArg(cl.searchKernel.get(), 5, sizeof(target), &target);
            if (args != CL_SUCCESS) {
                failCall("clSetKernelArg error: ", args, "OpenCL set new job error");
            }
            mined = current;
            takeUp(*mined);
        }

        // 5. The next run goes out before this one's hits are checked, so the device never waits.
        cl_int launched = clSetKernelArg(cl.searchKernel.get(), 4, sizeof(nextStart), &nextStart);
        if (launched != CL_SUCCESS) {
            failCall("clSetKernelArg error: ", launched, "OpenCL mining error");
        }
        launched = clEnqueueNDRangeKernel(cl.queue.get(), cl.searchKernel.get(), 1, nullptr, &cl.globalWorkSize,
                                          &cl.localWorkSize, 0, nullptr, nullptr);
        if (launched != CL_SUCCESS) {
            failCall("clEnqueueNDRangeKernel error: ", launched, "OpenCL mining error");
        }

        // 6. Every hit is hashed again on the processor; only what it confirms leaves.
        bool valid = true;
        if (flightJob && !hits.empty()) {
            const Dataset dataset = hostCopy();
            for (const EthashClContext::SearchHit& hit : hits) {
                const uint64_t nonce = flightStart + hit.gid;
                if (std::find(verified.begin(), verified.end(), nonce) != verified.end()) {
                    continue;
                }
                verified.push_back(nonce);
                if (verified.size() > RememberedNonces) {
                    verified.pop_front();
                }
                if (!dataset.full && !dataset.light) {
                    valid = false;
                    continue;
                }
                ethash_result result = dataset.hash(flightJob->headerHash, nonce);
                if (hashHead(result.final_hash) < flightJob->target) {
                    result.mix_hash = hit.mix;
                    sendShare(makeShare(*flightJob, nonce, result));
                } else {
                    valid = false;
                }
            }
        }
        if (flightJob != mined) {
            verified.clear();
        }

        // 7. The run just launched is now in flight.
        flightJob = mined;
        flightStart = nextStart;
        const uint64_t searched = uint64_t(hashCount) * cl.localWorkSize;
        nextStart = flightStart + searched;
        if (valid && searched > 0) {
            meter.add(searched);
        }
    }
    if (cl.queue) {
        clFinish(cl.queue.get());
    }
}

} // namespace Ethash
