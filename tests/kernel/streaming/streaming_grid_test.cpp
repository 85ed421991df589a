// Every model, every direction it has, through the control interface alone: the host sets the
// performance mode with the property request and the format with its own request, reads the
// buffer size and the output lead back from the device settings, and then streams as a
// double-buffered host does. A pseudo-random signal, different on each channel, arrives bit-exact
// at the model's resolution, no frame is lost or repeated after the first 100 ms of the
// attachment, and no FIFO of the model runs over or dry; nothing is allocated meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/device/kx_device.h"
#include "kernel/frame/driver_entry.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kxsim/world.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/device_settings.h"
#include "shared/property_request.h"
#include "sim/usb/usb_bus.h"

namespace {

using kxsim::devices::generatedSample;

constexpr char kServiceKey[] =
    "\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\MERAVON_KZX8_USB";
constexpr int kSettleMs = 100;
constexpr int kCheckedMs = 600;

// The host's signal: right-aligned 24 bits, different on each frame and channel.
int32_t hostSample(uint64_t frame, uint32_t channel)
{
    return generatedSample(frame + 7777, channel) >> 8;
}

int32_t leftAligned(int32_t sample)
{
    return static_cast<int32_t>(static_cast<uint32_t>(sample) << 8);
}

int32_t keepBits(int32_t leftAlignedSample, uint32_t bits)
{
    return static_cast<int32_t>(static_cast<uint32_t>(leftAlignedSample) &
                                (0xFFFFFFFFu << (32 - bits)));
}

enum class Inputs { None, Loopback, Generated };

struct Model {
    const char* row;
    const char* hardwareId;
    uint32_t outChannels, inChannels;
    uint32_t bits;        // on the wire, both directions
    Inputs inputs;        // what the inputs that are not looped back carry is generated
    uint32_t looped;      // inputs that carry the outputs
    bool followsClock;    // the stream runs at the device's clock, so it may be off
    uint32_t highestRate; // with the channel counts below at that rate
    uint32_t highOut, highIn;
    uint32_t maskedInputs = 0; // a bit for each input that the driver silences
    // The shortest mode's output lead (9 ms at 44.1 kHz, 7 at 96 kHz, less the input side) leaves
    // less than a millisecond over what the bit-transposed bulk path holds in flight: a host that
    // answers within the millisecond, as this one does, cannot meet it, and 10-frame blocks of a
    // finished transfer play silent.
    bool shortestModeFits = true;
    // The LX50: the wire carries this many of the six host channels each way, and the output
    // passes the gain matrix below on its way to the wire.
    uint32_t wireOut = 0, wireIn = 0;
};

// The gain matrix that the host sets on the LX50: each device output mixes three host channels
// with gains that sum below 1, so that the truncation of each term shows and nothing clips.
struct Gain {
    int32_t numerator, denominator;
};
Gain lx50Gain(uint32_t output, uint32_t host)
{
    if (host == output)
        return {1, 2};
    if (host == (output + 1) % 6)
        return {1, 3};
    if (host == (output + 5) % 6)
        return {2, 15};
    return {0, 1};
}

// Device output w of the LX50 for host frame k: its row of the matrix over the host's six
// channels, each term truncated, the sum clipped to 24 bits and left-aligned.
int32_t lx50Output(uint64_t k, uint32_t w)
{
    int64_t sum = 0;
    for (uint32_t c = 0; c < 6; ++c) {
        Gain g = lx50Gain(w, c);
        sum += int64_t{hostSample(k, c)} * g.numerator / g.denominator;
    }
    if (sum < -0x800000)
        return INT32_MIN;
    if (sum > 0x7FFFFF)
        return 0x7FFFFF00;
    return leftAligned(static_cast<int32_t>(sum));
}

constexpr Model kModels[] = {
    {"class", "USB\\VID_0A4A&PID_AA03", 2, 2, 16, Inputs::Loopback, 2, true, 48000, 2, 2},
    {"vendor", "USB\\VID_0A4A&PID_C0D1", 2, 2, 24, Inputs::Loopback, 2, true, 48000, 2, 2},
    {"out-only", "USB\\VID_0A4A&PID_5A01", 2, 0, 24, Inputs::None, 0, false, 48000, 2, 0},
    {"in-only", "USB\\VID_0A4A&PID_5A02", 0, 2, 24, Inputs::Generated, 0, true, 48000, 0, 2},
    {"callback", "USB\\VID_133E&PID_0815", 2, 2, 24, Inputs::Loopback, 2, true, 48000, 2, 2},
    // Inputs 3 and 4 of the mixed model carry its digital input, silenced without a signal.
    {"mixed", "USB\\VID_0644&PID_800F", 4, 4, 24, Inputs::Generated, 0, true, 96000, 4, 4, 0xC},
    {"bulk", "USB\\VID_0A4A&PID_FFDB", 8, 8, 24, Inputs::Loopback, 8, true, 96000, 8, 8, 0, false},
    {"bulk-wide", "USB\\VID_0A4A&PID_0003", 8, 16, 24, Inputs::Loopback, 8, true, 96000, 8, 32, 0,
     false},
    {"q48", "USB\\VID_0A4A&PID_D064", 32, 32, 24, Inputs::Loopback, 32, true, 192000, 8, 8},
    // The LX50 in each of its three layouts (4, 6 and 2 outputs on the wire). Its inputs 3 and 4
    // carry the digital input, silenced without a signal.
    {"lx50", "USB\\VID_0644&PID_8041", 6, 6, 24, Inputs::Loopback, 6, true, 192000, 6, 6, 0xC, true,
     4, 6},
    {"lx50-6out", "USB\\VID_0644&PID_8041", 6, 6, 24, Inputs::Loopback, 6, true, 192000, 6, 6, 0xC,
     true, 6, 4},
    {"lx50-stereo", "USB\\VID_0644&PID_8041", 6, 6, 24, Inputs::Loopback, 6, true, 192000, 6, 6,
     0xC, true, 2, 2},
};

struct GridCase {
    const Model* model;
    uint32_t rate;
    uint32_t mode;
    double ppm;
};

std::string caseName(const testing::TestParamInfo<GridCase>& info)
{
    const GridCase& c = info.param;
    std::string name = c.model->row;
    std::replace(name.begin(), name.end(), '-', '_');
    name += "_" + std::to_string(c.rate) + "_mode" + std::to_string(c.mode);
    name += c.ppm > 0 ? "_fast" : c.ppm < 0 ? "_slow" : "_exact";
    return name;
}

std::vector<GridCase> grid()
{
    std::vector<GridCase> cases;
    for (const Model& model : kModels)
        for (uint32_t rate : {44100u, model.highestRate})
            for (uint32_t mode : {1u, 4u, 6u})
                for (double ppm :
                     model.followsClock ? std::vector<double>{200, -200} : std::vector<double>{0})
                    if (mode != 1 || model.shortestModeFits)
                        cases.push_back({&model, rate, mode, ppm});
    return cases;
}

// Sample c of frame f of what was recorded, left-aligned; the frame count.
using Recording = std::function<int32_t(size_t, uint32_t)>;

// From the first frame on, channel c is one contiguous run of expected(k, c) for some k:
// answers the frames that break it, or -1 when the channel's signal is not there.
long breaksInChannel(const Recording& recorded, size_t frames, uint32_t channel,
                     const std::function<int32_t(uint64_t, uint32_t)>& expected, uint64_t within)
{
    uint64_t k = 0;
    if (expected(0, channel) == 0 && expected(1, channel) == 0)
        within = 1; // a silent channel
    while (k < within && !(recorded(0, channel) == expected(k, channel) &&
                           recorded(1, channel) == expected(k + 1, channel)))
        ++k;
    if (k == within)
        return -1;
    long breaks = 0;
    for (size_t f = 0; f < frames; ++f)
        breaks += recorded(f, channel) != expected(k + f, channel);
    return breaks;
}

class Host {
    const GridCase& mCase; // first: the members below use it
    const Model& mModel;

public:
    explicit Host(const GridCase& c) : mCase(c), mModel(*c.model)
    {
        port.device().clock().setPpm(c.ppm);
        world.runFor(300);
    }

