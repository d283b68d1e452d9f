#pragma once

// Two adjacent hashing contexts over one zeroed 4 MiB scratchpad region (2 MiB each, or the
// Lite double hash's two 1 MiB halves when liteDouble() is used).

#include <cstdlib>
#include <cstring>
#include <memory>

#include "hash/CryptoNight.h"

class CryptoNightContexts
{
public:
    CryptoNightContexts()
        : m_pad(static_cast<uint8_t*>(std::aligned_alloc(64, 2 * CryptoNight::kScratchpad2M)))
        , m_ctx(new CryptoNight::Context[2]())
    {
        std::memset(m_pad.get(), 0, 2 * CryptoNight::kScratchpad2M);
        m_ctx[0].scratchpad = m_pad.get();
        m_ctx[1].scratchpad = m_pad.get() + CryptoNight::kScratchpad2M;
    }

    // The double hash's layout: one region of twice 1 MiB, split in halves.
    CryptoNight::Context* liteDouble()
    {
        m_ctx[1].scratchpad = m_pad.get() + CryptoNight::kScratchpad1M;
        return m_ctx.get();
    }

    CryptoNight::Context* get() { return m_ctx.get(); }
    uint8_t* scratchpad() { return m_pad.get(); }

private:
    struct Free
    {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> m_pad;
    std::unique_ptr<CryptoNight::Context[]> m_ctx;
};
