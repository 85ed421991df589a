// The streaming rows on the bus: isochronous requests that keep a few frames ahead carry audio
// to the device's clock and back through its loopback, bit for bit.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "sim/usb/usb_bus.h"
#include "tests/support/simusb_requests.h"

namespace {

constexpr ULONG kPackets = 5;
constexpr ULONG kFrameBytes = 6; // 2 channels of 24 bits
// A millisecond at 44100 needs at most 45 frames, so 49 leaves slack in every IN packet.
constexpr ULONG kPacketRoom = 49 * kFrameBytes;

// URB, data and completion record live together because the bus uses them until the request
// completes. The object must stay at one address until then, so the tests hold it by unique_ptr.
struct IsoRequest {
    std::vector<UCHAR> urbBytes = std::vector<UCHAR>(GET_ISO_URB_SIZE(kPackets));
    std::vector<UCHAR> data = std::vector<UCHAR>(kPackets * kPacketRoom);
    simusb::Submission record;

    // The URB ends in a packet array whose length depends on the packet count, so it lies in a
    // sized byte buffer and is viewed through a cast.
    _URB_ISOCH_TRANSFER& iso()
    {
        return reinterpret_cast<PURB>(urbBytes.data())->UrbIsochronousTransfer;
    }
};

class AudioStream : public testing::Test {
protected:
    kxsim::World world{11};
    kxsim::usb::Bus bus{world};
    kxsim::usb::Port& port = bus.plug("callback");
    std::vector<uint8_t> descriptor;
    PURB selected = nullptr;
    uint32_t outCounter = 0;
    std::vector<uint8_t> sent;
    std::vector<uint8_t> received;

    void SetUp() override
    {
        // The configuration has to be selected before any transfer, because this is what yields
        // the pipe handles.
        descriptor = simusb::configurationDescriptor(port.pdo());
        selected = simusb::selectConfiguration(port.pdo(), descriptor, 1);
    }
    // The test owns the selection URB. It is kept until the end because pipeOf reads the handles
    // from it for every request.
    void TearDown() override { ExFreePool(selected); }

    USBD_PIPE_HANDLE pipeOf(ULONG interfaceIndex)
    {
        // The interface records follow one another but vary in size with their number of pipes, so
        // each step uses the record's own Length and not an array index.
        auto* record = &selected->UrbSelectConfiguration.Interface;
        for (ULONG i = 0; i < interfaceIndex; ++i)
            record = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(
                reinterpret_cast<UCHAR*>(record) + record->Length);
        return record->Pipes[0].PipeHandle;
    }

    // OUT packets follow the 44.1 kHz pattern: 45 frames in every tenth millisecond.
    std::unique_ptr<IsoRequest> out(uint32_t frame)
    {
        auto request = std::make_unique<IsoRequest>();
        auto& iso = request->iso();
        ULONG offset = 0;
        for (ULONG n = 0; n < kPackets; ++n) {
            // The pattern goes by the absolute frame number, so it runs on across requests: five
            // packets carry 220 or 221 audio frames.
            ULONG bytes = ((frame + n) % 10 == 0 ? 45 : 44) * kFrameBytes;
            iso.IsoPacket[n] = {offset, bytes, 0};
            for (ULONG b = 0; b < bytes; ++b)
                request->data[offset + b] = static_cast<UCHAR>(outCounter++ * 13 + 1);
            // Requests are built in the order of their frames, so this log is the exact byte
            // sequence the device should play.
            sent.insert(sent.end(), request->data.begin() + offset,
                        request->data.begin() + offset + bytes);
            offset += bytes;
        }
        // OUT packets are packed without gaps, so the final offset is the transfer length: 1320 or
        // 1326 bytes.
        fill(*request, pipeOf(1), frame, offset, 0);
        return request;
    }

