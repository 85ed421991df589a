#include "asio/driver/asio_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Answers each call with the number of the slot it occupies in the published order.
class SlotProbe : public IASIO {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return 0; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 2; }
    ASIOBool init(void*) override { return 3; }
    void getDriverName(char* name) override { strcpy(name, "4"); }
    int32_t getDriverVersion() override { return 5; }
    void getErrorMessage(char* text) override { strcpy(text, "6"); }
    ASIOError start() override { return 7; }
    ASIOError stop() override { return 8; }
    ASIOError getChannels(int32_t*, int32_t*) override { return 9; }
    ASIOError getLatencies(int32_t*, int32_t*) override { return 10; }
    ASIOError getBufferSize(int32_t*, int32_t*, int32_t*, int32_t*) override { return 11; }
    ASIOError canSampleRate(ASIOSampleRate) override { return 12; }
    ASIOError getSampleRate(ASIOSampleRate*) override { return 13; }
    ASIOError setSampleRate(ASIOSampleRate) override { return 14; }
    ASIOError getClockSources(ASIOClockSource*, int32_t*) override { return 15; }
    ASIOError setClockSource(int32_t) override { return 16; }
    ASIOError getSamplePosition(ASIOSamples*, ASIOTimeStamp*) override { return 17; }
    ASIOError getChannelInfo(ASIOChannelInfo*) override { return 18; }
    ASIOError createBuffers(ASIOBufferInfo*, int32_t, int32_t, ASIOCallbacks*) override
    {
        return 19;
    }
    ASIOError disposeBuffers() override { return 20; }
    ASIOError controlPanel() override { return 21; }
    ASIOError future(int32_t, void*) override { return 22; }
    ASIOError outputReady() override { return 23; }
};

// Calls slot `index` of the interface's table the way a host does: through the table, with the
// object as the first argument.
template <typename Result, typename... Args>
Result callSlot(IASIO* object, int index, Args... args)
{
    using Method = Result (*)(IASIO*, Args...);
    auto* table = *reinterpret_cast<Method**>(object);
    return table[index](object, args...);
}

TEST(AsioInterfaceTest, SlotsFollowThePublishedOrder)
{
    SlotProbe probe;
    IASIO* driver = &probe;
    EXPECT_EQ((callSlot<ULONG>(driver, 1)), 1u);
    EXPECT_EQ((callSlot<ULONG>(driver, 2)), 2u);
    EXPECT_EQ((callSlot<ASIOBool, void*>(driver, 3, nullptr)), 3);
    char text[32] = {};
    callSlot<void, char*>(driver, 4, text);
    EXPECT_STREQ(text, "4");
    callSlot<void, char*>(driver, 6, text);
    EXPECT_STREQ(text, "6");
    EXPECT_EQ((callSlot<int32_t, ASIOSampleRate>(driver, 12, 48000.0)), 12);
    EXPECT_EQ((callSlot<int32_t, int32_t, void*>(driver, 22, 1, nullptr)), 22);
    // The slots without arguments, in order.
    for (int slot : {5, 7, 8, 20, 21, 23})
        EXPECT_EQ(callSlot<int32_t>(driver, slot), slot);
}

} // namespace
