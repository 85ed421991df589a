// The class-compliant mixer's product table. Unit ids are given as wIndex (unit << 8, interface
// 0); 0 means no such unit.
#include "kernel/device/uac_mixer_products.h"

namespace UacLayouts {

namespace {

constexpr BankRow features(GroupRow a = {}, GroupRow b = {}, GroupRow c = {})
{
    return {kFeatureMode, 0, Selection::NotRead, {a, b, c}};
}

constexpr BankRow selector(uint16_t unit, Selection selection, GroupRow a, GroupRow b,
                           GroupRow c = {})
{
    return {kSelectorMode, unit, selection, {a, b, c}};
}

constexpr BankRow kNone{};
constexpr Selection kRead = Selection::FromDevice;
constexpr Selection kUnread = Selection::NotRead;

constexpr GroupRow kLine2{"Line", 2, 0x0B00, 0x0B00};
constexpr GroupRow kOutput09{"Output", -1, 0x0900, 0x0900};
constexpr GroupRow kMic0A{"Mic", -1, 0x0A00, 0x0A00};
constexpr GroupRow kHP12{"HP 1+2", 2, 0x0400, 0x0400};
constexpr GroupRow kOut12{"Out 1+2", 2, 0x0700, 0x0700};
constexpr GroupRow kIn12{"In 1+2", 2, 0x0A00, 0x0A00};

constexpr ProductRow kRows[] = {
    {{{0x200C, 0x1007}, {0x200C, 0x1025}},
     features(kHP12, kOut12),
     features({"Line", 2, 0x0A00, 0x0A00}, {"Mic", 2, 0x0200, 0x0200}),
     kNone,
     Extra::None},
    {{{0x0A4A, 0xAA11}},
     features({"Out 1+2", 1, 0x0700, 0x0700}, {"HP 3+4", 1, 0x0400, 0x0400, 1}),
     features(kIn12),
     kNone,
     Extra::None},
    {{{0x0A4A, 0xAA03},
      {0x0A4A, 0xAA04},
      {0x0A4A, 0xAA05},
      {0x0A4A, 0xAA08},
      {0x200C, 0x100E},
      {0x200C, 0x1014},
      {0x200C, 0x1018},
      {0x200C, 0x101F},
      {0x200C, 0x1039}},
     features(kHP12, kOut12),
     features(kIn12),
     kNone,
     Extra::None},
    {{{0x0A4A, 0xAA09}}, features(kOut12), features(kIn12), kNone, Extra::None},
    {{{0x1502, 0x2AAE}},
     features({"Phones", 2, 0x0900, 0x0900}),
     selector(0x0800, kRead, {"Mic.", -1, 0x0A00, 0x0A00}, kLine2),
     features({"Mic", -1, 0x0D00, 0x0D00}, {"Line", 2, 0x0E00, 0x0E00}),
     Extra::PresetLineInput},
    {{{0x0948, 0x1105}, {0x0948, 0x1110}, {0x0C7D, 0x000A}, {0x0C7D, 0x000B}},
     features({"Output", 2, 0x0200, 0x0200}),
     selector(0x0C00, kRead, {"Analog", 2, 0x0800, 0x0800}, {"S/PDIF", -1, 0x0A00, 0},
              {"Optical", -1, 0x0B00, 0}),
     kNone,
     Extra::None},
    {{{0x133E, 0x6000}}, kNone, kNone, kNone, Extra::Monitoring133E},
    {{{0x0746, 0x7701}}, features({"Output", -1, 0, 0x0200}), kNone, kNone, Extra::None},
    {{{0x06F8, 0xC000}},
     features({"Phones", -1, 0x0900, 0x0900}),
     selector(0x0800, kRead, {"Mic", -1, 0, 0x0A00}, kLine2),
     features({"Mic", -1, 0, 0x0D00}, {"Line", 2, 0x0E00, 0x0E00}),
     Extra::None},
    {{{0x0471, 0x0155}},
     features({"Output", 6, 0x0200, 0x0200}),
     features({"Input", -1, 0, 0x0500}),
     kNone,
     Extra::None},
    {{{0x0A92, 0x0091}, {0x2573, 0x0008}},
     features({"Out 1+3 2+4", 2, 0x0700, 0x0700}),
     features({"In 1+3 2+4", 2, 0x0A00, 0x0A00}),
     features({"In 1+2", 2, 0x0200, 0x0200}, {"In 3+4", 2, 0x0400, 0x0400}),
     Extra::None},
    {{{0x077D, 0x041A}, {0x077D, 0x07AF}},
     features({"Output", 2, 0x0100, 0x0100}),
     features({"Input", -1, 0x0600, 0x0600}),
     kNone,
     Extra::None},
    {{{0x0C45, 0x17EF}},
     kNone,
     selector(0x0800, kUnread, {"Mic", 0, 0, 0}, {"S/PDIF", 0, 0, 0}),
     kNone,
     Extra::None},
    {{{0x0C45, 0x167F}},
     features(kOutput09),
     selector(0x0800, kUnread, kMic0A, kLine2),
     kNone,
     Extra::None},
    {{{0x0C45, 0x17FD}, {0x0A92, 0x00B1}, {0x0CCD, 0x0028}},
     features(kOutput09),
     selector(0x0800, kUnread, kMic0A, kLine2, {"S/PDIF", -1, 0, 0x0C00}),
     kNone,
     Extra::None},
    {{{0x0DBA, 0x1000}},
     kNone,
     selector(0, Selection::First, {"Analog", 0, 0, 0}, {"S/PDIF (RCA)", 0, 0, 0}),
     kNone,
     Extra::InputIsClock},
    {{{0x041E, 0x3040}}, features({"Out", -1, 0x0200, 0x0200}), kNone, kNone, Extra::None},
    {{{0x041E, 0x3010}},
     features({"Line", 2, 0x0900, 0x0900}),
     selector(0x0800, kRead, kMic0A, kLine2, {"Digital", -1, 0, 0x0C00}),
     features({"Mic", -1, 0x0D00, 0x0D00}, {"Line", 2, 0x0E00, 0x0E00}),
     Extra::UnlessLowRateStereo},
    {{{0x041E, 0x3020}},
     features({"Phones", -1, 0, 0x1E00}, {"Speaker", -1, 0, 0x1C00}, {"Digital", -1, 0, 0x1600}),
     selector(0x0E00, kUnread, {"Line", -1, 0x0C00, 0}, {"Digital", 0, 0, 0},
              {"Monitor", -1, 0x0B00, 0}),
     features({"Mix", 8, 0x1200, 0x1200}),
     Extra::None},
    {{{0x041E, 0x3000}},
     features({"Wave", -1, 0x0200, 0x0200}, {"Master", 2, 0x1200, 0x1200}),
     selector(0x0B00, kRead, {"Line", -1, 0x0C00, 0x0C00}, {"Mic", -1, 0x0C00, 0x0C00},
              {"Monitor", -1, 0x0C00, 0x0C00}),
     features({"Mic", -1, 0x0A00, 0x0A00}, {"Line", 2, 0x0800, 0x0800},
              {"Digital", -1, 0x0600, 0x0600}),
     Extra::None},
    {{{0x0582, 0x001A}, {0x0499, 0x100B}},
     features({"Wave", 2, 0x0900, 0x0900}),
     kNone,
     kNone,
     Extra::None},
    {{{0x06F1, 0xA011}}, features({"Wave", 2, 0x0200, 0x0200}), kNone, kNone, Extra::None},
    {{{0x077D, 0x0420}}, features({"Output", 2, 0x0200, 0x0200}), kNone, kNone, Extra::None},
    {{{0x077D, 0x0223}},
     features({"Output", 2, 0x0B00, 0x0B00}),
     features({"Input", 2, 0x0900, 0}),
     kNone,
     Extra::None},
    {{{0x04BB, 0x0E05}},
     features({"Output", 2, 0x0900, 0x0900}),
     selector(0x0B00, kUnread, {"Line", 0, 0, 0}, {"Mic", 0, 0, 0}, {"Monitor", 0, 0, 0}),
     kNone,
     Extra::None},
    {{{0x0CCD, 0x0014}}, kNone, kNone, kNone, Extra::Monitoring0CCD},
    {{{0x0499, 0x1004}}, features({"Wave", 2, 0, 0x0200}), kNone, kNone, Extra::Monitoring0499},
};

} // namespace

const ProductRow* findProductRow(UsbId id)
{
    for (const ProductRow& row : kRows) {
        for (UsbId product : row.products) {
            if (product == id && id != UsbId())
                return &row;
        }
    }
    return nullptr;
}

} // namespace UacLayouts
