// The filter that the DirectMusic subdevice describes: a MIDI and a DirectMusic render pin, two
// bridge pins to the device, a capture pin, and two synthesizer nodes between them.
#include "midi/dmus_miniport.h"
#include "midi/midi_ids.h"

namespace {

constexpr ULONG kPinInstances = 16;

constexpr KSDATARANGE_MUSIC musicRange(const GUID& subFormat)
{
    KSDATARANGE_MUSIC range = {};
    range.DataRange.FormatSize = sizeof(KSDATARANGE_MUSIC);
    range.DataRange.MajorFormat = MidiIds::kFormatTypeMusic;
    range.DataRange.SubFormat = subFormat;
    range.DataRange.Specifier = MidiIds::kFormatSpecifierNone;
    range.Technology = MidiIds::kMusicTechnologyPort;
    range.ChannelMask = 0xFFFF;
    return range;
}

constexpr KSDATARANGE busRange()
{
    KSDATARANGE range = {};
    range.FormatSize = sizeof(KSDATARANGE);
    range.MajorFormat = MidiIds::kFormatTypeMusic;
    range.SubFormat = MidiIds::kFormatSubtypeMidiBus;
    range.Specifier = MidiIds::kFormatSpecifierNone;
    return range;
}

static_assert(sizeof(KSDATARANGE_MUSIC) == 96 && sizeof(KSDATARANGE) == 64);

// The port reads the ranges through non-constant pointers; nothing writes them.
constinit KSDATARANGE_MUSIC gMidiRange = musicRange(MidiIds::kFormatSubtypeMidi);
constinit KSDATARANGE_MUSIC gDirectMusicRange = musicRange(MidiIds::kFormatSubtypeDirectMusic);
constinit KSDATARANGE gBusRange = busRange();

constinit PKSDATARANGE gMidiRanges[] = {&gMidiRange.DataRange};
constinit PKSDATARANGE gDirectMusicRanges[] = {&gDirectMusicRange.DataRange};
constinit PKSDATARANGE gBusRanges[] = {&gBusRange};
constinit PKSDATARANGE gCaptureRanges[] = {&gMidiRange.DataRange, &gDirectMusicRange.DataRange};

constexpr PCPIN_DESCRIPTOR pin(ULONG instances, ULONG rangeCount, const PKSDATARANGE* ranges,
                               KSPIN_DATAFLOW flow, KSPIN_COMMUNICATION communication,
                               const GUID* name)
{
    PCPIN_DESCRIPTOR descriptor = {};
    descriptor.MaxGlobalInstanceCount = instances;
    descriptor.MaxFilterInstanceCount = instances;
    descriptor.KsPinDescriptor.DataRangesCount = rangeCount;
    descriptor.KsPinDescriptor.DataRanges = ranges;
    descriptor.KsPinDescriptor.DataFlow = flow;
    descriptor.KsPinDescriptor.Communication = communication;
    descriptor.KsPinDescriptor.Category = &MidiIds::kCategoryAudio;
    descriptor.KsPinDescriptor.Name = name;
    return descriptor;
}

constexpr PCPIN_DESCRIPTOR kPins[] = {
    pin(kPinInstances, 1, gMidiRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK,
        &MidiIds::kPinNameMidi),
    pin(kPinInstances, 1, gDirectMusicRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK,
        &MidiIds::kPinNameMpuOut),
    pin(0, 1, gBusRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, nullptr),
    pin(0, 1, gBusRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, nullptr),
    pin(kPinInstances, 2, gCaptureRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK,
        &MidiIds::kPinNameMpuIn),
};

constexpr ULONG kGetBasic = PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT;
constexpr ULONG kGetSetBasic = kGetBasic | PCPROPERTY_ITEM_FLAG_SET;

constexpr PCPROPERTY_ITEM kSynthProperties[] = {
    {&MidiIds::kPropertySetSynth, 2, kGetBasic, nullptr},
    {&MidiIds::kPropertySetSynth, 3, kGetBasic, nullptr},
    {&MidiIds::kPropertySetSynth, 4, kGetSetBasic, nullptr},
    {&MidiIds::kPropertySetSynth, 6, kGetBasic, nullptr},
};

constexpr PCAUTOMATION_TABLE kSynthAutomation = {sizeof(PCPROPERTY_ITEM),
                                                 SIZEOF_ARRAY(kSynthProperties),
                                                 kSynthProperties,
                                                 0,
                                                 0,
                                                 nullptr,
                                                 0,
                                                 0,
                                                 nullptr,
                                                 0};

constexpr PCNODE_DESCRIPTOR kNodes[] = {
    {0, &kSynthAutomation, &MidiIds::kNodeSynthesizer, nullptr},
    {0, &kSynthAutomation, &MidiIds::kNodeSynthesizer, nullptr},
};

constexpr PCCONNECTION_DESCRIPTOR kConnections[] = {
    {PCFILTER_NODE, 0, PCFILTER_NODE, 2},
    {PCFILTER_NODE, 1, 0, 1},
    {0, 0, PCFILTER_NODE, 2},
    {PCFILTER_NODE, 3, 1, 1},
    {1, 0, PCFILTER_NODE, 4},
};

constexpr GUID kCategories[] = {MidiIds::kCategoryAudio, MidiIds::kCategoryRender,
                                MidiIds::kCategoryCapture};

} // namespace

constinit const PCFILTER_DESCRIPTOR DMusMiniport::kFilterDescriptor = {
    0,
    nullptr,
    sizeof(PCPIN_DESCRIPTOR),
    SIZEOF_ARRAY(kPins),
    kPins,
    sizeof(PCNODE_DESCRIPTOR),
    SIZEOF_ARRAY(kNodes),
    kNodes,
    SIZEOF_ARRAY(kConnections),
    kConnections,
    SIZEOF_ARRAY(kCategories),
    kCategories,
};
