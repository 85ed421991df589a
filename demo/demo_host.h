// A small ASIO host: it plays a test signal on every output, reads every input, and checks that
// the inputs carry what it played (or what the device generates) at one fixed round trip. Its
// callbacks are plain functions, so each of the few hosts of a process sits in a slot of its own.
#pragma once

#include "asio/driver/asio_interface.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kzx8demo {

// The host's signal: 16 significant bits, never zero, different on each frame and channel, so
// that every wire format carries it unchanged.
int32_t testSignal(uint64_t frame, uint32_t channel);

// A sequence that the inputs should follow: the host's own signal, or the device's.
using SampleSource = std::function<int32_t(uint64_t frame, uint32_t channel)>;

// One switch as the time info told it.
struct SwitchTime {
    uint64_t samplePosition;
    uint64_t systemTimeNs;
};

// What the inputs showed.
struct InputCheck {
    uint64_t framesChecked = 0;
    uint64_t errors = 0;
    std::set<int64_t> offsets; // input frame minus source frame, each alignment seen
};

class AsioHost {
public:
    static constexpr int32_t kMaxChannels = 32;

    explicit AsioHost(IASIO* driver);
    ~AsioHost();
    AsioHost(const AsioHost&) = delete;
    AsioHost& operator=(const AsioHost&) = delete;

    IASIO* driver() const { return mDriver; }

    // The inputs follow `source` (null: they are not checked); the first `checked` inputs.
    // `loopback`: the source is the host's own signal, so the offset is the round trip.
    void expectInputs(SampleSource source, uint32_t checked, int64_t searchBack,
                      int64_t searchAhead, bool loopback);
    bool loopsBack() const { return mLoopback; }
    // The host stalls once, in the switch that follows `afterFrames` frames.
    void stallOnce(uint64_t afterFrames, uint32_t milliseconds);

    // Every input and output of the driver, at its preferred size; answers createBuffers.
    ASIOError createBuffers();
    ASIOError start() { return mDriver->start(); }
    ASIOError stop() { return mDriver->stop(); }
    void disposeBuffers();

    int32_t inputs() const { return mInputs; }
    int32_t outputs() const { return mOutputs; }
    int32_t bufferSize() const { return mBufferSize; }
    uint64_t framesPlayed() const { return mFrames; }
    uint64_t switches() const { return mSwitches; }
    const InputCheck& inputCheck() const { return mCheck; }
    const std::vector<SwitchTime>& times() const { return mTimes; }
    const std::vector<int32_t>& messages() const { return mMessages; }
    const std::vector<double>& rateChanges() const { return mRateChanges; }
    // Switches whose sample position did not follow the one before by one buffer.
    uint64_t positionJumps() const { return mPositionJumps; }

    // What the host answers to the driver's reset request (1: it will reset).
    int32_t answerReset = 1;
    // The host writes silence instead of its signal.
    bool silent = false;

private:
    template <int Slot>
    friend struct HostCallbacks;

    void onSwitch(int32_t index, const ASIOTime* time);
    void onMessage(int32_t selector) { mMessages.push_back(selector); }
    void onRateChange(double rate) { mRateChanges.push_back(rate); }
    void readInputs(int32_t index);
    void writeOutputs(int32_t index);
    void checkFrame(uint64_t frame, const int32_t* samples);
    bool align(uint64_t frame, const int32_t* samples);
    void noteTime(const ASIOTime* time);

    IASIO* mDriver;
    int mSlot;
    int32_t mInputs = 0;
    int32_t mOutputs = 0;
    int32_t mBufferSize = 0;
    std::vector<ASIOBufferInfo> mInfos;
    uint64_t mFrames = 0;
    uint64_t mSwitches = 0;

    SampleSource mSource;
    uint32_t mChecked = 0;
    int64_t mSearchBack = 0;
    int64_t mSearchAhead = 0;
    bool mLoopback = false;
    std::optional<int64_t> mOffset;
    InputCheck mCheck;

    std::optional<uint64_t> mStallAfter;
    uint32_t mStallMs = 0;

    std::vector<SwitchTime> mTimes;
    uint64_t mPositionJumps = 0;
    std::vector<int32_t> mMessages;
    std::vector<double> mRateChanges;
};

} // namespace kzx8demo
