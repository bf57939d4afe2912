// PAK1 speed on real object data: unpacking in MB/s of output (the table-driven
// decoder the player uses and the bitwise reference), packing, and the ratio the
// packer reaches. The data is every LWO2 file of the tests' data and of the
// assimp test models, concatenated (a few MB, mostly swingSet.lwo).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/memory.h"
#include "storage/archive_writer.h"
#include "storage/pak1.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& objectData() {
    // The static local reads the files only once, on first use, and all three benchmarks share the
    // result; C++ makes this initialisation thread-safe.
    static const Bytes data = [] {
        Bytes all;
        std::vector<std::filesystem::path> files;
        // MIRVAK_TESTDATA comes from the build. Either root may be missing: the error_code
        // overloads report instead of throwing, and a missing directory is skipped.
        for (const std::string& root : {std::string(MIRVAK_TESTDATA), std::string("/usr/share/assimp/models/LWO/LWO2")}) {
            std::error_code ec;
            if (!std::filesystem::is_directory(root, ec)) continue;
            for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
                if (e.is_regular_file() && e.path().extension() == ".lwo") files.push_back(e.path());
        }
        // Sorting fixes the concatenation order, so the packed ratio is the same from run to run
        // on the same files.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // Only files whose bytes 8 to 11 read LWO2 are kept; that is the form type after the
            // IFF FORM tag and its size. Files shorter than 12 bytes are dropped.
            if (b.size() >= 12 && std::equal(b.begin() + 8, b.begin() + 12, "LWO2")) all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }();
    return data;
}

void unpackBench(benchmark::State& state, bool table) {
    const Bytes& data = objectData();
    if (data.empty()) {
        state.SkipWithError("no LWO2 files found");
        return;
    }
    // Packing happens once, before timing, and out is sized to the original data.
    const Bytes stream = mirvak::pak1Pack(data);
    Bytes out(data.size());
    for (auto _ : state) {
        const mirvak::Pak1Status s = table ? mirvak::pak1Unpack(stream, out) : mirvak::pak1UnpackBitwise(stream, out);
        // Every iteration compares the whole output with the input, so the measured time includes
        // that comparison.
        if (s != mirvak::Pak1Status::kOk || out != data) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.counters["input_MB"] = double(data.size()) / 1e6;
    // For example, 3 MB packed to 1.2 MB reports 40.
    state.counters["packed_percent"] = 100.0 * double(stream.size()) / double(data.size());
}

void BM_Pak1UnpackTable(benchmark::State& state) { unpackBench(state, true); }
void BM_Pak1UnpackBitwise(benchmark::State& state) { unpackBench(state, false); }

void BM_Pak1Pack(benchmark::State& state) {
    const Bytes& data = objectData();
    if (data.empty()) {
        state.SkipWithError("no LWO2 files found");
        return;
    }
    std::size_t packed = 0;
    for (auto _ : state) {
        const Bytes stream = mirvak::pak1Pack(data);
        // Only the last iteration's size is kept; each pass packs the same input.
        packed = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.counters["packed_percent"] = 100.0 * double(packed) / double(data.size());
}

// The three storage benchmarks take no arguments and report in milliseconds.
BENCHMARK(BM_Pak1UnpackTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pak1UnpackBitwise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pak1Pack)->Unit(benchmark::kMillisecond);

}  // namespace
