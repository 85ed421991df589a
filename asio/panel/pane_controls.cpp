// The "Controls" tab: the current device's mixer record shown as banks of strips, and every
// change sent at once as the whole record. Counts and names from the record are bounded before
// they index or are shown.
#include "asio/panel/control_panel.h"

#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns the mixer record of the current device into windows. A reload destroys the old controls,
// reads the record into mLayout, builds the controls anew and then updates them from the record.
// Building goes from the top row down: that row fixes where the banks begin, the strip counts of
// the three banks fix one common strip width, and each bank then moves mNextBankX on for its
// neighbour.
constexpr int32_t kMargin = 5;
constexpr int32_t kTextHeight = 18;
constexpr int32_t kGap = 2;
constexpr int32_t kBankSpacing = 5;
constexpr int32_t kLargestStrip = 50;
constexpr int32_t kSmallestStrip = 40;
constexpr int32_t kSmallestBank = 75;
constexpr const char* kMonitorItems[] = {"on", "off", "ASIO controlled"};

// Only the upper end is bounded. A count that turns negative in the cast stays negative, which
// makes the loops over groups run zero times and buildBank() return early.
int32_t groupsOf(const UacMixerBank& bank)
{
    return std::min<int32_t>(static_cast<int32_t>(bank.groupCount), kMixerGroups);
}

// -1 is one control for the whole group; counts beyond the record's slots are cut.
int32_t channelsOf(const UacChannelGroup& group)
{
    // Negative counts other than -1 become 0, for which buildStrip() makes no controls.
    return group.channels == -1 ? 1 : std::clamp<int32_t>(group.channels, 0, kMixerGroupChannels);
}

// A name may fill its whole field with no terminator, so the copy has one byte more for the
// closing zero.
void nameOf(const char (&field)[kMixerNameLength], char (&name)[kMixerNameLength + 1])
{
    std::memcpy(name, field, kMixerNameLength);
    name[kMixerNameLength] = 0;
}

// Doubles the tick distance until at most 16 whole steps fit in the span: 100 gives 8, as 100 / 4
// is 25 but 100 / 8 is 12. A span of zero or less gives 1.
int16_t tickFrequency(int32_t span)
{
    int32_t frequency = 1;
    while (span / frequency > 16)
        frequency *= 2;
    return static_cast<int16_t>(frequency);
}

} // namespace

PaneControls::PaneControls(HWND tabControl, KxDeviceManager* manager)
    : KxTabPane(tabControl, "Controls"), mManager(manager)
{}

KxWinDevice* PaneControls::device() const
{
    return mManager ? mManager->current() : nullptr;
}

void PaneControls::destroyControls()
{
    for (Block* block : {&mMonitor, &mInput, &mOutput}) {
        // Walks the block as a flat array of handles, so Block and Strip may hold nothing but HWND
        // members. Clearing it afterwards matters because the build functions leave handles they
        // don't need untouched.
        HWND* handles = reinterpret_cast<HWND*>(block);
        for (size_t i = 0; i < sizeof(Block) / sizeof(HWND); ++i)
            if (handles[i])
                destroyWindow(handles[i]);
        *block = Block{};
    }
    for (HWND* control : {&mSyncLabel, &mSyncCombo, &mMonitorLabel, &mMonitorCombo}) {
        if (*control)
            destroyWindow(*control);
        *control = nullptr;
    }
}

void PaneControls::reload()
{
    destroyControls();
    if (KxWinDevice* current = device())
        current->getMixerLayout(mLayout);
    else
        mLayout = UacMixerLayout{};
    // With no device this returns at once, and the tab stays empty.
    build();
    updateControls();
}

void PaneControls::buildTopRow(int32_t& x)
{
    // Starts at 5 - 18 - 2 = -15, so that without a top row the strips begin at -15 + 20 = 5. With
    // one, rowY is 5 and they begin at 25, the same 20 pixels that are taken off the available
    // height.
    int32_t rowY = kMargin - kTextHeight - kGap;
    uint32_t sources = std::min<uint32_t>(mLayout.sync.count, kMixerSyncSources);
    if (sources > 0) {
        rowY = kMargin;
        mSyncLabel = createLabel({x, rowY + 2, 40, kTextHeight}, "Sync");
        x += 45;
        mSyncCombo = createComboBox({x, rowY, 100, kTextHeight});
        for (uint32_t i = 0; i < sources; ++i) {
            char name[kMixerNameLength + 1];
            nameOf(mLayout.sync.names[i], name);
            comboAddString(mSyncCombo, name);
        }
        x += 115;
    }
    if (mLayout.monitoringSwitchPresent) {
        rowY = kMargin;
        mMonitorLabel = createLabel({x, rowY + 2, 80, kTextHeight}, "Input monitor");
        x += 85;
        mMonitorCombo = createComboBox({x, rowY, 120, kTextHeight});
        for (const char* item : kMonitorItems)
            comboAddString(mMonitorCombo, item);
        x += 125;
    }
    if (sources > 0 || mLayout.monitoringSwitchPresent)
        mAvailableHeight -= 20;
    mStripTop = rowY + 20;
}

