// The instruction set levels: names, the processor's, and MIRVAK_SIMD's cap
// on what a render context picks.
#include "renderer/simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "renderer/render_context.h"

namespace mirvak {
namespace {

// Sets MIRVAK_SIMD for one scope (unset with null) and puts the old value back.
struct SimdVariable {
    std::string old;
    bool had;
    explicit SimdVariable(const char* value) {
        const char* before = std::getenv("MIRVAK_SIMD");
        had = before != nullptr;
        if (had) old = before;
        if (value) setenv("MIRVAK_SIMD", value, 1);
        else unsetenv("MIRVAK_SIMD");
    }
    ~SimdVariable() {
        if (had) setenv("MIRVAK_SIMD", old.c_str(), 1);
        else unsetenv("MIRVAK_SIMD");
    }
};

TEST(Simd, NamesParseBackAndNothingElseDoes) {
    for (const SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
        SimdLevel parsed = SimdLevel::kSse2;
        ASSERT_TRUE(parseSimd(simdName(level), parsed));
        EXPECT_EQ(parsed, level);
    }
    SimdLevel untouched = SimdLevel::kAvx2;
    for (const char* text : {static_cast<const char*>(nullptr), "", "AVX2", "avx", "sse4", "avx512f", " avx2"}) {
        EXPECT_FALSE(parseSimd(text, untouched)) << (text ? text : "null");
        EXPECT_EQ(untouched, SimdLevel::kAvx2);
    }
    EXPECT_TRUE(simdAvailable(SimdLevel::kSse2));
    EXPECT_TRUE(simdAvailable(processorSimd()));
}

TEST(Simd, TheVariableCapsWhatAContextPicks) {
    const SimdLevel best = processorSimd();
    struct Case {
        const char* value;
        SimdLevel expected;
    };
    const Case cases[] = {
        {nullptr, best},
        {"sse2", SimdLevel::kSse2},
        {"avx2", std::min(best, SimdLevel::kAvx2)},
        {"avx512", best},  // a cap above the processor changes nothing
        {"fastest", best},  // not a level: no cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        SimdVariable variable(c.value);
        EXPECT_EQ(renderContextSimd(), c.expected);
        RenderContext context;
        EXPECT_EQ(context.simd, c.expected);
    }
}

}  // namespace
}  // namespace mirvak
