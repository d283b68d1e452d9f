#pragma once

// The threads of one hash on the processor, in lockstep: a stage runs on every lane before the
// next one starts (the barrier), and a gather goes through the lanes' shared slots with the
// device code's own put and take. `reversed` runs each stage from the last lane to the first, so
// a lane that read what another wrote within a stage would change the answer.

#include <cstdint>

template <class L> struct LockstepGroup
{
    using LaneType = L;
    static constexpr uint32_t N = L::kLanes;

    explicit LockstepGroup(bool reversed = false)
        : reversed(reversed)
    {
        for (uint32_t i = 0; i < N; ++i) {
            lanes[i].lane = i;
        }
    }

    template <class F> void each(F f)
    {
        for (uint32_t i = 0; i < N; ++i) {
            f(lanes[reversed ? N - 1 - i : i]);
        }
    }

    void gather(bool rotated)
    {
        each([this](L& l) { putSlot(slots, l); });
        each([this, rotated](L& l) { takeSlots(slots, l, rotated); });
    }

    L lanes[N];
    bool reversed;
    typename L::SlotWord slots[L::kSlotWords] = {};
};
