/*
 * Sends numbered MIDI groups through the render pin and checks what returns on the capture pin.
 * start() opens the pins, runWithMidi() alternates send() with 10 ms steps of virtual time, and
 * finish() compares the captured bytes with those that the groups noted as expected. A device
 * without a MIDI loop gets no check, and runWithMidi() then just runs the machine.
 */
#include "demo/midi_check.h"

#include <algorithm>

namespace kzx8demo {

namespace {

constexpr char kSubdevice[] = "MERAVON_KZX8_MIDI";
constexpr ULONG kRenderPin = 0;
constexpr ULONG kCapturePin = 4;
constexpr uint64_t kSysExEvery = 8; // groups
constexpr uint64_t kGroupEveryMs = 10;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kClock = 0xF8;

std::unique_ptr<kxsim::dmusic::Pin> openPin(ULONG pin, DMUS_STREAM_TYPE type)
{
    auto opened = kxsim::dmusic::Pin::open(kSubdevice, pin, type);
    // A pin that opens but does not run is dropped, so callers need to test for null alone.
    if (opened && !NT_SUCCESS(opened->setState(KSSTATE_RUN)))
        opened.reset();
    return opened;
}

uint8_t data(uint64_t value)
{
    return static_cast<uint8_t>(value % 0x80);
}

} // namespace

std::unique_ptr<MidiCheck> MidiCheck::start(const kxsim::devices::DeviceRow& row)
{
    if (!row.midiLoop.any())
        return nullptr;
    std::unique_ptr<MidiCheck> check(new MidiCheck);
    check->mCapture = openPin(kCapturePin, DMUS_STREAM_MIDI_CAPTURE);
    check->mRender = openPin(kRenderPin, DMUS_STREAM_MIDI_RENDER);
    // Each pin that is missing adds one error, and the check is still returned.
    check->mResult.errors += !check->mCapture + !check->mRender;
    return check;
}

void MidiCheck::expect(const std::vector<uint8_t>& arrives, uint64_t messages)
{
    mExpected.push_back({arrives, messages});
    mResult.sent += messages;
}

// A note on and its note off by running status; every few groups a short SysEx carrying a clock
// byte, which comes back where it was sent.
void MidiCheck::send()
{
    if (!mRender)
        return;
    const uint64_t n = mGroups++;
    if (n % kSysExEvery == kSysExEvery - 1) {
        // The two data bytes carry the group number in 7-bit parts: group 135 gives 7 and 1.
        const std::vector<uint8_t> sysEx{0xF0, 0x7D, data(n), kClock, data(n >> 7), 0xF7};
        mRender->write(sysEx);
        expect(sysEx, 2);
        return;
    }
    const uint8_t key = data(n);
    // Five bytes go out and six are expected back, with the second status written out; a note on
    // with velocity 0 is a note off.
    mRender->write({kNoteOn, key, 0x40, key, 0x00}, 3);
    expect({kNoteOn, key, 0x40, kNoteOn, key, 0x00}, 2);
}

MidiResult MidiCheck::finish()
{
    if (mRender)
        mRender->close();
    if (!mCapture)
        return mResult;
    const std::vector<uint8_t> back = mCapture->receivedBytes();
    mCapture->close();
    size_t at = 0;
    for (const Expected& group : mExpected) {
        const std::vector<uint8_t>& bytes = group.bytes;
        // Comparison stops at the first group that differs, so it and the groups after it count as
        // lost.
        if (at + bytes.size() > back.size() ||
            !std::equal(bytes.begin(), bytes.end(), back.begin() + ptrdiff_t(at)))
            break;
        at += bytes.size();
        mResult.received += group.messages;
    }
    // Leftover bytes add one error however many they are: 16 sent, 10 received and some left over
    // make 7.
    mResult.errors += mResult.sent - mResult.received + (at < back.size() ? 1 : 0);
    return mResult;
}

void runWithMidi(kxsim::World& world, uint64_t milliseconds, MidiCheck* midi)
{
    if (!midi) {
        world.runFor(milliseconds);
        return;
    }
    for (uint64_t done = 0; done < milliseconds; done += kGroupEveryMs) {
        midi->send();
        // The last step is cut short: 25 ms run as 10, 10 and 5.
        world.runFor(std::min(kGroupEveryMs, milliseconds - done));
    }
}

} // namespace kzx8demo
