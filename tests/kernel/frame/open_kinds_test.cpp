// The name after the interface path chooses the kind of an open: compared whole and
// case-sensitively, anything unknown is refused.
#include "kernel/frame/ioctl_request.h"

#include "../../support/device.h"
#include "kxsim/world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds file objects by hand and checks which open kind their name selects, then that a bound
// kind can be read back until it is unbound. The table test goes through this helper, which points
// at the caller's string without copying it; the other tests fill in their own file object.
KxOpenKind kindOf(const std::u16string& name)
{
    FILE_OBJECT file{};
    file.FileName.Buffer = reinterpret_cast<PWSTR>(const_cast<char16_t*>(name.c_str()));
    // Length is in bytes, not characters: \CONTROL has 8 characters and gives 16. An empty name
    // gives 0.
    file.FileName.Length = USHORT(name.size() * sizeof(WCHAR));
    file.FileName.MaximumLength = file.FileName.Length;
    return getCreateFileKind(&file);
}

TEST(OpenKinds, NameChoosesTheKindWholeAndCaseSensitively)
{
    kxsim::World world{41};
    // The refused rows each miss a known name by one thing: its case, a character too few, one too
    // many, or the leading backslash.
    struct Case {
        std::u16string name;
        KxOpenKind kind;
    } cases[] = {
        {u"", KX_OPEN_GENERIC},
        {u"\\IO_ASIO", KX_OPEN_IO_ASIO},
        {u"\\IO_SINGLE_INSTANCE", KX_OPEN_SINGLE_INSTANCE},
        {u"\\CONTROL", KX_OPEN_CONTROL},
        {u"\\FW_UPDATE", KX_OPEN_FW_UPDATE},
        {u"\\io_asio", KX_OPEN_REFUSED},
        {u"\\IO_ASI", KX_OPEN_REFUSED},
        {u"\\CONTROLS", KX_OPEN_REFUSED},
        {u"IO_ASIO", KX_OPEN_REFUSED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(c.name), c.kind) << std::string(c.name.begin(), c.name.end());
    EXPECT_TRUE(loggedLine(world, "CreateFile Name: \\IO_ASIO"));
    EXPECT_EQ(getCreateFileKind(nullptr), KX_OPEN_REFUSED);
}

// The name is counted, not terminated: the log shows the counted characters and nothing beyond.
TEST(OpenKinds, AnUnterminatedNameIsLoggedWithinItsLength)
{
    kxsim::World world{43};
    std::u16string buffer = u"\\CONTROLXXXXXXXX";
    FILE_OBJECT file{};
    file.FileName.Buffer = reinterpret_cast<PWSTR>(buffer.data());
    // Only the first 8 characters count, so the X characters after them must change neither the
    // kind nor the log line.
    file.FileName.Length = USHORT(8 * sizeof(WCHAR));
    file.FileName.MaximumLength = file.FileName.Length;
    EXPECT_EQ(getCreateFileKind(&file), KX_OPEN_CONTROL);
    EXPECT_TRUE(loggedLine(world, "CreateFile Name: \\CONTROL"));
}

TEST(OpenKinds, FileObjectKeepsItsKeFileAndKindUntilUnbound)
{
    kxsim::World world{42};
    FILE_OBJECT file{};
    // A file object with nothing bound reads as refused, the same answer as after unbindOpen.
    EXPECT_EQ(openKindOf(&file), KX_OPEN_REFUSED);
    KeFile* keFile = reinterpret_cast<KeFile*>(&file); // only its address is kept
    bindOpen(&file, keFile, KX_OPEN_CONTROL);
    EXPECT_EQ(file.FsContext, keFile);
    EXPECT_EQ(openKindOf(&file), KX_OPEN_CONTROL);
    unbindOpen(&file);
    EXPECT_EQ(openKindOf(&file), KX_OPEN_REFUSED);
    EXPECT_EQ(file.FsContext2, nullptr);
}

} // namespace
