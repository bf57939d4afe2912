// Envelope evaluation and scene parsing speed.
#include <benchmark/benchmark.h>

#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "scene/scene.h"
#include "storage/content.h"

namespace {

using namespace mirvak;

// Evaluations of one envelope of n keys (shapes cycling through all six) at times
// spread over its whole length; the key search is linear, so later times cost more.
void BM_EvaluateLongEnvelope(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<Key> keys(n);
    for (int i = 0; i < n; ++i) {
        // Keys are 1/30 apart, so 300 keys span times 0 to about 9.967.
        keys[i].time = float(i) / 30.0f;
        // The values step by 37 modulo 11 and so jump around in 0..10: i = 0, 1, 2, 3 give 0, 4,
        // 8, 1.
        keys[i].value = float((i * 37) % 11);
        keys[i].shape = i % 6;
        keys[i].params[0] = -0.01f;
        keys[i].params[1] = 0.3f;
        keys[i].params[2] = 0.01f;
        keys[i].params[3] = 0.2f;
    }
    Envelope e;
    linkKeys(e, keys.data(), n);
    // t runs from half a length before the first key to half a length past the last, so both the
    // repeat and the oscillate behaviours are evaluated.
    e.preBehavior = kBehaviorRepeat;
    e.postBehavior = kBehaviorOscillate;
    const float length = keys.back().time;
    float t = 0.0f, sum = 0.0f;
    for (auto _ : state) {
        sum += evaluateEnvelope(e, t);
        t += 0.0137f;
        // With 300 keys, one sweep covers about 19.93 s of envelope time in roughly 1455 steps of
        // 0.0137 before wrapping.
        if (t > length * 1.5f) t = -length * 0.5f;
    }
    // The sum is consumed here so the evaluations are not discarded.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateLongEnvelope)->Arg(16)->Arg(300)->Arg(1000);

// A scene of `items` null objects and lights, each with nine channels of 30 keys.
std::string generatedScene(int items) {
    std::string s = "LWSC\r\n3\r\n\r\nFirstFrame 0\r\nPreviewLastFrame 600\r\nFramesPerSecond 30\r\n";
    for (int i = 0; i < items; ++i) {
        // Every third item (i % 3 == 2) is a light and the others are null objects, so 300 items
        // give 100 lights and 200 nulls.
        s += i % 3 == 2 ? "AddLight\r\nLightName L\r\nLightMotion\r\n" : "AddNullObject Null\r\nObjectMotion\r\n";
        s += "NumChannels 9\r\n";
        for (int c = 0; c < 9; ++c) {
            s += "Channel " + std::to_string(c) + "\r\n{ Envelope\r\n  30\r\n";
            for (int k = 0; k < 30; ++k)
                s += "  Key " + std::to_string(k * 0.125) + " " + std::to_string(k / 30.0) + " 0 0 0 0 0 0 0\r\n";
            s += "  Behaviors 1 1\r\n}\r\n";
        }
        // The first item gets no parent line. Each later item gets "1000000" followed by i % 10;
        // for example, i = 13 gives 10000003.
        if (i > 0) s += "ParentItem 1000000" + std::to_string(i % 10) + "\r\n";
        s += "PivotPosition 0.5 1.25 -3\r\n";
    }
    return s + "ViewZoomFactor 3.2\r\nGridSize 1\r\n";
}

void BM_ParseLargeScene(benchmark::State& state) {
    const std::string text = generatedScene(int(state.range(0)));
    logSinks() = LogSinks{};
    for (auto _ : state) {
        void* block = trackedAlloc(sizeof(Scene));
        // Each iteration places a fresh Scene in tracked memory, and trackedFreeAll releases the
        // tracked blocks at the end of the iteration.
        Scene* scene = new (block) Scene();
        Content content;
        const int rc = loadSceneFromText(content, scene, text, "bench.lws", nullptr);
        // A nonzero return marks the run as failed, but the loop still frees memory before the
        // next check.
        if (rc != 0) state.SkipWithError("parse failed");
        trackedFreeAll();
    }
    // Throughput counts the whole scene text once per iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseLargeScene)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
