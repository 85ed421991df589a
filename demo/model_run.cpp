/*
 * Plays one simulated device model through the ASIO driver and turns what the host and the device
 * saw into a ModelResult and a printed line. runModel builds a fresh machine per call, and
 * runOnMachine takes it through plugging in, setting up the driver, streaming, collecting and
 * taking it all down again. A step that fails leaves its reason in the result's problem text and
 * ends the run, while a rate the device lacks is only flagged. Error counts from the input check,
 * position jumps and playback check add up in one total. The order matters: figures that need the
 * driver are read before it is released.
 */
#include "demo/model_run.h"

#include "demo/demo_host.h"
#include "demo/demo_machine.h"
#include "demo/played_check.h"

#include "sim/devices/audio_side.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>

namespace kzx8demo {

namespace {

// The driver's private request record, as a host of its extension lays it out: the callback is
// pointer-sized, so the fields after it move in a 64-bit process.
struct PrivateRequest {
    int32_t tag = 804;
    int32_t selector = 0;
    int32_t argument = 0;
    void* callback = nullptr;
    uint32_t userValue = 0;
    int32_t result = 0;
    uint8_t description[776] = {};
    uint8_t statusByte = 0;
};
// With 4-byte pointers the callback sits at 12, userValue at 16 and result at 20; with 8-byte
// pointers it is aligned to 16, which moves userValue to 24 and result to 28.
static_assert(offsetof(PrivateRequest, result) == (sizeof(void*) == 4 ? 20 : 28));
constexpr int32_t kFuturePrivateRequest = 0x1001;
constexpr int32_t kSetPerformanceMode = 9;
constexpr int32_t kReadOutputLead = 10;

// A refused request gives 0, which a caller cannot tell from a lead that really is 0.
int32_t outputLead(IASIO& driver)
{
    PrivateRequest request;
    request.selector = kReadOutputLead;
    return driver.future(kFuturePrivateRequest, &request) == ASE_OK ? request.result : 0;
}

// The driver is a COM-style object that counts its references, so the owning pointer gives up its
// reference instead of deleting it.
struct DriverRelease {
    void operator()(IASIO* driver) const { driver->Release(); }
};
using DriverRef = std::unique_ptr<IASIO, DriverRelease>;

// An isochronous pair of endpoints needs the row's loopback flag as well; a bulk pair counts as
// looped by having both endpoints.
bool loopsBack(const kxsim::devices::DeviceRow& row)
{
    const auto& iso = row.audio;
    const auto& bulk = row.bulkAudio;
    return (iso.outEndpoint && iso.inEndpoint && iso.loopback) ||
           (bulk.outEndpoint && bulk.inEndpoint);
}

// Returns the reason for a failure, or an empty string. Empty also covers a rate that is not
// offered, so the caller must look at rateLacking too.
std::string setUp(IASIO& driver, const Options& options, ModelResult& result)
{
    if (!driver.init(nullptr)) {
        // Zero-filled, so the text ends properly even when the driver writes nothing into it.
        char text[124] = {};
        driver.getErrorMessage(text);
        return std::string("the ASIO driver did not start: ") + text;
    }
    if (options.mode) {
        PrivateRequest request;
        request.selector = kSetPerformanceMode;
        request.argument = int32_t(*options.mode);
        if (driver.future(kFuturePrivateRequest, &request) != ASE_OK)
            return "the driver refused performance mode " + std::to_string(*options.mode);
    }
    if (options.rate) {
        // Not offering the rate is a property of the model and not a failure: the rate is kept for
        // the printed line and the problem stays empty.
        if (driver.canSampleRate(*options.rate) != ASE_OK)
            return result.rate = *options.rate, result.rateLacking = true, std::string{};
        if (driver.setSampleRate(*options.rate) != ASE_OK)
            return "the driver did not take " + std::to_string(*options.rate) + " Hz";
    }
    return {};
}

void play(Machine& machine, AsioHost& host, const Options& options, ModelResult& result)
{
    // Asked of the driver even when no rate was requested, so the result holds the rate really in
    // use.
    ASIOSampleRate rate = 0;
    host.driver()->getSampleRate(&rate);
    result.rate = uint32_t(rate);
    if (options.stallMs)
        host.stallOnce(result.rate / 2, options.stallMs);
    if (host.start() != ASE_OK) {
        result.problem = "the driver did not start streaming";
        return;
    }
    // Widened to 64 bits before the multiplication, so a long run cannot overflow in milliseconds;
    // 3 seconds become 3000.
    machine.world().runFor(uint64_t{options.seconds} * 1000);
    host.stop();
    machine.world().runFor(50);
}

// Must run while the driver is alive and its buffers exist, since latencies and lead are asked of
// the driver itself.
void collect(const AsioHost& host, kxsim::World& world, ModelResult& result)
{
    result.inputs = host.inputs();
    result.outputs = host.outputs();
    result.bufferSize = host.bufferSize();
    host.driver()->getLatencies(&result.inputLatency, &result.outputLatency);
    result.totalLatency = outputLead(*host.driver());
    result.loopback = host.loopsBack();
    if (result.loopback)
        result.roundTrips = host.inputCheck().offsets;
    result.framesBack = host.inputCheck().framesChecked;
    result.errors += host.inputCheck().errors + host.positionJumps();
    // Read back from the driver's settings key rather than from the options, so a run without a
    // requested mode reports one too; a missing value counts as 4, "normal".
    result.mode = world.registry().dword(kAsioSettingsKey, "PerformanceMode").value_or(4);
}

void runOnMachine(Machine& machine, const Options& options, ModelResult& result)
{
    kxsim::usb::Port* port = machine.plug(result.model);
    const kxsim::devices::DeviceRow* row = kxsim::devices::findDeviceRow(result.model);
    // Recording is switched on before the driver exists, so that nothing played from the first
    // packet on is missed.
    if (port->device().audio())
        port->device().audio()->recordPlayback(true);
    if (port->device().bulkAudio())
        port->device().bulkAudio()->recordPlayback(true);
    DriverRef driver{machine.createDriver()};
    if (!driver) {
        result.problem = machine.asioError();
        return;
    }
    result.problem = setUp(*driver, options, result);
    if (!result.problem.empty() || result.rateLacking)
        return;
    // Declared after the driver, so on an early return the host is destroyed first, while its
    // driver still exists.
    AsioHost host{driver.get()};
    if (host.createBuffers() != ASE_OK) {
        result.problem = "the driver made no buffers";
        return;
    }
    expectInputs(host, *row);
    play(machine, host, options, result);
    collect(host, machine.world(), result);
    host.disposeBuffers();
    // From here on host.driver() must not be used; the playback check below takes only the host's
    // frame count.
    driver.reset();
    machine.world().runFor(50);
    if (row->audio.outEndpoint || row->bulkAudio.outEndpoint) {
        PlayedCheck played = checkPlayed(port->device(), *row, host.framesPlayed());
        result.framesHeard = played.frames;
        result.errors += played.errors;
    }
    machine.unplug(*port);
}

} // namespace

void expectInputs(AsioHost& host, const kxsim::devices::DeviceRow& row)
{
    if (host.inputs() == 0)
        return;
    if (loopsBack(row) && host.outputs() > 0) {
        uint32_t looped = uint32_t(std::min(host.inputs(), host.outputs()));
        host.expectInputs(testSignal, looped, 1 << 17, 0, true);
        return;
    }
    // Without an isochronous input the samples are 3 bytes wide. The mask clears the low bytes the
    // wire cannot carry: width 3 gives 0xFFFFFF00, width 2 gives 0xFFFF0000. The width must be 1
    // to 4, as 0 would shift by all 32 bits.
    uint32_t width = row.audio.inEndpoint ? row.audio.in.bytesPerSample : 3u;
    uint32_t mask = ~0u << (8 * (4 - width));
    host.expectInputs(
        [mask](uint64_t frame, uint32_t channel) {
            return int32_t(uint32_t(kxsim::devices::generatedSample(frame, channel)) & mask);
        },
        2, 0, 1 << 18, false);
}

const char* modeName(uint32_t mode)
{
    static const char* const kNames[] = {"highspeed", "rapid",          "fast",
                                         "normal",    "relaxed normal", "relaxed"};
    // Modes count from 1 and the array from 0, so mode 4 reads entry 3, "normal"; 0 and anything
    // above 6 give "?".
    return mode >= 1 && mode <= 6 ? kNames[mode - 1] : "?";
}

ModelResult runModel(const Options& options, const std::string& model)
{
    ModelResult result;
    result.model = model;
    Machine machine{options.seed};
    if (!machine.ready()) {
        result.problem = machine.error();
        return result;
    }
    // The log is copied out afterwards, whether the run worked or not, because the machine ends
    // with this function.
    runOnMachine(machine, options, result);
    if (options.log)
        result.log = machine.world().log();
    return result;
}

std::string describe(const ModelResult& r)
{
    char line[512];
    if (r.rateLacking) {
        std::snprintf(line, sizeof line, "kzx8-demo: %s does not offer %u Hz", r.model.c_str(),
                      r.rate);
        return line;
    }
    if (!r.problem.empty()) {
        std::snprintf(line, sizeof line, "%-10s FAILED: %s", r.model.c_str(), r.problem.c_str());
        return line;
    }
    // The dash stands for no measured round trip and is dropped at the first value; the set is
    // sorted, so 576 and 512 print as "512,576".
    std::string trip = "-";
    for (int64_t t : r.roundTrips)
        trip = (trip == "-" ? "" : trip + ",") + std::to_string(t);
    std::snprintf(
        line, sizeof line,
        "%-10s mode %u %-8s | Int32LSB %6u Hz %2d in %2d out | buffer %4d | "
        "latency in %4d out %4d total %4d | round trip %s | checked %llu back %llu heard | "
        "%llu errors",
        r.model.c_str(), r.mode, modeName(r.mode), r.rate, r.inputs, r.outputs, r.bufferSize,
        r.inputLatency, r.outputLatency, r.totalLatency, trip.c_str(),
        (unsigned long long)r.framesBack, (unsigned long long)r.framesHeard,
        (unsigned long long)r.errors);
    return line;
}

} // namespace kzx8demo
