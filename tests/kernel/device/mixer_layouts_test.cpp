// The class-compliant mixer's layout of every listed product: its banks, their groups and the
// units they sit on, the sync sources and the monitoring words. Built without a device, so every
// value read is 0 and only the structure and the fixed values remain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/device/uac_mixer.h"

namespace {

// "mode@selector=selection:" for a selector bank, "1:" for feature groups, then each group as
// name(channels[/first],volume unit,mute unit); "" for an empty bank.
std::string describe(const UacMixerBank& bank)
{
    // All three must be 0: a bank without groups that still has a mode or a selector gives text
    // such as "1:", which differs from the "" of an empty bank.
    if (bank.groupCount == 0 && bank.mode == 0 && bank.selectorUnit == 0)
        return "";
    char head[32];
    // Mode alone decides the form, so a selector bank without a unit still prints as "0@0000=1:".
    // The selection is a bit mask: 2 is bit 1, the second input.
    if (bank.mode == 0)
        std::snprintf(head, sizeof(head), "0@%04X=%u:", bank.selectorUnit, bank.selection);
    else
        std::snprintf(head, sizeof(head), "%u:", bank.mode);
    std::string text = head;
    // The second bound keeps a wrong groupCount from running past the array; the comparison then
    // fails on the text instead.
    for (uint32_t g = 0; g < bank.groupCount && g < kMixerGroups; ++g) {
        const UacChannelGroup& group = bank.groups[g];
        // Written only when it is not 0: one channel with first channel 1 gives "(1/1,".
        char first[8] = "";
        if (group.firstChannel)
            std::snprintf(first, sizeof(first), "/%u", group.firstChannel);
        char entry[128];
        // Channels print signed because -1 occurs as a count. Units carry their id in the high
        // byte, as wIndex of a class request does, so feature unit 2 reads 0200.
        std::snprintf(entry, sizeof(entry), "%s%s(%d%s,%04X,%04X)", g ? " " : "", group.name,
                      group.channels, first, group.volumeUnit, group.muteUnit);
        text += entry;
    }
    return text;
}

// "count=current:name,name" of a sync-source list; "" for none.
std::string describe(const UacSyncSourceList& sync)
{
    // A current source without any list entry is not hidden: a count of 0 with current 3 gives
    // "0=3:".
    if (sync.count == 0 && sync.current == 0)
        return "";
    std::string text = std::to_string(sync.count) + "=" + std::to_string(sync.current) + ":";
    // Capped at the array's size for the same reason as the groups above.
    for (uint32_t i = 0; i < sync.count && i < kMixerSyncSources; ++i)
        text += (i ? "," : "") + std::string(sync.names[i]);
    return text;
}

// One expected layout and the products that share it. The strings are in the form that describe()
// returns, so a change to that format means changing the table too.
struct LayoutCase {
    // Vendor id, then product id.
    std::vector<std::pair<uint16_t, uint16_t>> products;
    const char* out;
    const char* in;
    const char* monitor;
    const char* sync = "";
    // Switch present, host-controlled, on.
    uint32_t monitoring[3] = {0, 0, 0};
};

// Rows are filled in member order, so one that expects monitoring words has to spell out the empty
// sync string before them. A unit of 0000 means the group lacks that control: "Mic(-1,0000,0A00)"
// has a mute and no volume.
const LayoutCase kLayouts[] = {
    {{{0x200C, 0x1007}, {0x200C, 0x1025}},
     "1:HP 1+2(2,0400,0400) Out 1+2(2,0700,0700)",
     "1:Line(2,0A00,0A00) Mic(2,0200,0200)",
     ""},
    {{{0x0A4A, 0xAA11}},
     "1:Out 1+2(1,0700,0700) HP 3+4(1/1,0400,0400)",
     "1:In 1+2(2,0A00,0A00)",
     ""},
    {{{0x0A4A, 0xAA03},
      {0x0A4A, 0xAA04},
      {0x0A4A, 0xAA05},
      {0x0A4A, 0xAA08},
      {0x200C, 0x100E},
      {0x200C, 0x1014},
      {0x200C, 0x1018},
      {0x200C, 0x101F},
      {0x200C, 0x1039}},
     "1:HP 1+2(2,0400,0400) Out 1+2(2,0700,0700)",
     "1:In 1+2(2,0A00,0A00)",
     ""},
    {{{0x0A4A, 0xAA09}}, "1:Out 1+2(2,0700,0700)", "1:In 1+2(2,0A00,0A00)", ""},
    // The line input is chosen as soon as the layout is built.
    {{{0x1502, 0x2AAE}},
     "1:Phones(2,0900,0900)",
     "0@0800=2:Mic.(-1,0A00,0A00) Line(2,0B00,0B00)",
     "1:Mic(-1,0D00,0D00) Line(2,0E00,0E00)"},
    {{{0x0948, 0x1105}, {0x0948, 0x1110}, {0x0C7D, 0x000A}, {0x0C7D, 0x000B}},
     "1:Output(2,0200,0200)",
     "0@0C00=0:Analog(2,0800,0800) S/PDIF(-1,0A00,0000) Optical(-1,0B00,0000)",
     ""},
    {{{0x133E, 0x6000}}, "", "", "", "", {1, 1, 0}},
    {{{0x0746, 0x7701}}, "1:Output(-1,0000,0200)", "", ""},
    {{{0x06F8, 0xC000}},
     "1:Phones(-1,0900,0900)",
     "0@0800=0:Mic(-1,0000,0A00) Line(2,0B00,0B00)",
     "1:Mic(-1,0000,0D00) Line(2,0E00,0E00)"},
    {{{0x0471, 0x0155}}, "1:Output(6,0200,0200)", "1:Input(-1,0000,0500)", ""},
    {{{0x0A92, 0x0091}, {0x2573, 0x0008}},
     "1:Out 1+3 2+4(2,0700,0700)",
     "1:In 1+3 2+4(2,0A00,0A00)",
     "1:In 1+2(2,0200,0200) In 3+4(2,0400,0400)"},
    {{{0x077D, 0x041A}, {0x077D, 0x07AF}}, "1:Output(2,0100,0100)", "1:Input(-1,0600,0600)", ""},
    {{{0x0C45, 0x17EF}}, "", "0@0800=0:Mic(0,0000,0000) S/PDIF(0,0000,0000)", ""},
    {{{0x0C45, 0x167F}},
     "1:Output(-1,0900,0900)",
     "0@0800=0:Mic(-1,0A00,0A00) Line(2,0B00,0B00)",
     ""},
    {{{0x0C45, 0x17FD}, {0x0A92, 0x00B1}, {0x0CCD, 0x0028}},
     "1:Output(-1,0900,0900)",
     "0@0800=0:Mic(-1,0A00,0A00) Line(2,0B00,0B00) S/PDIF(-1,0000,0C00)",
     ""},
    {{{0x0DBA, 0x1000}},
     "",
     "0@0000=1:Analog(0,0000,0000) S/PDIF (RCA)(0,0000,0000)",
     "",
     "2=1:Analog,S/PDIF (RCA)"},
    {{{0x041E, 0x3040}}, "1:Out(-1,0200,0200)", "", ""},
    // Built without a device description: no 32 kHz stereo 16-bit alternate.
    {{{0x041E, 0x3010}},
     "1:Line(2,0900,0900)",
     "0@0800=0:Mic(-1,0A00,0A00) Line(2,0B00,0B00) Digital(-1,0000,0C00)",
     "1:Mic(-1,0D00,0D00) Line(2,0E00,0E00)"},
    {{{0x041E, 0x3020}},
     "1:Phones(-1,0000,1E00) Speaker(-1,0000,1C00) Digital(-1,0000,1600)",
     "0@0E00=0:Line(-1,0C00,0000) Digital(0,0000,0000) Monitor(-1,0B00,0000)",
     "1:Mix(8,1200,1200)"},
    {{{0x041E, 0x3000}},
     "1:Wave(-1,0200,0200) Master(2,1200,1200)",
     "0@0B00=0:Line(-1,0C00,0C00) Mic(-1,0C00,0C00) Monitor(-1,0C00,0C00)",
     "1:Mic(-1,0A00,0A00) Line(2,0800,0800) Digital(-1,0600,0600)"},
    {{{0x0582, 0x001A}, {0x0499, 0x100B}}, "1:Wave(2,0900,0900)", "", ""},
    {{{0x06F1, 0xA011}}, "1:Wave(2,0200,0200)", "", ""},
    {{{0x077D, 0x0420}}, "1:Output(2,0200,0200)", "", ""},
    {{{0x077D, 0x0223}}, "1:Output(2,0B00,0B00)", "1:Input(2,0900,0000)", ""},
    {{{0x04BB, 0x0E05}},
     "1:Output(2,0900,0900)",
     "0@0B00=0:Line(0,0000,0000) Mic(0,0000,0000) Monitor(0,0000,0000)",
     ""},
    {{{0x0CCD, 0x0014}}, "", "", "", "", {1, 1, 0}},
    {{{0x0499, 0x1004}}, "1:Wave(2,0000,0200)", "", "", "", {1, 0, 1}},
    {{{0x1234, 0x0001}}, "", "", ""},
};

TEST(MixerLayouts, EveryListedProductGetsItsBanksOnItsUnits)
{
    for (const LayoutCase& c : kLayouts) {
        for (auto [vendor, product] : c.products) {
            char id[16];
            std::snprintf(id, sizeof(id), "%04X:%04X", vendor, product);
            UacMixerLayout layout;
            // The fill makes a forgotten field visible: a groupCount that buildLayout left alone
            // would read 0xCCCCCCCC and not pass for 0. The layout is filled anew for each
            // product, so nothing carries over from the one before.
            std::memset(&layout, 0xCC, sizeof(layout));
            UacMixer::buildLayout(nullptr, vendor, product, &layout);
            // describe() returns a std::string, so this compares the characters and not the
            // pointers.
            EXPECT_EQ(describe(layout.out), c.out) << id;
            EXPECT_EQ(describe(layout.in), c.in) << id;
            EXPECT_EQ(describe(layout.monitor), c.monitor) << id;
            EXPECT_EQ(describe(layout.sync), c.sync) << id;
            EXPECT_EQ(layout.monitoringSwitchPresent, c.monitoring[0]) << id;
            EXPECT_EQ(layout.InputMonitoringASIOControlled, c.monitoring[1]) << id;
            EXPECT_EQ(layout.InputMonitoringOn, c.monitoring[2]) << id;
            for (const UacMixerBank* bank : {&layout.out, &layout.in, &layout.monitor}) {
                // Walks the whole array, including slots past groupCount that describe() does not
                // print.
                for (const UacChannelGroup& group : bank->groups) {
                    // A count of -1 passes as having channels; only 0 means that the group has
                    // nothing to control, and then both flags below must be 0.
                    bool controls = group.channels != 0;
                    // describe() leaves the present flags out, so they are checked against the
                    // units here. "S/PDIF(-1,0A00,0000)" must have its volume flag set and its
                    // mute flag clear.
                    EXPECT_EQ(group.volumePresent != 0, controls && group.volumeUnit != 0)
                        << id << " " << group.name;
                    EXPECT_EQ(group.mutePresent != 0, controls && group.muteUnit != 0)
                        << id << " " << group.name;
                }
            }
        }
    }
}

} // namespace
