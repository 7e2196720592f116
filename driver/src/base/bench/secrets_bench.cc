// What masking secrets costs a log line: a typical line (a path of 60 bytes in a sentence)
// masked with no secret, with n secrets none of which it holds, and with n secrets one of which
// it holds. A program, never a timed test.
#include <benchmark/benchmark.h>

#include <string>

#include "morvel/utils/secrets.h"

namespace {

const std::string kLine = "local: copied into /srv/www/example-site/releases/2026-12-21/public: 3 written";

void secrets(int n) {
  utils::ForgetSecretsForTests();
  for (int i = 0; i < n; i++) utils::AddSecret("secret-value-" + std::to_string(i) + "-Qx7r");
}

void BM_MaskWithoutSecrets(benchmark::State& state) {
  secrets(0);
  for (auto _ : state) benchmark::DoNotOptimize(utils::MaskSecrets(kLine));
}
BENCHMARK(BM_MaskWithoutSecrets);

void BM_MaskMissing(benchmark::State& state) {
  secrets(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(utils::MaskSecrets(kLine));
}
BENCHMARK(BM_MaskMissing)->Arg(1)->Arg(10)->Arg(100);

void BM_MaskFound(benchmark::State& state) {
  secrets(static_cast<int>(state.range(0)));
  const std::string line = kLine + " with secret-value-0-Qx7r";
  for (auto _ : state) benchmark::DoNotOptimize(utils::MaskSecrets(line));
}
BENCHMARK(BM_MaskFound)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
