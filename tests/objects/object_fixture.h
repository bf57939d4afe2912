// The object tests' fixture: captured log lines, a content of its own (its
// pictures looked for from the test's directory), clean tracked memory per
// test, and loading from bytes built by lwo_writer.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "storage/content.h"
#include "storage/file_image.h"
#include "tests/objects/lwo_writer.h"
#include "tests/support/temp_dir.h"

namespace mirvak::test {

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        logSinks() = LogSinks{};
        logSinks().user = &lines;
        logSinks().line = [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
        mesh = std::make_unique<Mesh>();
    }
    void TearDown() override {
        releaseMesh(mesh.get());
        releaseContent(content);
        trackedFreeAll();
        logSinks() = LogSinks{};
    }
    // Loads a copy of bytes (the reader may rearrange them) into a fresh mesh.
    int load(const Bytes& bytes, float unitScale = 1.0f, ProgressFn progress = nullptr, int layer = kSingleLayer) {
        releaseMesh(mesh.get());
        mesh = std::make_unique<Mesh>();
        copy = bytes;
        return loadObjectFromBytes(content, mesh.get(), copy.data(), std::int32_t(copy.size()), "test.lwo",
                                   unitScale, progress, layer);
    }
    // Forgets every mesh, image and tracked block so far (between many loads).
    void sweep() {
        releaseContent(content);
        content = Content{};
        trackedFreeAll();
        mesh = std::make_unique<Mesh>();
        lines.clear();
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool loggedPart(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    Surface& surface(int i) { return mesh->surfaces[i]; }

    TempDir dir;
    std::vector<std::string> lines;
    Content content;
    std::unique_ptr<Mesh> mesh;
    Bytes copy;
};

// Four points of a unit square in the plane z = 0 (file coordinates).
inline std::vector<P3> squarePoints() { return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}; }

}  // namespace mirvak::test
