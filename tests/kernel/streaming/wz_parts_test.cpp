// The pieces of the small families' pipes that stand alone: the request block, the codec's
// serial words and the LX50 button notes.
#include "kernel/streaming/bulk_rb.h"
#include "kernel/streaming/codec_serial_writer.h"
#include "kernel/streaming/lx50_buttons.h"
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BulkRequestBlock, LimitsInTransfersToTheDataAreaAndLeavesOutLengthsAlone)
{
    kxsim::World world{3};
    auto* block = new BulkRB(nullptr, 512, 2);
    ASSERT_TRUE(block && block->isValid());
    // The handle is made up and is only stored and compared, as the request is never sent.
    auto pipe = reinterpret_cast<USBD_PIPE_HANDLE>(0x1234);

    // 600 bytes are asked of a block with a 512-byte data area, so the length must come out as
    // 512; a longer one would let the device write past the buffer.
    ASSERT_NE(block->buildIn(600, pipe), nullptr);
    const auto& in = block->urb()->UrbBulkOrInterruptTransfer;
    EXPECT_EQ(in.TransferBufferLength, 512u);
    // Without the short-transfer flag a packet shorter than the buffer would count as an error,
    // and MIDI input is mostly short.
    EXPECT_EQ(in.TransferFlags, ULONG(USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK));
    EXPECT_EQ(in.TransferBuffer, block->data());
    EXPECT_EQ(in.PipeHandle, pipe);
    EXPECT_EQ(in.Hdr.Function, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    // The next stack location is what the lower driver will see. The USB stack expects an internal
    // device control request with the URB in the first argument.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(block->irp());
    EXPECT_EQ(next->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    EXPECT_EQ(next->Parameters.DeviceIoControl.IoControlCode, ULONG(IOCTL_INTERNAL_USB_SUBMIT_URB));
    EXPECT_EQ(next->Parameters.Others.Argument1, block->urb());

    ASSERT_NE(block->buildOut(9, pipe), nullptr);
    EXPECT_EQ(block->urb()->UrbBulkOrInterruptTransfer.TransferBufferLength, 9u);
    // The OUT direction is the absence of the IN bit, so the flags must be zero and nothing may
    // remain from the IN request built before in the same block.
    EXPECT_EQ(block->urb()->UrbBulkOrInterruptTransfer.TransferFlags, 0u);
    block->dispose(true);
}

// The world's end-of-run check finds a block that was never freed, and the sanitiser one freed
// twice.
TEST(BulkRequestBlock, IsTakenOnceAndADisposedBusyBlockGoesWithItsLastRelease)
{
    kxsim::World world{4};
    auto* block = new BulkRB(nullptr, 64, 2);
    ASSERT_TRUE(block->tryAcquire());
    EXPECT_FALSE(block->tryAcquire());
    // The block is still taken, so this only marks it; the release that follows frees it, and the
    // pointer must not be used after that. The idle block below has no release to wait for and
    // goes at once.
    block->dispose(true);
    block->release();

    auto* idle = new BulkRB(nullptr, 64, 2);
    idle->dispose(false);
}

// Stands in for the transport behind a CodecSerialWriter. The context pointer leads back to the
// object, each call adds one entry, and the bytes are copied, so the writer may reuse its buffer.
// Returning true reports the bytes as taken.
struct Capture {
    std::vector<std::vector<UCHAR>> flushes;
    static bool take(void* context, const UCHAR* bytes, ULONG count)
    {
        static_cast<Capture*>(context)->flushes.emplace_back(bytes, bytes + count);
        return true;
    }
};

// The sixteen bits of a word as control-byte pairs, between the two start bytes and the idle
// byte, with the select byte s in the low bits.
std::vector<UCHAR> word(UCHAR s, UCHAR reg, UCHAR value)
{
    std::vector<UCHAR> bytes{UCHAR(0xE0 | s), UCHAR(0xC0 | s)};
    // The top three bits are always 101, the register takes the next five and the value the low
    // eight, so register 6 with 127 is 0xA67F.
    const unsigned bits = 0xA000u | (reg << 8) | value;
    for (int bit = 15; bit >= 0; --bit) {
        // Bits go highest first, as data in 0x40, and each is sent twice, the second time with
        // 0x80 set. With s at 0 a one gives 0x40, 0xC0 and a zero gives 0x00, 0x80. With the
        // framing that is 2 + 32 + 1 = 35 bytes.
        const UCHAR data = (bits >> bit) & 1 ? 0x40 : 0x00;
        bytes.push_back(UCHAR(s | data));
        bytes.push_back(UCHAR(s | data | 0x80));
    }
    bytes.push_back(UCHAR(0xE0 | s));
    return bytes;
}

TEST(CodecSerialWriter, WritesEachSettingAsOneRegisterWord)
{
    struct Case {
        const char* what;
        bool (*apply)(CodecSerialWriter&);
        UCHAR reg;
        UCHAR value;
    };
    // Channel 0 is left and 1 is right; the right input lands in register 5 and the left output in
    // 6. Muting writes 0, and unmuting a fresh writer writes its volume of 127. Only seven bits of
    // a volume count: 200 - 128 = 72.
    const Case cases[] = {
        {"left output unmuted",
         [](CodecSerialWriter& w) { return w.setOutputMute(0, false, true); }, 6, 127},
        {"left output muted", [](CodecSerialWriter& w) { return w.setOutputMute(0, true, true); },
         6, 0},
        {"right input muted", [](CodecSerialWriter& w) { return w.setInputMute(1, true, true); }, 5,
         0},
        {"left output volume 200",
         [](CodecSerialWriter& w) { return w.setOutputVolume(0, 200, false); }, 6, 72},
        {"right input volume 90",
         [](CodecSerialWriter& w) { return w.setInputVolume(1, 90, false); }, 5, 90},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case, because a writer remembers its values and would skip a
        // setting that does not change them.
        CodecSerialWriter writer;
        Capture capture;
        writer.setOutput(Capture::take, &capture);
        EXPECT_TRUE(c.apply(writer)) << c.what;
        ASSERT_EQ(capture.flushes.size(), 1u) << c.what;
        EXPECT_EQ(capture.flushes[0], word(0, c.reg, c.value)) << c.what;
        EXPECT_EQ(capture.flushes[0].size(), 35u);
    }
}

TEST(CodecSerialWriter, SkipsUnchangedValuesRefusesBadChannelsAndCarriesThePort)
{
    CodecSerialWriter writer;
    Capture capture;
    writer.setOutput(Capture::take, &capture);
    EXPECT_TRUE(writer.setInputVolume(0, 50, false));
    // The repeat succeeds but sends nothing, so callers can't take true to mean that bytes went
    // out.
    EXPECT_TRUE(writer.setInputVolume(0, 50, false));
    EXPECT_EQ(capture.flushes.size(), 1u);
    EXPECT_FALSE(writer.setOutputMute(2, true, true));

    ASSERT_TRUE(writer.setPort(3, false));
    ASSERT_EQ(capture.flushes.back(), std::vector<UCHAR>{0xE3});
    // 0x23 & 0x1F is 3, the port already selected, so no further byte is sent.
    EXPECT_TRUE(writer.setPort(0x23, false)) << "only the low five bits count";
    EXPECT_EQ(capture.flushes.size(), 2u);
    writer.setOutputMute(1, true, true);
    // Once a port is selected its number stands in every byte of later words, not just in the port
    // byte.
    EXPECT_EQ(capture.flushes.back(), word(3, 7, 0));
}

TEST(CodecSerialWriter, HeldWordsCollectUntilTheBufferIsFull)
{
    CodecSerialWriter writer;
    writer.setHold(true);
    // 29 words of 35 bytes are 1015, and the buffer has no room for a thirtieth. The refused word
    // must leave the length as it was, as a partly stored word would put all later bits out of
    // step.
    for (int i = 0; i < 29; ++i)
        ASSERT_TRUE(writer.setOutputVolume(0, UCHAR(i), true)) << i;
    EXPECT_EQ(writer.committedLength(), 1015u);
    EXPECT_FALSE(writer.setOutputVolume(1, 1, true));
    EXPECT_EQ(writer.committedLength(), 1015u);

    Capture capture;
    writer.setOutput(Capture::take, &capture);
    EXPECT_TRUE(writer.flush());
    ASSERT_EQ(capture.flushes.size(), 1u);
    EXPECT_EQ(capture.flushes[0].size(), 1015u);
    EXPECT_EQ(writer.committedLength(), 0u);
}

struct ButtonCase {
    LONG modeA;
    LONG modeB;
    std::vector<std::pair<UCHAR, UCHAR>> reports; // controller, value
    std::vector<std::vector<UCHAR>> notes;        // status, data 1, data 2
};

std::vector<std::vector<UCHAR>> play(const ButtonCase& c)
{
    // The countdown belongs to the caller and carries the state of a press from one report to the
    // next, so it is set once for each sequence and not for each report.
    LONG countdown = kLx50CountdownIdle;
    std::vector<std::vector<UCHAR>> notes;
    for (auto [controller, value] : c.reports) {
        Lx50Note out[kLx50MaxNotes];
        ULONG n = lx50ButtonNotes(controller, value, c.modeA, c.modeB, countdown, out);
        for (ULONG i = 0; i < n; ++i)
            notes.push_back({out[i].status, out[i].data1, out[i].data2});
    }
    return notes;
}

std::vector<std::pair<UCHAR, UCHAR>> held(int reports)
{
    // Controller 106 reports a button going down and 105 its release. While the button stays down
    // the value repeats with 0x40 added, so 1 becomes 65.
    std::vector<std::pair<UCHAR, UCHAR>> r{{106, 1}};
    for (int i = 0; i < reports; ++i)
        r.push_back({106, 65});
    r.push_back({105, 1});
    return r;
}

TEST(Lx50Buttons, GiveTheNotesOfEachMappingAndTellShortFromLongPresses)
{
    const std::vector<UCHAR> prefix{0x90, 0x0F, 0x0E};
    // With mode A clear a button is a note pair, 0x90 down and 0x80 up. With it set, the prefix
    // comes first and the third byte has 0x40 added for down: 0x45, then 0x05. Button 1 with mode
    // B clear stays silent on the press, because only the release or the sixth held report decides
    // which function is meant; both notes then come together. The last row has an unknown button
    // and a release without a press, which give nothing.
    const ButtonCase cases[] = {
        {0, 0, {{106, 2}, {105, 2}}, {{0x90, 0x5B, 0x7F}, {0x80, 0x5B, 0x00}}},
        {0, 1, {{106, 3}, {105, 3}}, {{0x90, 0x5D, 0x7F}, {0x80, 0x5D, 0x00}}},
        {1, 0, {{106, 2}}, {prefix, {0x90, 0x2F, 0x41}}},
        {1, 1, {{105, 3}}, {prefix, {0x90, 0x2F, 0x03}}},
        {0, 1, {{106, 1}, {105, 1}}, {{0x90, 0x5F, 0x7F}, {0x80, 0x5F, 0x00}}},
        {1, 1, {{106, 1}, {105, 1}}, {prefix, {0x90, 0x2F, 0x45}, prefix, {0x90, 0x2F, 0x05}}},
        // Button 1 with mode B clear: released before the sixth held report, a short press.
        {0, 0, held(5), {{0x90, 0x5E, 0x7F}, {0x80, 0x5E, 0x00}}},
        {1, 0, held(2), {prefix, {0x90, 0x2F, 0x44}, {0x90, 0x2F, 0x04}}},
        // Held for six reports: the sixth gives the long press and the release nothing.
        {0, 0, held(6), {{0x90, 0x5D, 0x7F}, {0x80, 0x5D, 0x00}}},
        {1, 0, held(9), {prefix, {0x90, 0x2F, 0x43}, {0x90, 0x2F, 0x03}}},
        {0, 1, held(6), {{0x90, 0x5F, 0x7F}, {0x80, 0x5F, 0x00}}},
        {0, 0, {{106, 7}, {105, 65}, {105, 1}}, {}},
    };
    for (const ButtonCase& c : cases) {
        EXPECT_EQ(play(c), c.notes) << "mode A " << c.modeA << " mode B " << c.modeB << ", "
                                    << c.reports.size() << " reports";
    }
}

} // namespace