    ~Host()
    {
        if (mFile)
            process.close(mFile);
        world.runFor(20);
        bus.unplug(port);
        world.runFor(100);
    }

    uint32_t outChannels() const { return high() ? mModel.highOut : mModel.outChannels; }
    uint32_t inChannels() const { return high() ? mModel.highIn : mModel.inChannels; }

    // The mode, the format and the attachment, each through the control interface.
    void start()
    {
        std::vector<std::string> names = world.deviceInterfaces(GUID_KXDEVICE_INTERFACE);
        ASSERT_EQ(names.size(), 1u);
        mFile = process.open(names[0] + "\\IO_ASIO");
        ASSERT_NE(mFile, nullptr);
        auto* obx = request<OBXRequest>();
        obx->mCommand = OBX_SetPerformanceMode;
        uint32_t mode = mCase.mode;
        std::memcpy(obx->mPayload, &mode, sizeof(mode));
        ASSERT_EQ(process.deviceIoControl(mFile, KXIOCTL_OBX_REQUEST, obx, sizeof(*obx), obx,
                                          sizeof(*obx)),
                  STATUS_SUCCESS);
        if (mModel.wireOut) {
            ASSERT_NO_FATAL_FAILURE(setLx50Matrix());
        }
        auto* format = request<StreamFormat>();
        *format = {mCase.rate, inChannels(), outChannels(), mModel.bits, mModel.bits, 0};
        ASSERT_EQ(control(KXIOCTL_SET_STREAM_FORMAT, format), STATUS_SUCCESS);
        world.runFor(50);
        auto* settings = request<DeviceSettings>();
        ASSERT_EQ(control(KXIOCTL_GET_DEVICE_SETTINGS, settings), STATUS_SUCCESS);
        ASSERT_EQ(settings->PerformanceMode, mCase.mode);
        mBuffer = settings->BufferSize;
        mLead = settings->totalLatency;
        attach();
    }