// Gives the bank's width in strips. Mode 0 stacks its groups in one place, so the widest counts;
// mode 1 sets them side by side, so they add up, a single-channel group taking two strips. Groups
// of 2 and 1 channels give 2 in mode 0 and 4 in mode 1.
int32_t PaneControls::stripCount(const UacMixerBank& bank) const
{
    int32_t groups = groupsOf(bank), count = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const UacChannelGroup& group = bank.groups[g];
        if (!group.mutePresent && !group.volumePresent)
            continue;
        int32_t n = channelsOf(group);
        if (bank.mode == 0)
            count = std::max(count, n);
        else if (bank.mode == 1)
            count += (n == 1 && groups >= 2) ? 2 : n;
    }
    return count;
}

void PaneControls::build()
{
    if (!device())
        return;
    mAvailableWidth = clientWidth() - 2 * kMargin;
    mAvailableHeight = clientHeight();
    int32_t x = kMargin;
    buildTopRow(x);
    int32_t counts[] = {stripCount(mLayout.monitor), stripCount(mLayout.in),
                        stripCount(mLayout.out)};
    int32_t total = counts[0] + counts[1] + counts[2];
    if (total > 8)
        mAvailableHeight -= 16;
    mStripHeight = mAvailableHeight - 10;
    // A bank with one strip is still at least kSmallestBank wide, so it counts double when the
    // width is shared out. Counts of 1, 4 and 4 make 10 shares, and 450 pixels then give strips of
    // 45.
    for (int32_t count : counts)
        total += count == 1 ? 1 : 0;
    mStripWidth = total ? mAvailableWidth / total : kSmallestStrip;
    mStripWidth = std::clamp(mStripWidth, kSmallestStrip, kLargestStrip);
    // The last build left this behind its final bank, so it has to go back to the margin.
    mNextBankX = kMargin;
    buildBank(mLayout.monitor, mMonitor, "Monitor");
    buildBank(mLayout.in, mInput, "Input");
    buildBank(mLayout.out, mOutput, "Output");
}

void PaneControls::buildBank(const UacMixerBank& bank, Block& block, const char* title)
{
    int32_t groups = groupsOf(bank);
    if (groups <= 0)
        return;
    int32_t width = std::max(stripCount(bank) * mStripWidth, kSmallestBank);
    block.group = createGroupBox({mNextBankX, mStripTop, width, mStripHeight}, title);
    int32_t x = mNextBankX + 2, y = mStripTop + 14;
    // Leaves room for the selector or name row: a strip height of 200 gives 161 here, against 181
    // for a lone group, which has no such row.
    int32_t lowered = mStripHeight - kTextHeight - kGap - 19;
    if (groups == 1) {
        buildStrip(bank.groups[0], block.strips[0], x, y, mStripHeight - 19);
    } else if (bank.mode == 0) {
        block.selector = createComboBox({x, y, width - 4, kTextHeight});
        for (int32_t g = 0; g < groups; ++g) {
            char name[kMixerNameLength + 1];
            nameOf(bank.groups[g].name, name);
            comboAddString(block.selector, name);
        }
        y += 20;
        for (int32_t g = 0; g < groups; ++g)
            buildStrip(bank.groups[g], block.strips[g], x, y, lowered);
    } else if (bank.mode == 1) {
        for (int32_t g = 0; g < groups; ++g) {
            char name[kMixerNameLength + 1];
            nameOf(bank.groups[g].name, name);
            block.names[g] = createLabel({x, y, 75, kTextHeight}, name);
            buildStrip(bank.groups[g], block.strips[g], x, y + 20, lowered);
            int32_t n = channelsOf(bank.groups[g]);
            // Must advance by the same widths that stripCount() added up, or the strips would not
            // match the group box.
            x += n * mStripWidth + (n == 1 ? mStripWidth : 0);
        }
    }
    mNextBankX += width + kBankSpacing;
}

void PaneControls::buildStrip(const UacChannelGroup& group, Strip& strip, int32_t x, int32_t y,
                              int32_t height)
{
    int32_t n = channelsOf(group);
    if (n == 0)
        return;
    strip.mute = createCheckBox({x, y, 50, kTextHeight}, "Mute");
    enableWindow(strip.mute, group.mutePresent != 0);
    y += 20;
    height -= 20;
    if (n > 1) {
        int32_t width = n * mStripWidth - 4;
        strip.gang = createCheckBox({x, y + height - 20, width, kTextHeight},
                                    width >= 110 ? "Gang mode" : "Gang");
    }
    // The gang row is taken off even when there is no gang box, so sliders of all groups end at
    // the same height. From a height of 181, the mute row leaves 161 and this leaves 141.
    height -= 20;
    // A single slider is centred in the smallest bank width: strips of 45 shift it by (75 - 45) /
    // 2 = 15.
    int32_t sliderX = x + 1 + (n == 1 ? (kSmallestBank - mStripWidth) / 2 : 0);
    for (int32_t c = 0; c < n; ++c) {
        const UacVolumeRange& range = group.volume[c];
        KxRect rect{sliderX, y, mStripWidth - 5, height};
        if (group.volumePresent) {
            strip.sliders[c] = createSlider(rect, false, range.minimum, range.maximum,
                                            tickFrequency(range.maximum - range.minimum));
        } else {
            // A group without volume gets a disabled slider as a placeholder, and its range in the
            // record is not used.
            strip.sliders[c] = createSlider(rect, false, 0, 0, 1);
            enableWindow(strip.sliders[c], false);
        }
        sliderX += mStripWidth;
    }
}
