#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "infra/json/strict_json.h"

namespace {

// A catalog-shaped document: `count` products with texts, numbers and nested lists.
std::string make_catalog(int count)
{
    std::string text = "{\"products\": [\n";
    for (int i = 0; i < count; ++i) {
        text += fmt::format("  {{\"id\": \"product-{}\", \"name\": \"Product \\\"{}\\\" \\u00e9t\\u00e9\", \"price\": {}.{:02}, "
                            "\"stock\": {}, \"tags\": [\"a\", \"b\", \"c\"], \"options\": {{\"size\": [1, 2, 3], \"enabled\": true}}}}{}\n",
            i, i, i % 1000, i % 100, i * 7, i + 1 < count ? "," : "");
    }
    text += "]}\n";
    return text;
}

void parse_catalog(benchmark::State& state)
{
    auto const text = make_catalog(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto value = velmora::infra::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

} // namespace

// 1k to 64k products (about 0.2 to 13 MB); throughput should stay flat.
BENCHMARK(parse_catalog)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);
