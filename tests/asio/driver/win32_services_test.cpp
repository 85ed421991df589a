// The simulated Win32 services that the user-mode driver builds on, seen from user mode and from
// the machine's side.
#include "kxsim/world.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr char kMachine[] = "\\REGISTRY\\Machine\\SOFTWARE\\Kx";

class Win32ServicesTest : public ::testing::Test {
protected:
    HKEY create(const char* path)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }

    kxsim::World world;
};

TEST_F(Win32ServicesTest, AnsiTextsAreStoredAsUtf16)
{
    HKEY key = create("SOFTWARE\\Kx");
    const char text[] = "Hardware";
    ASSERT_EQ(
        RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    EXPECT_EQ(world.registry().string(kMachine, "Name"), "Hardware");
    auto stored = world.registry().value(kMachine, "Name");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->data.size(), 2 * sizeof text);

    char back[4] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof back;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(type, DWORD{REG_SZ});
    char fits[16] = {};
    size = sizeof fits;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(fits), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(fits, "Hardware");
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Win32ServicesTest, KeysAreDeletedOnlyWithoutSubkeys)
{
    RegCloseKey(create("SOFTWARE\\Kx\\Inner"));
    EXPECT_NE(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kx"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kx\\Inner"), ERROR_SUCCESS);
    EXPECT_FALSE(world.registry().exists(std::string(kMachine) + "\\Inner"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kx"), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kx", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

DWORD WINAPI holdAndCount(LPVOID parameter)
{
    auto* count = static_cast<int*>(parameter);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Kx_Count");
    if (WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0) {
        ++*count;
        Sleep(10);
        ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
    return 0;
}

TEST_F(Win32ServicesTest, ThreadsShareNamedMutexesAndEndSignalled)
{
    int count = 0;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Kx_Count");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SUCCESS});
    HANDLE first = CreateThread(nullptr, 0, holdAndCount, &count, 0, nullptr);
    HANDLE second = CreateThread(nullptr, 0, holdAndCount, &count, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 100), DWORD{WAIT_TIMEOUT});
    EXPECT_EQ(count, 0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD{WAIT_OBJECT_0}); // the owner counts up
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_OWNER});
    EXPECT_EQ(WaitForSingleObject(first, INFINITE), DWORD{WAIT_OBJECT_0});
    EXPECT_EQ(WaitForSingleObject(second, INFINITE), DWORD{WAIT_OBJECT_0});
    EXPECT_EQ(count, 2);
    for (HANDLE handle : {first, second, mutex})
        EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(mutex));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(Win32ServicesTest, ClocksRunInVirtualTime)
{
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD started = timeGetTime();
    world.runFor(250);
    QueryPerformanceCounter(&after);
    EXPECT_EQ(timeGetTime() - started, 250u);
    EXPECT_EQ((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 250);
    EXPECT_EQ(timeBeginPeriod(1), MMRESULT{TIMERR_NOERROR});
    EXPECT_EQ(timeEndPeriod(1), MMRESULT{TIMERR_NOERROR});
    EXPECT_EQ(timeBeginPeriod(0), MMRESULT{TIMERR_NOCANDO});
    OutputDebugStringA("from user mode\n");
    EXPECT_TRUE(world.logContains("from user mode"));
}

TEST(Win32LeftoversTest, HandlesLeftOpenAreAFindingAtTheMachinesEnd)
{
    kxsim::World world;
    ASSERT_NE(CreateMutexA(nullptr, FALSE, "Kx_Forgotten"), nullptr);
    kxsim::ExpectFault expected("handle(s) left open");
    EXPECT_THROW(world.finish(), kxsim::Fault);
}

} // namespace
