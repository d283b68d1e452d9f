#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "hash/equihash/EquihashSolver.h"

namespace Equihash {

// Wagner's algorithm for Equihash (200,9) on one processor thread, in a private work area.
class EquihashCpuSolver : public EquihashSolver
{
public:
    // The hashing phase runs two BLAKE2b evaluations per step with AVX, or one at a time on
    // processors without it; both give the same solutions.
    enum class Form { Avx, Portable };

    static constexpr size_t kWorkAreaSize = 178037248;
    static constexpr uint32_t kMaxSolutions = 64;

    static bool formSupported(Form form);
    static Form bestForm();

    // Allocates and zero-fills the work area; std::bad_alloc when it cannot.
    EquihashCpuSolver();
    // std::runtime_error when this processor cannot run the form.
    explicit EquihashCpuSolver(Form form);

    void prepare(const uint8_t* header) override;
    // Uses only the nonce; the header's bytes 0..135 came with prepare.
    uint32_t solve(const uint8_t* header, uint32_t nonce) override;
    bool getSolution(uint8_t* block, uint32_t n) override;

    Form form() const { return m_form; }

private:
    struct FreeArea
    {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeArea> m_workArea;
    uint8_t* m_context; // first 4 KiB boundary in the work area
    Form m_form;
    uint32_t m_count = 0;
};

} // namespace Equihash
