// loadScene's parser on arbitrary text: every input must parse or fail cleanly,
// and every envelope it builds must evaluate without fault.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

#include "core/log.h"
#include "core/memory.h"
#include "scene/scene.h"
#include "storage/content.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The log file and any relative object path stay inside a scratch directory.
    char dir[] = "/tmp/mirvak-fuzz-scene-XXXXXX";
    if (mkdtemp(dir) && chdir(dir) == 0) setenv("MIRVAK_HOME", dir, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirvak;
    void* block = trackedAlloc(sizeof(Scene));
    if (!block) return 0;
    Scene* scene = new (block) Scene();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Objects are looked for in an empty archive: never on the disk, never an index of /tmp.
    static const std::uint8_t kEmptyArchive[8] = {'D', 'A', 'T', '1', 0, 0, 0, 0};
    Content content;
    if (openArchiveBytes(content.archive, kEmptyArchive) != 0) return 0;
    (void)loadSceneFromText(content, scene, text, "fuzz.lws", mirvak::ProgressFn{[](int, void*) {}, nullptr});
    for (std::int32_t i = 0; i < scene->itemCount; ++i) {
        const SceneItem* it = scene->items[i];
        for (std::int32_t c = 0; c < it->channelCount; ++c) {
            for (float t : {-1.5f, 0.0f, 0.7f, 3.0f}) (void)evaluateEnvelope(it->channels[c], t);
        }
        for (std::int32_t f = 0; f < it->morfFormCount; ++f) (void)evaluateEnvelope(*it->morfForms[f].envelope, 0.5f);
        if (it->parent > 0) (void)scene->items[it->parent - 1];  // in range by contract
    }
    // Bones: parents within the scene's bones and of the same object, chains that end.
    for (std::int32_t b = 0; b < scene->boneCount; ++b) {
        const SceneItem* bone = scene->bones[b];
        for (std::int32_t c = 0; c < bone->channelCount; ++c)
            (void)evaluateEnvelope(bone->channels[c], 0.5f);
        std::int32_t at = b, steps = 0;
        while (scene->bones[at]->bone->parentBone > 0) {
            const std::int32_t next = scene->bones[at]->bone->parentBone - 1;
            if (next >= scene->boneCount || scene->bones[next]->bone->owner != bone->bone->owner ||
                ++steps > scene->boneCount)
                std::abort();
            at = next;
        }
    }
    if (scene->zoomEnvelope) (void)evaluateEnvelope(*scene->zoomEnvelope, 1.0f);
    releaseSceneObjects(scene);
    releaseContent(content);
    trackedFreeAll();
    deleteLog();
    return 0;
}
