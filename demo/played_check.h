// What the device played, compared with the host's signal as it comes: from the first frame of
// the signal on, every frame must be the next one. What the device plays after the last frame of
// the signal (on after the host stopped) is not counted.
#pragma once

#include "sim/devices/device_model.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kzx8demo {

class PlayedCheck {
public:
    PlayedCheck(kxsim::devices::Device& device, const kxsim::devices::DeviceRow& row);

    // Takes what the device played since the last call, so that a long run keeps no more than
    // one stretch of it. `written`: the frames of the signal the host has written so far.
    void take(uint64_t written);

    uint64_t frames() const { return mFrames; }
    uint64_t errors() const { return mErrors; }

private:
    using Frame = std::pair<int32_t, int32_t>; // channels 0 and 1, left-aligned

    std::vector<Frame> takeFrames();
    void check(Frame frame, uint64_t written);
    bool find(Frame frame, uint64_t written, uint64_t& at) const;

    kxsim::devices::Device& mDevice;
    const kxsim::devices::DeviceRow& mRow;
    std::vector<uint8_t> mPartial; // bytes of a wire frame not complete yet
    bool mAligned = false;
    uint64_t mNext = 0;    // the signal's frame expected next
    uint64_t mPending = 0; // frames that did not match since the last one that did
    uint64_t mUnmatched = 0;
    uint64_t mFrames = 0;
    uint64_t mErrors = 0;
};

} // namespace kzx8demo