    // Every millisecond: each buffer of input that is waiting is taken, and one buffer of output
    // is written for it, the output lead ahead.
    void run(int milliseconds, bool record)
    {
        for (int t = 0; t < milliseconds; ++t) {
            world.runFor(1);
            while (static_cast<int32_t>(input().loadWritePosition() - mPosition) >=
                   static_cast<int32_t>(mBuffer))
                serveBuffer(record);
        }
    }

    kxsim::World world{11};
    kxsim::Driver driver = world.startDriver("mekzx8_usb", DriverEntry, kServiceKey);
    kxsim::usb::Bus bus{(world.pnp().bindDriver(mCase.model->hardwareId, driver), world)};
    kxsim::usb::Port& port = bus.plug(mCase.model->row);
    kxsim::Process process = world.createProcess();
    std::vector<int32_t> received; // every recorded input frame, interleaved
    uint32_t inputs = 0;           // of the input ring
    uint32_t buffer() const { return mBuffer; }
    uint32_t lead() const { return mLead; }

private:
    bool high() const { return mCase.rate != 44100; }

    template <typename T>
    T* request()
    {
        auto* record = static_cast<T*>(process.allocate(sizeof(T)));
        std::memset(record, 0, sizeof(T));
        return record;
    }

    template <typename T>
    NTSTATUS control(ULONG code, T* record)
    {
        return process.deviceIoControl(mFile, code, nullptr, 0, record, sizeof(T));
    }

    void setLx50Matrix()
    {
        for (uint32_t output = 0; output < 6; ++output) {
            auto* obx = request<OBXRequest>();
            obx->mCommand = OBX_SetMixerData;
            OBXMixerRowPayload row{output, {}};
            for (uint32_t c = 0; c < OBX_MIXER_ROW_ENTRIES; ++c)
                row.mRow[c] = {0, 1};
            for (uint32_t c = 0; c < 6; ++c)
                row.mRow[c] = {lx50Gain(output, c).numerator, lx50Gain(output, c).denominator};
            std::memcpy(obx->mPayload, &row, sizeof(row));
            ASSERT_EQ(process.deviceIoControl(mFile, KXIOCTL_OBX_REQUEST, obx, sizeof(*obx), obx,
                                              sizeof(*obx)),
                      STATUS_SUCCESS);
        }
    }

