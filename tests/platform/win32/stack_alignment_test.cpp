// The library on a stack kept at 4-byte alignment only, as a 32-bit caller
// built by another compiler keeps it: every kernel, and the DLL's exports
// over a transfer, called with the stack pointer 0, 4, 8 and 12 bytes off a
// 16-byte boundary, on the main thread and on threads of CreateThread. A
// fault ends the program with a line naming the call.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cipher/camellia.h"
#include "cipher/cbc_kernels.h"
#include "platform/platform.h"
#include "support/loopback.h"

namespace fs = std::filesystem;

// call_at_residue(fn, args, count, residue) calls fn with count 32-bit
// arguments and the stack pointer at residue (mod 16) on its call
// instruction, and returns what fn leaves in EAX; fn may pop its arguments
// or not. esp_at_call() returns the stack pointer at the call that reached it.
extern "C" std::uint32_t __cdecl call_at_residue(const void *fn, const std::uint32_t *args, int count,
                                                 std::uint32_t residue);
extern "C" std::uint32_t __cdecl esp_at_call();
asm(R"(
	.text
	.globl _call_at_residue
_call_at_residue:
	pushl %ebp
	movl %esp, %ebp
	pushl %esi
	pushl %edi
	movl 16(%ebp), %ecx
	leal 16(,%ecx,4), %eax
	movl %esp, %edx
	subl %eax, %edx
	andl $-16, %edx
	addl 20(%ebp), %edx
	movl %edx, %esp
	movl 12(%ebp), %esi
	movl %esp, %edi
	cld
	rep movsl
	call *8(%ebp)
	leal -8(%ebp), %esp
	popl %edi
	popl %esi
	popl %ebp
	ret
	.globl _esp_at_call
_esp_at_call:
	leal 4(%esp), %eax
	ret
)");

namespace {

constexpr std::uint32_t residues[] = {0, 4, 8, 12};

// The call under way on this thread, for the fault report.
thread_local char running[128] = "";

LONG CALLBACK report_fault(EXCEPTION_POINTERS *e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_PRIV_INSTRUCTION &&
      code != EXCEPTION_ILLEGAL_INSTRUCTION && code != EXCEPTION_DATATYPE_MISALIGNMENT)
    return EXCEPTION_CONTINUE_SEARCH;
  std::fprintf(stderr, "FAULT 0x%08lx at %p in %s\n", static_cast<unsigned long>(code),
               e->ExceptionRecord->ExceptionAddress, running[0] != '\0' ? running : "no call of this test");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}

template <class T> std::uint32_t word(T *p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
template <class Fn> const void *code(Fn *f) { return reinterpret_cast<const void *>(f); }

// Calls fn at the residue, naming the call for a fault on the way.
std::uint32_t call(const char *what, const void *fn, const std::vector<std::uint32_t> &args, std::uint32_t residue) {
  std::snprintf(running, sizeof running, "%s at stack residue %u", what, static_cast<unsigned>(residue));
  const std::uint32_t r = call_at_residue(fn, args.data(), static_cast<int>(args.size()), residue);
  running[0] = '\0';
  return r;
}

// Runs body on a thread of CreateThread and waits for it, at most 60 s.
template <class Body> void on_thread(Body body) {
  struct start {
    static DWORD WINAPI run(void *p) {
      (*static_cast<Body *>(p))();
      return 0;
    }
  };
  HANDLE t = CreateThread(nullptr, 0, start::run, &body, 0, nullptr);
  ASSERT_NE(t, nullptr) << "CreateThread failed: " << GetLastError();
  const DWORD waited = WaitForSingleObject(t, 60000);
  CloseHandle(t);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the thread did not end within 60 s";
}

// What a compiler that trusts its caller's alignment does with a vector in a
// 16-byte slot: an aligned store, which faults on a misaligned address. Built
// like every object of the build, the function aligns its frame first.
__attribute__((noinline)) std::uint32_t store_in_aligned_slot() {
  alignas(16) unsigned char slot[16];
  asm volatile("movaps %%xmm0, %0" : "=m"(slot));
  return word(slot) & 15u;
}

TEST(StackAlignment, TheTrampolineSetsEachResidueAndAnAlignedSlotHolds) {
  for (std::uint32_t r : residues) {
    EXPECT_EQ(call("esp_at_call", code(esp_at_call), {}, r) & 15u, r);
    EXPECT_EQ(call("an aligned vector slot", code(store_in_aligned_slot), {}, r), 0u) << r;
  }
  on_thread([] {
    for (std::uint32_t r : residues)
      EXPECT_EQ(call("an aligned vector slot on a thread", code(store_in_aligned_slot), {}, r), 0u) << r;
  });
}

// Every kernel that runs here, its S-boxes and cbc_decrypt_with over it,
// against the portable code called as usual.
void every_kernel_at_every_residue(const char *where) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  auto random_bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto &b : v) b = static_cast<std::uint8_t>(byte(rng));
    return v;
  };
  const auto raw = random_bytes(32), iv = random_bytes(16), cipher = random_bytes(16 * 197);
  key_table key;
  camellia_schedule_key(256, raw.data(), &key);
  const cbc_kernel &portable = cbc_decrypt_kernels().back();
  std::vector<std::uint8_t> want(cipher.size()), want_iv = iv;
  ASSERT_EQ(cbc_decrypt_with(portable, cipher.data(), &key, want_iv.data(), static_cast<std::int32_t>(cipher.size()),
                             want.data()),
            1);
  std::vector<std::uint8_t> boxes(256), want_box(256);
  for (int i = 0; i < 256; ++i) boxes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  int ran = 0;
  for (const cbc_kernel &k : cbc_decrypt_kernels()) {
    if (k.decrypt == nullptr || !k.runs_here) continue;
    ++ran;
    for (std::uint32_t r : residues) {
      const std::string what = std::string(k.name) + " " + where;
      std::vector<std::uint8_t> out(cipher.size()), got_iv = iv;
      ASSERT_EQ(call(what.c_str(), code(cbc_decrypt_with),
                     {word(&k), word(cipher.data()), word(&key), word(got_iv.data()),
                      static_cast<std::uint32_t>(cipher.size()), word(out.data())},
                     r),
                1u)
          << what << " at " << r;
      EXPECT_TRUE(out == want && got_iv == want_iv) << what << " at " << r;
      for (int box = 1; box <= 4; ++box) {
        k.sbox(box, boxes.data(), want_box.data());
        std::vector<std::uint8_t> got_box(256);
        call((what + " S-box").c_str(), code(k.sbox),
             {static_cast<std::uint32_t>(box), word(boxes.data()), word(got_box.data())}, r);
        EXPECT_TRUE(got_box == want_box) << what << " S-box " << box << " at " << r;
      }
    }
  }
  std::printf("%d kernels run %s at every residue\n", ran, where);
}

