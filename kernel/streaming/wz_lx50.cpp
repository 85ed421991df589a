// The LX50's control events in its MIDI stream: the input selector, the layout switches and the
// buttons. Runs at DISPATCH_LEVEL in the IN completion; the mapping flags are set by the property
// request.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"
#include "kernel/streaming/lx50_buttons.h"
#include "kernel/streaming/wz.h"

namespace {
constexpr UCHAR kEventCable = 0x0B;
constexpr UCHAR kControlChange = 0xB0;
constexpr UCHAR kSelectorLow = 102;
constexpr UCHAR kSelectorHigh = 103;
constexpr UCHAR kSwitches = 104;
constexpr UCHAR kButtonUp = 105;
constexpr UCHAR kButtonDown = 106;
constexpr UCHAR kHeldReport = 65;

constexpr UCHAR kNoteOn = 0x90;
constexpr Lx50Note kMappedPrefix{kNoteOn, 0x0F, 0x0E};
constexpr UCHAR kMappedNote = 0x2F;

// A button whose messages do not depend on how long it is held: the note of each mode B in the
// plain mapping (mode A 0), and the code of each mode B in the other mapping.
struct FixedButton {
    UCHAR controller;
    UCHAR value;
    Lx50Note plain[2];
    UCHAR code[2];
};

constexpr FixedButton kFixedButtons[] = {
    {kButtonDown, 2, {{0x90, 0x5B, 0x7F}, {0x90, 0x5E, 0x7F}}, {0x41, 0x44}},
    {kButtonUp, 2, {{0x80, 0x5B, 0x00}, {0x80, 0x5E, 0x00}}, {0x01, 0x04}},
    {kButtonDown, 3, {{0x90, 0x5C, 0x7F}, {0x90, 0x5D, 0x7F}}, {0x42, 0x43}},
    {kButtonUp, 3, {{0x80, 0x5C, 0x00}, {0x80, 0x5D, 0x00}}, {0x02, 0x03}},
};

// Button 1 with mode B set acts like the others.
constexpr Lx50Note kButton1Plain[2] = {{0x90, 0x5F, 0x7F}, {0x80, 0x5F, 0x00}};
constexpr UCHAR kButton1Code[2] = {0x45, 0x05};
// Button 1 with mode B clear: a short press and a long press, each as a press and a release.
constexpr UCHAR kShortPressNote = 0x5E;
constexpr UCHAR kLongPressNote = 0x5D;
constexpr UCHAR kShortPressCodes[2] = {0x44, 0x04};
constexpr UCHAR kLongPressCodes[2] = {0x43, 0x03};

struct NoteList {
    Lx50Note* notes;
    ULONG count = 0;
    void add(const Lx50Note& note) { notes[count++] = note; }
    void mapped(UCHAR code)
    {
        add(kMappedPrefix);
        add({kNoteOn, kMappedNote, code});
    }
    // A whole press: on and off in the plain mapping, the two codes after one prefix otherwise.
    void press(LONG modeA, UCHAR note, const UCHAR codes[2])
    {
        if (modeA) {
            mapped(codes[0]);
            add({kNoteOn, kMappedNote, codes[1]});
        } else {
            add({0x90, note, 0x7F});
            add({0x80, note, 0x00});
        }
    }
};

void button1(UCHAR controller, UCHAR value, LONG modeA, LONG& countdown, NoteList& list)
{
    if (controller == kButtonDown && value == 1) {
        countdown = kLx50LongPressReports;
    } else if (controller == kButtonUp && value == 1) {
        if (countdown > 0)
            list.press(modeA, kShortPressNote, kShortPressCodes);
    } else if (controller == kButtonDown && value == kHeldReport && countdown > 0) {
        if (--countdown == 0) {
            list.press(modeA, kLongPressNote, kLongPressCodes);
            countdown = kLx50CountdownIdle;
        }
    }
}
} // namespace

ULONG lx50ButtonNotes(UCHAR controller, UCHAR value, LONG modeA, LONG modeB, LONG& countdown,
                      Lx50Note* notes)
{
    NoteList list{notes};
    const ULONG b = modeB ? 1 : 0;
    for (const FixedButton& button : kFixedButtons) {
        if (button.controller == controller && button.value == value) {
            if (modeA)
                list.mapped(button.code[b]);
            else
                list.add(button.plain[b]);
        }
    }
    if (value == 1 && modeB) {
        const ULONG up = controller == kButtonUp ? 1 : 0;
        if (modeA)
            list.mapped(kButton1Code[up]);
        else
            list.add(kButton1Plain[up]);
    } else if (!modeB) {
        button1(controller, value, modeA, countdown, list);
    }
    if (controller == kButtonUp && value == 1)
        countdown = kLx50CountdownIdle;
    return list.count;
}

void Wz::lx50ParseMidi(const UCHAR* group)
{
    UCHAR discarded;
    if (mcPort1.count() > 0 && readLocked(mcPort1, &discarded))
        DbgPrint("must flush mcPort1\n");
    if (mcPort2.count() > 0 && readLocked(mcPort2, &discarded))
        DbgPrint("must flush mcPort2\n");
    if (group[0] != kEventCable) {
        DbgPrint("Wz::lx50ParseMidi puChar[0] is %02X \n", group[0]);
        return;
    }
    if (group[1] != kControlChange) {
        DbgPrint("Wz::lx50ParseMidi puChar[1] is %02X \n", group[1]);
        return;
    }
    lx50Control(group[2], group[3]);
    mLx50Controller = group[2];
}

void Wz::lx50Control(UCHAR controller, UCHAR value)
{
    if (controller == kSelectorLow) {
        mLx50Value = USHORT((mLx50Value & 0xFF00) | value);
    } else if (controller == kSelectorHigh) {
        mLx50Value = USHORT((mLx50Value & 0x00FF) | (value << 8));
        if (mLx50Controller == kSelectorLow)
            mpDevice->setLX50InputSelector(mLx50Value);
    } else if (controller == kSwitches) {
        mpDevice->updateLX50Switches(value, true);
    } else if (controller == kButtonUp || controller == kButtonDown) {
        Lx50Note notes[kLx50MaxNotes];
        const ULONG count = lx50ButtonNotes(controller, value, mModeA, mModeB, mCountdown, notes);
        for (ULONG i = 0; i < count; ++i)
            lx50Note(notes[i].status, notes[i].data1, notes[i].data2);
    }
}

// The five bytes of a note as MIDI-in callback B takes them.
void Wz::lx50Note(UCHAR status, UCHAR data1, UCHAR data2)
{
    const UCHAR message[5] = {status, data1, data2, kWzUnusedByte, mControlByte};
    if (KxKernelDevice* target = midiTarget())
        target->midiInB(message);
}

void Wz::setControlMapping(ULONG value)
{
    mModeA = (value >> 16) & 1;
    mModeB = value & 1;
}
