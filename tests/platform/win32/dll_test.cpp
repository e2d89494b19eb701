#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

DWORD WINAPI quiet_thread(void *) { return 0; }

// The DLL as a host loads it: its entry ran, its exports are found by name
// and by ordinal, and it reports the version of its own file.
class Win32Dll : public ::testing::Test {
protected:
  void SetUp() override {
    dll = LoadLibraryW(L"KVT_xfer.dll");
    ASSERT_NE(dll, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (dll != nullptr) FreeLibrary(dll);
  }
  template <typename Fn> Fn by_name(const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
  }
  HMODULE dll = nullptr;
};

TEST_F(Win32Dll, ExportsCarryTheirOrdinals) {
  EXPECT_NE(GetProcAddress(dll, "server_dllver"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(10)), GetProcAddress(dll, "server_dllver"));
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(8)), GetProcAddress(dll, "server_errmsg"));
  // Nothing of the library's inside is exported.
  EXPECT_EQ(GetProcAddress(dll, "library_attach"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "_Z14library_attachv"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "plat_secure_random"), nullptr);
}

TEST_F(Win32Dll, ReportsTheVersionOfItsOwnFile) {
  using dllver_fn = int(__cdecl *)(char *);
  auto dllver = by_name<dllver_fn>("server_dllver");
  ASSERT_NE(dllver, nullptr);
  char text[32];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(dllver(text), 1);
  EXPECT_STREQ(text, "1.2.0.3");
}

TEST_F(Win32Dll, ThreadNotificationsLeaveTheStateAlone) {
  using dllver_fn = int(__cdecl *)(char *);
  using errmsg_fn = int(__cdecl *)(std::uint32_t *);
  auto dllver = by_name<dllver_fn>("server_dllver");
  auto errmsg = by_name<errmsg_fn>("server_errmsg");
  ASSERT_NE(dllver, nullptr);
  ASSERT_NE(errmsg, nullptr);
  std::uint32_t code = 0xdeadbeef;
  ASSERT_EQ(errmsg(&code), 1);
  EXPECT_EQ(code, 0u);   // reset when the process attached the library
  ASSERT_EQ(dllver(nullptr), 0);
  ASSERT_EQ(errmsg(&code), 1);
  ASSERT_EQ(code, 2u);
  // A thread that starts and ends sends the library attach and detach
  // notifications for threads; only the process attach resets.
  HANDLE t = CreateThread(nullptr, 0, quiet_thread, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  ASSERT_EQ(errmsg(&code), 1);
  EXPECT_EQ(code, 2u);
}

}  // namespace