    void attach()
    {
        mBlock = request<AudioSMClient>();
        auto* attach = request<KxStreamAttach>();
        attach->mAttach = 1;
        attach->mClientBlock = reinterpret_cast<uint64_t>(mBlock);
        ASSERT_EQ(control(KXIOCTL_ATTACH_STREAM, attach), STATUS_SUCCESS);
        mBlock->mTriggerFrames = static_cast<int32_t>(mBuffer);
        mBlock->mAttached = 1;
        ASSERT_TRUE(world.runUntil([&] { return mBlock->rtsFramePosIn >= 0; }, 100));
        mShape = mBlock->mRing.statedGeometry();
        mPosition = static_cast<uint32_t>(mBlock->rtsFramePosIn);
        inputs = input().mChannelsPerFrame;
    }

    const AudioSM& input()
    {
        return KxKernelDevice::fromDeviceObject(world.pnp().top(port.node()))
            ->driverSM()
            ->inputRing();
    }

    void serveBuffer(bool record)
    {
        const AudioSM& ring = input();
        for (uint32_t f = 0; record && f < mBuffer; ++f)
            for (uint32_t c = 0; c < inputs; ++c)
                received.push_back(ring.mSamples[((mPosition + f) % ring.mMaxFrames) * inputs + c]);
        mPosition += mBuffer;
        mBlock->rtsFramePosIn = static_cast<int32_t>(mPosition);
        mSamples.resize(size_t{mBuffer} * mShape.channels);
        for (uint32_t f = 0; f < mBuffer; ++f)
            for (uint32_t c = 0; c < mShape.channels; ++c)
                mSamples[f * mShape.channels + c] = hostSample(mWritten + f, c);
        mBlock->mRing.write(mShape, mSamples.data(), mBuffer, mLead);
        mWritten += mBuffer;
    }

    HANDLE mFile = nullptr;
    AudioSMClient* mBlock = nullptr;
    AudioRingGeometry mShape{};
    uint32_t mBuffer = 0;
    uint32_t mLead = 0;
    uint32_t mPosition = 0;
    uint64_t mWritten = 0;
    std::vector<int32_t> mSamples;
};

// The FIFO counts of whichever engine the model streams with.
struct FifoCounts {
    uint64_t playbackOver = 0, playbackUnder = 0, captureOver = 0;

    static FifoCounts of(kxsim::usb::Port& port)
    {
        FifoCounts counts;
        if (auto* audio = port.device().audio()) {
            counts.playbackOver += audio->playback().overruns();
            counts.playbackUnder += audio->playback().underruns();
            counts.captureOver += audio->capture().overruns();
        }
        if (auto* bulk = port.device().bulkAudio()) {
            counts.playbackUnder += bulk->underruns();
            counts.captureOver += bulk->overruns();
        }
        return counts;
    }
    bool operator==(const FifoCounts&) const = default;
};

std::vector<std::string> poolBlocks(const kxsim::World& world)
{
    std::vector<std::string> blocks;
    for (const std::string& line : world.outstanding())
        if (line.starts_with("pool block"))
            blocks.push_back(line);
    return blocks;
}

// What the device played since the recording was switched on, left-aligned.
Recording playedBy(kxsim::usb::Port& port, uint32_t channels, uint32_t bits, size_t* frames)
{
    if (auto* bulk = port.device().bulkAudio(); bulk && bulk->played().size()) {
        const auto& played = bulk->played();
        *frames = played.size();
        return [&played](size_t f, uint32_t c) { return played[f][c]; };
    }
    const std::vector<uint8_t>& bytes = port.device().audio()->played();
    uint32_t width = bits / 8;
    *frames = bytes.size() / (size_t{channels} * width);
    return [&bytes, channels, width](size_t f, uint32_t c) {
        const uint8_t* b = &bytes[(f * channels + c) * width];
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; ++i)
            v |= uint32_t{b[i]} << (8 * (i + 4 - width));
        return static_cast<int32_t>(v);
    };
}