    std::unique_ptr<IsoRequest> in(uint32_t frame)
    {
        // Each IN packet gets a slot of fixed size, because the device decides how much it sends.
        // The flag for short transfers is needed as slots are seldom filled.
        auto request = std::make_unique<IsoRequest>();
        for (ULONG n = 0; n < kPackets; ++n)
            request->iso().IsoPacket[n] = {n * kPacketRoom, kPacketRoom, 0};
        fill(*request, pipeOf(2), frame, kPackets * kPacketRoom,
             USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
        return request;
    }

    void fill(IsoRequest& request, USBD_PIPE_HANDLE pipe, uint32_t frame, ULONG length, ULONG flags)
    {
        auto& iso = request.iso();
        iso.Hdr.Length = static_cast<USHORT>(request.urbBytes.size());
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.PipeHandle = pipe;
        iso.TransferFlags = flags;
        iso.TransferBuffer = request.data.data();
        iso.TransferBufferLength = length;
        // The start frame is given explicitly, so the request must be submitted before that frame
        // comes.
        iso.StartFrame = frame;
        iso.NumberOfPackets = kPackets;
        simusb::submit(port.pdo(), IOCTL_INTERNAL_USB_SUBMIT_URB, request.urbBytes.data(),
                       request.record);
    }

    void collect(IsoRequest& request)
    {
        auto& iso = request.iso();
        // On completion Length holds the bytes received, so the unused rest of each slot is
        // skipped. Call this only for a completed request.
        for (ULONG n = 0; n < kPackets; ++n) {
            auto begin = request.data.begin() + iso.IsoPacket[n].Offset;
            received.insert(received.end(), begin, begin + iso.IsoPacket[n].Length);
        }
    }
};

TEST_F(AudioStream, AudioLoopsBackBitExactWithoutFifoErrors)
{
    std::deque<std::unique_ptr<IsoRequest>> outs, ins;
    // Starting a few frames ahead leaves time to queue the first requests; three of five frames
    // each then keep 15 frames in hand.
    uint32_t next = bus.frameNumber() + 4;
    for (int i = 0; i < 3; ++i, next += kPackets) {
        outs.push_back(out(next));
        ins.push_back(in(next));
    }
    // 400 rounds of 5 frames make 2000 milliseconds. Each round waits for the oldest pair and
    // queues a new one right behind the newest, so the stream has no gap.
    for (int round = 0; round < 400; ++round, next += kPackets) {
        ASSERT_TRUE(world.runUntil([&] { return outs.front()->record.completed; }, 20));
        ASSERT_TRUE(world.runUntil([&] { return ins.front()->record.completed; }, 20));
        EXPECT_EQ(outs.front()->record.status, STATUS_SUCCESS);
        // The data must be copied out before pop_front destroys the request.
        collect(*ins.front());
        outs.pop_front();
        ins.pop_front();
        outs.push_back(out(next));
        ins.push_back(in(next));
    }
    auto* audio = port.device().audio();
    // The counters are read while requests are still queued. Once the last OUT packet is played
    // the FIFO runs dry, and that would count as an underrun.
    EXPECT_EQ(audio->playback().overruns(), 0u);
    EXPECT_EQ(audio->playback().underruns(), 0u);
    EXPECT_EQ(audio->capture().overruns(), 0u);
    // The last requests must finish before the deques free their buffers at the end of the test.
    // Their input is not collected.
    world.runUntil([&] { return outs.back()->record.completed && ins.back()->record.completed; },
                   40);
    // The input starts with the silence played before the FIFO filled, then the output.
    auto first = std::find_if(received.begin(), received.end(), [](uint8_t b) { return b; });
    // The first byte sent is 1, so the first byte that is not 0 marks the start of the looped
    // audio.
    ASSERT_NE(first, received.end());
    size_t lead = static_cast<size_t>(first - received.begin());
    // The silence must be whole frames, or channels and bytes would be out of step.
    EXPECT_EQ(lead % kFrameBytes, 0u);
    // The newest output has not come back yet, so only the part present in both is compared.
    size_t compared = std::min(received.size() - lead, sent.size());
    EXPECT_GT(compared, 85000u * kFrameBytes); // nearly the whole 2 s
    auto mismatch = std::mismatch(sent.begin(), sent.begin() + compared, first);
    // The position of the first difference is checked instead of plain equality, so a failure
    // shows where the stream broke.
    EXPECT_EQ(mismatch.first - sent.begin(), static_cast<long>(compared)) << lead;
}

} // namespace
