// Cost of encoding and decoding mail records and of CountNew as mailboxes
// grow. Compare the 100k rows with the 10k rows: linear growth shows as a
// ratio near 10 (the goal is within 12).
#include "settings/MailRecord.h"
#include "settings/RecordArchive.h"

#include <benchmark/benchmark.h>

namespace {

std::vector<std::uint32_t> Listing(std::size_t count, std::uint32_t seed)
{
    std::vector<std::uint32_t> sizes(count);
    std::uint32_t x = seed;
    for (auto& size : sizes) {
        x = x * 1664525u + 1013904223u;
        size = 500 + x % 200000;
    }
    return sizes;
}

void BM_EncodeMailRecord(benchmark::State& state)
{
    CMailRecord record("bench");
    record.SetCurrentListing(Listing(static_cast<std::size_t>(state.range(0)), 1));
    for (auto _ : state) {
        CRecordArchive archive;
        record.Transfer(archive);
        benchmark::DoNotOptimize(archive.GetBytes().data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_DecodeMailRecord(benchmark::State& state)
{
    CMailRecord source("bench");
    source.SetCurrentListing(Listing(static_cast<std::size_t>(state.range(0)), 1));
    CRecordArchive writer;
    source.Transfer(writer);
    const auto bytes = writer.GetBytes();
    for (auto _ : state) {
        CMailRecord record("bench");
        CRecordArchive reader(bytes.data(), bytes.size());
        record.Transfer(reader);
        benchmark::DoNotOptimize(record.GetStoredSizes().data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_WordList(benchmark::State& state)
{
    const auto words = Listing(static_cast<std::size_t>(state.range(0)), 2);
    for (auto _ : state) {
        CRecordArchive writer;
        writer.WriteWordList(words);
        CRecordArchive reader(writer.GetBytes().data(), writer.GetBytes().size());
        std::vector<std::uint32_t> back;
        reader.ReadWordList(back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetComplexityN(state.range(0));
}

// The usual case: a few messages deleted at the front, a few new at the end.
void BM_CountNew(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto stored = Listing(n, 3);
    std::vector<std::uint32_t> current(stored.begin() + 10, stored.end());
    for (std::uint32_t k = 0; k < 5; ++k)
        current.push_back(1000000 + k);
    CMailRecord source;
    source.SetCurrentListing(stored);
    CRecordArchive writer;
    source.Transfer(writer);
    CMailRecord record;
    CRecordArchive reader(writer.GetBytes().data(), writer.GetBytes().size());
    record.Transfer(reader);
    record.SetCurrentListing(current);
    for (auto _ : state)
        benchmark::DoNotOptimize(record.CountNew());
    state.SetComplexityN(state.range(0));
}

// The worst case for the walk: the first current entry matches nothing, so
// the whole stored listing is passed over once.
void BM_CountNewNoMatch(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    CMailRecord source;
    source.SetCurrentListing(Listing(n, 4));
    CRecordArchive writer;
    source.Transfer(writer);
    CMailRecord record;
    CRecordArchive reader(writer.GetBytes().data(), writer.GetBytes().size());
    record.Transfer(reader);
    std::vector<std::uint32_t> current(n, 7);
    record.SetCurrentListing(current);
    for (auto _ : state)
        benchmark::DoNotOptimize(record.CountNew());
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_EncodeMailRecord)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_DecodeMailRecord)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_WordList)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_CountNew)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_CountNewNoMatch)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
