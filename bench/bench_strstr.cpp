// The case the one-step-back search is quadratic on: a 60,000-byte buffer
// of one letter searched for a 30,000-byte pattern of that letter ending in
// another, so that every start position matches all but the last byte. The
// library's exact and case-insensitive searches beside the C library's
// memmem on the same bytes.
#include <benchmark/benchmark.h>

#include <string.h>

#include <cstdint>
#include <string>

#include "genstrin.h"

namespace {

const uint16_t BUFFER_SIZE = 60000;
const uint16_t PATTERN_SIZE = 30000;

struct WORST_CASE {
  std::string buffer = std::string(BUFFER_SIZE, 'a');
  std::string pattern = std::string(PATTERN_SIZE - 1, 'a') + 'b';
  std::string pattern_upper = std::string(PATTERN_SIZE - 1, 'A') + 'B';
};

const WORST_CASE& worst_case() {
  static const WORST_CASE inputs;
  return inputs;
}

void BM_strstr_b(benchmark::State& state) {
  const WORST_CASE& in = worst_case();
  for (auto _ : state) {
    int32_t at = strstr_b(in.buffer.data(), in.pattern.data(), BUFFER_SIZE, PATTERN_SIZE, 0);
    benchmark::DoNotOptimize(at);
    if (at != -1) state.SkipWithError("found a match that is not there");
  }
  state.SetBytesProcessed(state.iterations() * BUFFER_SIZE);
}

// The pattern in the other case, so every comparison goes through the fold.
void BM_strstr_bi(benchmark::State& state) {
  const WORST_CASE& in = worst_case();
  for (auto _ : state) {
    int32_t at =
        strstr_bi(in.buffer.data(), in.pattern_upper.data(), BUFFER_SIZE, PATTERN_SIZE, 0);
    benchmark::DoNotOptimize(at);
    if (at != -1) state.SkipWithError("found a match that is not there");
  }
  state.SetBytesProcessed(state.iterations() * BUFFER_SIZE);
}

void BM_memmem(benchmark::State& state) {
  const WORST_CASE& in = worst_case();
  for (auto _ : state) {
    const void* at = memmem(in.buffer.data(), BUFFER_SIZE, in.pattern.data(), PATTERN_SIZE);
    benchmark::DoNotOptimize(at);
    if (at) state.SkipWithError("found a match that is not there");
  }
  state.SetBytesProcessed(state.iterations() * BUFFER_SIZE);
}

BENCHMARK(BM_memmem);
BENCHMARK(BM_strstr_b);
BENCHMARK(BM_strstr_bi);

}  // namespace

BENCHMARK_MAIN();
