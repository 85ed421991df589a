// Races of the lock-free paths under the seeded scheduler: several render streams on one cable,
// packets and events queued just as a pass ends, capture streams closing while packets arrive.
#include "tests/midi/midi_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;
// A race shows up only under some schedules, so each test is repeated with seeds 1 to 12, each on
// a rig of its own.
constexpr uint64_t kSeeds = 12;

// Starts one simulated thread per body and waits until all have finished. The bodies refer to
// locals of the caller, so returning earlier would leave them with dangling references. A failed
// ASSERT ends only this helper; the calling test goes on, with the failure recorded.
void runThreads(MidiRig& rig, std::vector<std::function<void()>> bodies)
{
    std::vector<PKTHREAD> threads;
    for (auto& body : bodies)
        threads.push_back(rig.world.startThread(body));
    auto allDone = [&] {
        for (PKTHREAD thread : threads)
            if (!rig.world.finished(thread))
                return false;
        return true;
    };
    ASSERT_TRUE(rig.world.runUntil(allDone, 60'000));
}

TEST(MidiMends, RenderStreamsOnOneCableNeitherTearNorLoseEachOthersPackets)
{
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        MidiRig rig(seed);
        auto capture = rig.capture();
        auto low = rig.render();
        auto high = rig.render();
        auto sysex = rig.render();
        // F0, 300 data bytes and F7 make 302 bytes, which the third thread writes in 16 pieces: 15
        // of 20 bytes and one of 2. The notes compete for the cable between the pieces.
        Bytes message{0xF0};
        for (int i = 0; i < 300; ++i)
            message.push_back(uint8_t(i & 0x7F));
        message.push_back(0xF7);
        auto notesOn = [](kxsim::dmusic::Pin& pin, uint8_t channel) {
            for (uint8_t note = 0; note < 60; ++note)
                pin.write({uint8_t(0x90 | channel), note, 0x40});
        };
        runThreads(rig, {[&] { notesOn(*low, 0); }, [&] { notesOn(*high, 1); },
                         [&] {
                             for (size_t at = 0; at < message.size(); at += 20)
                                 sysex->write(
                                     Bytes(message.begin() + at,
                                           message.begin() + std::min(at + 20, message.size())));
                         }});
        // Notes refused while the SysEx is open are offered again later, so the threads' end is
        // not yet the end of the traffic.
        rig.world.runFor(3000);
        Bytes got[3];
        for (auto& event : capture->received()) {
            // The first byte sorts the events: 0x90 and 0x91 are the two note streams, and all
            // others count as SysEx, whose later parts begin with plain data or F7. Order is
            // checked within a stream only, as the mix between streams depends on the seed.
            Bytes& into = got[event.bytes[0] == 0x90 ? 0 : event.bytes[0] == 0x91 ? 1 : 2];
            into.insert(into.end(), event.bytes.begin(), event.bytes.end());
        }
        for (uint8_t channel = 0; channel < 2; ++channel) {
            Bytes expected;
            for (uint8_t note = 0; note < 60; ++note)
                expected.insert(expected.end(), {uint8_t(0x90 | channel), note, 0x40});
            EXPECT_EQ(got[channel], expected);
        }
        EXPECT_EQ(got[2], message);
    }
}

// Each thread's write is its last: no retry timer and no later write would pick up what a pass
// that was just ending left behind.
TEST(MidiMends, EventsWrittenJustAsAPassEndsAreNotLeftWaiting)
{
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        MidiRig rig(seed);
        auto first = rig.render();
        auto second = rig.render();
        std::vector<std::function<void()>> writers;
        for (uint8_t channel = 0; channel < 6; ++channel) {
            kxsim::dmusic::Pin& pin = channel % 2 ? *second : *first;
            // The channel is captured by value because the loop changes it before the threads run.
            // The pin is captured by reference and lives in the test's scope until they are done.
            writers.push_back([&pin, channel] {
                pin.write({uint8_t(0x90 | channel), 0x3C, 0x40});
            });
        }
        runThreads(rig, writers);
        rig.world.runFor(10); // less than the retry delay
        // Six notes make six packets of four bytes, 24 in all. Only the size is checked, since the
        // order depends on the schedule.
        EXPECT_EQ(rig.child.outBytes().size(), 6u * 4);
        EXPECT_EQ(first->eventsHeld() + second->eventsHeld(), 0u);
    }
}

TEST(MidiMends, ACaptureStreamThatClosesIsNotFedAfterwards)
{
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        MidiRig rig(seed);
        auto staying = rig.capture();
        auto leaving = rig.capture();
        auto feed = rig.world.every(5'000, [&] {
            rig.child.sendIn({0x09, 0x90, 0x3C, 0x64, 0x08, 0x80, 0x3C, 0x00});
        });
        rig.world.runFor(20);
        // The close runs on a thread of its own while the feed keeps sending, so packets can
        // arrive in the middle of it.
        runThreads(rig, {[&] { leaving->close(); }});
        rig.world.runFor(20);
        rig.world.cancelTick(feed);
        rig.world.runFor(10);
        // Both streams saw the same feed until the close. The other one went on for another 20 ms,
        // so equal counts would mean that the closed stream was still being fed.
        EXPECT_GT(staying->received().size(), leaving->received().size());
    }
}

TEST(MidiMends, AFullTransferIsFollowedByTheRest)
{
    MidiRig rig;
    auto render = rig.render();
    rig.child.setLoopback(false);
    rig.child.holdTransfers(true);
    render->write({0x90, 0x3C, 0x40}); // goes out alone and is held at the device
    Bytes notes;
    for (int i = 0; i < 1100; ++i)
        notes.insert(notes.end(), {0x90, uint8_t(i & 0x7F), 0x40});
    render->write(notes, 240);
    rig.child.holdTransfers(false);
    rig.world.runFor(20);
    // The first note is the 4 bytes held at the device. The 1,100 notes queued behind it make
    // 4,400 bytes, which go out as one full transfer of 4,096 and a second with the remaining 304.
    EXPECT_EQ(rig.child.outTransfers(), (std::vector<ULONG>{4, 4096, 304}));
}

} // namespace