TEST(StackAlignment, EveryKernelOnAMisalignedStack) {
  every_kernel_at_every_residue("on the main thread");
  on_thread([] { every_kernel_at_every_residue("on a CreateThread thread"); });
}

// ---- the DLL's exports over one upload and one download -------------------------------

bool port_taken(std::uint16_t port) {
  plat_socket s = plat_tcp_socket();
  if (s == PLAT_INVALID_SOCKET) return false;
  const bool taken = plat_bind_loopback(s, port) != 1;
  plat_closesocket(s);
  return taken;
}

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return v;
}

void write_file(const fs::path &p, const std::vector<std::uint8_t> &data) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                          static_cast<std::streamsize>(data.size()));
}

std::vector<std::uint8_t> read_file(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class StackAlignmentDll : public ::testing::Test {
 protected:
  void SetUp() override {
    dll = LoadLibraryW(L"KVT_xfer.dll");
    ASSERT_NE(dll, nullptr) << "KVT_xfer.dll did not load: " << GetLastError();
    dir = fs::temp_directory_path() / ("kvt-stack-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "local");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (dll != nullptr) FreeLibrary(dll);
  }
  const void *fn(const char *name) {
    const void *f = reinterpret_cast<const void *>(GetProcAddress(dll, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  HMODULE dll = nullptr;
  fs::path dir;
};

// server_initstart called at a residue on a thread of CreateThread; it
// returns (0) once server_end stops it.
struct server_thread {
  const void *initstart;
  std::vector<std::uint32_t> args;
  std::uint32_t residue;
  HANDLE thread = nullptr;

  static DWORD WINAPI run(void *p) {
    auto *s = static_cast<server_thread *>(p);
    call("server_initstart on a CreateThread thread", s->initstart, s->args, s->residue);
    return 0;
  }
  // true once it listens on the port, within 30 s.
  bool listening(std::uint16_t port) {
    thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
    if (thread == nullptr) return false;
    const DWORD until = GetTickCount() + 30000;
    while (!port_taken(port) && WaitForSingleObject(thread, 5) == WAIT_TIMEOUT && GetTickCount() < until) {
    }
    return port_taken(port);
  }
  // true once the run has returned, within 30 s of server_end.
  bool ended(const void *end) {
    call("server_end", end, {}, residue);
    const bool done = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return done;
  }
};

// The server starts at the residue on its thread; the client's exports are
// called at the same residue on the main thread. The files are large enough
// for the kernels on both ends.
TEST_F(StackAlignmentDll, AnUploadAndADownloadOnAMisalignedStack) {
  const void *initstart = fn("server_initstart"), *end = fn("server_end"), *init = fn("client_init"),
             *put = fn("client_put"), *get = fn("client_get");
  ASSERT_FALSE(HasFailure());
  const std::string root = (dir / "root").string() + "\\", local = (dir / "local").string();
  const char *login = "operator", *password = "s3cret-pass", *address = "127.0.0.1";
  for (std::uint32_t r : residues) {
    SCOPED_TRACE(r);
    const auto up = pattern(65536 + 48, r + 1), down = pattern(40000, r + 2);
    write_file(dir / "local" / "up.bin", up);
    write_file(dir / "root" / "down.bin", down);
    // A port free a moment ago may be taken by then: a few tries.
    std::uint16_t port = 0;
    bool listening = false;
    for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
      port = loopback_free_port();
      if (port == 0) continue;
      server_thread server{initstart, {port, word(login), word(password), word(root.c_str())}, r};
      listening = server.listening(port);
      if (listening) {
        EXPECT_EQ(call("client_init", init, {word(address), port, word(login), word(password), word(local.c_str())}, r),
                  1u);
        EXPECT_EQ(call("client_put", put, {word("up.bin")}, r), 1u);
        EXPECT_TRUE(read_file(dir / "root" / "up.bin") == up) << "the upload arrived otherwise";
        EXPECT_EQ(call("client_get", get, {word("down.bin")}, r), 1u);
        EXPECT_TRUE(read_file(dir / "local" / "down.bin") == down) << "the download arrived otherwise";
      }
      if (server.thread != nullptr) {
        ASSERT_TRUE(server.ended(end)) << "the server's run did not end within 30 s of server_end";
      }
    }
    ASSERT_TRUE(listening) << "the server listened on none of 20 ports within 30 s each";
  }
}

struct fault_reporter : ::testing::Environment {
  void SetUp() override { AddVectoredExceptionHandler(1, report_fault); }
};
const auto *const reporter = ::testing::AddGlobalTestEnvironment(new fault_reporter);

}  // namespace