void recordPlayback(kxsim::usb::Port& port)
{
    if (auto* audio = port.device().audio())
        audio->recordPlayback(true);
    if (auto* bulk = port.device().bulkAudio())
        bulk->recordPlayback(true);
}

using Expected = std::function<int32_t(uint64_t, uint32_t)>;

// What the device plays on each of its outputs: the host's signal, or on the LX50 what the
// matrix makes of it (the mapping converters take the first wire channels of the six).
Expected expectedOutput(const Model& model)
{
    const uint32_t bits = model.bits;
    if (model.wireOut)
        return [bits](uint64_t k, uint32_t w) { return keepBits(lx50Output(k, w), bits); };
    return
        [bits](uint64_t k, uint32_t ch) { return keepBits(leftAligned(hostSample(k, ch)), bits); };
}

// What arrives on host input `ch`: silence where the driver masks it, what the device heard on
// the output of that number where it loops back, otherwise its own signal. On the LX50 the
// decoder fills the host inputs beyond the wire's with silence.
Expected expectedInput(const Model& model, uint32_t outs, uint32_t ch)
{
    const uint32_t bits = model.bits;
    bool masked = model.maskedInputs >> ch & 1;
    if (masked || (model.wireIn && ch >= model.wireIn))
        return [](uint64_t, uint32_t) { return 0; };
    uint32_t looped = model.wireOut ? model.wireOut : std::min(model.looped, outs);
    if (ch < looped)
        return expectedOutput(model);
    return [bits](uint64_t k, uint32_t x) { return keepBits(generatedSample(k, x), bits); };
}

class StreamingGrid : public testing::TestWithParam<GridCase> {};

TEST_P(StreamingGrid, SignalArrivesBitExactWithNoFrameLostAndNoFifoFault)
{
    const GridCase& c = GetParam();
    Host host(c);
    ASSERT_NO_FATAL_FAILURE(host.start());
    host.run(kSettleMs, false);
    EXPECT_EQ(host.port.device().clock().rate(), c.rate);
    FifoCounts settled = FifoCounts::of(host.port);
    std::vector<std::string> held = poolBlocks(host.world);
    recordPlayback(host.port);
    host.run(kCheckedMs, true);
    EXPECT_EQ(FifoCounts::of(host.port), settled);
    EXPECT_EQ(poolBlocks(host.world), held) << "allocated or freed while streaming";

    const uint32_t bits = c.model->bits;
    const uint64_t within = uint64_t{c.rate} * 2;
    if (uint32_t outs = host.outChannels()) {
        uint32_t wire = c.model->wireOut ? c.model->wireOut : outs;
        size_t frames = 0;
        Recording played = playedBy(host.port, wire, bits, &frames);
        ASSERT_GT(frames, size_t{c.rate} / 2);
        for (uint32_t ch = 0; ch < wire; ++ch)
            EXPECT_EQ(breaksInChannel(played, frames, ch, expectedOutput(*c.model), within), 0)
                << "output " << ch;
    }
    if (uint32_t ins = host.inChannels()) {
        ASSERT_EQ(host.inputs, ins);
        size_t frames = host.received.size() / ins;
        ASSERT_GT(frames, size_t{c.rate} / 2);
        Recording received = [&](size_t f, uint32_t ch) { return host.received[f * ins + ch]; };
        for (uint32_t ch = 0; ch < ins; ++ch)
            EXPECT_EQ(breaksInChannel(received, frames, ch,
                                      expectedInput(*c.model, host.outChannels(), ch), within * 4),
                      0)
                << "input " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, StreamingGrid, testing::ValuesIn(grid()), caseName);

} // namespace
