// MB/s of cbc_encrypt and cbc_decrypt over 8 MiB buffers, beside OpenSSL's
// camellia-256-cbc, with the ratio ours/OpenSSL printed at the end.
// cbc_decrypt runs the kernel the library chooses, or the first one that runs
// here whose name starts with KVT_BENCH_KERNEL (gfni, aesni, aesni-avx2,
// portable, ...); every kernel that runs here is measured as well.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cipher/camellia.h"
#include "cipher/cbc.h"
#include "cipher/cbc_kernels.h"

namespace {

constexpr std::size_t buffer_size = 8u << 20;

struct fixture {
  std::vector<std::uint8_t> key, iv, data;
  key_table table{};
  fixture() : key(32), iv(16), data(buffer_size) {
    std::mt19937 rng(42);
    for (auto *v : {&key, &iv, &data})
      for (auto &b : *v) b = static_cast<std::uint8_t>(rng());
    camellia_schedule_key(256, key.data(), &table);
  }
};

fixture &shared() {
  static fixture f;
  return f;
}

// The kernel KVT_BENCH_KERNEL names, or the library's choice.
const cbc_kernel &bench_kernel() {
  const char *want = std::getenv("KVT_BENCH_KERNEL");
  if (want == nullptr || *want == '\0') return cbc_chosen_kernel();
  for (const cbc_kernel &k : cbc_decrypt_kernels())
    if (k.runs_here && std::strncmp(k.name, want, std::strlen(want)) == 0) return k;
  std::fprintf(stderr, "KVT_BENCH_KERNEL=%s: no such kernel runs here\n", want);
  std::exit(2);
}

void ours(benchmark::State &state, bool enc, const cbc_kernel *kernel = nullptr) {
  fixture &f = shared();
  std::vector<std::uint8_t> iv = f.iv;
  if (!enc && kernel == nullptr) kernel = &bench_kernel();
  for (auto _ : state) {
    // In place, as the transport runs it; the buffer just keeps changing.
    const int r = enc ? cbc_encrypt(f.data.data(), &f.table, iv.data(), static_cast<std::int32_t>(buffer_size), f.data.data())
                      : cbc_decrypt_with(*kernel, f.data.data(), &f.table, iv.data(), static_cast<std::int32_t>(buffer_size),
                                         f.data.data());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer_size));
}

void openssl(benchmark::State &state, bool enc) {
  fixture &f = shared();
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_camellia_256_cbc(), nullptr, f.key.data(), f.iv.data(), enc ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int n = 0;
    const int r = EVP_CipherUpdate(ctx, f.data.data(), &n, f.data.data(), static_cast<int>(buffer_size));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer_size));
}

void ours_encrypt(benchmark::State &s) { ours(s, true); }
void ours_decrypt(benchmark::State &s) { ours(s, false); }
void openssl_encrypt(benchmark::State &s) { openssl(s, true); }
void openssl_decrypt(benchmark::State &s) { openssl(s, false); }

BENCHMARK(ours_encrypt)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_encrypt)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_decrypt)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_decrypt)->MinTime(1.0)->Unit(benchmark::kMillisecond);

// Keeps the throughput of each run so that the ratios can be printed.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  ratio_reporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> mbps;
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration) mbps[r.run_name.function_name] = it->second.value / 1e6;
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("cbc_decrypt kernel: %s\n", bench_kernel().name);
  std::vector<std::string> kernels;
  for (const cbc_kernel &k : cbc_decrypt_kernels()) {
    if (!k.runs_here) {
      std::printf("kernel %s: not run, this processor lacks it\n", k.name);
      continue;
    }
    kernels.emplace_back(std::string("kernel_decrypt_") + k.name);
    benchmark::RegisterBenchmark(kernels.back().c_str(), [&k](benchmark::State &s) { ours(s, false, &k); })
        ->MinTime(0.5)
        ->Unit(benchmark::kMillisecond);
  }
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char *op : {"encrypt", "decrypt"}) {
    const std::string a = std::string("ours_") + op, b = std::string("openssl_") + op;
    if (reporter.mbps.count(a) && reporter.mbps.count(b))
      std::printf("cbc %s: ours %.1f MB/s, OpenSSL %.1f MB/s, ratio ours/OpenSSL %.2f\n", op, reporter.mbps[a],
                  reporter.mbps[b], reporter.mbps[a] / reporter.mbps[b]);
  }
  if (reporter.mbps.count("openssl_decrypt"))
    for (const std::string &k : kernels)
      if (reporter.mbps.count(k))
        std::printf("%s: %.1f MB/s, ratio to OpenSSL's decryption %.2f\n", k.c_str(), reporter.mbps[k],
                    reporter.mbps[k] / reporter.mbps["openssl_decrypt"]);
  benchmark::Shutdown();
  return 0;
}
