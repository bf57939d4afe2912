// Objects loaded once per content: every scene item that names the same file
// (and layer, subpatch level and unit scale) gets an instance of one loaded
// mesh. A scene naming one object sixty times reads and parses it once, and its
// pictures are looked for and reported once.
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "core/memory.h"
#include "core/status.h"
#include "objects/mesh.h"
#include "storage/content.h"

namespace mirvak {

namespace {

// The loaded meshes of one content, by what makes two loads give the same mesh.
// They belong to no scene: scenes hold instances, released before these.
struct ObjectCache : ContentCache {
    struct Entry {
        Mesh* mesh = nullptr;  // tracked record; null when the load failed
        int status = kOk;
    };
    std::map<std::string, Entry> entries;

    void release() override {
        for (auto& [key, entry] : entries) {
            if (!entry.mesh) continue;
            releaseMesh(entry.mesh);
            entry.mesh->~Mesh();
            trackedFree(entry.mesh);
        }
        entries.clear();
    }
};

ObjectCache& objectCache(Content& content) {
    if (!content.objects) content.objects = std::make_unique<ObjectCache>();
    return static_cast<ObjectCache&>(*content.objects);
}

// A scene item's copy of a loaded mesh: the item's own record (morph weights,
// opacity, the morph-target mark) over the loaded arrays. Points that the
// renderer rewrites each frame are the instance's own.
int makeInstance(Mesh& mesh, Mesh& loaded, const char* path) {
    mesh = loaded;
    mesh.instanceOf = &loaded;
    mesh.ownArrays = 0;
    std::snprintf(mesh.name, sizeof mesh.name, "%s", path);  // each item as its line names it
    const bool moves = loaded.morphMapCount > 0 || loaded.subdivision;
    if (moves && keepRestShape(&mesh) != kOk) return kOutOfMemory;
    if (loaded.subdivision) {
        // Each instance follows its own cage: the stencils are shared, what they
        // were last evaluated from is not.
        auto* own = static_cast<Subdivision*>(trackedAlloc(sizeof(Subdivision)));
        Vec3* cage = trackedAllocArray<Vec3>(loaded.cagePointCount);
        if (!own || !cage) {
            trackedFree(own);
            trackedFree(cage);
            return kOutOfMemory;
        }
        *own = *loaded.subdivision;
        std::memcpy(cage, loaded.subdivision->evaluatedCage, sizeof(Vec3) * std::size_t(loaded.cagePointCount));
        own->evaluatedCage = cage;
        mesh.subdivision = own;
        mesh.ownArrays |= kOwnSubdivision;
    }
    return kOk;
}

}  // namespace

int loadSceneObject(Content& content, Mesh* mesh, const char* path, float unitScale, ProgressFn progress, int layer,
                    int subpatchLevel) {
    if (!mesh || !path) return kMissingArgument;
    const FoundFile found = findContentFile(content, FileKind::kObject, path, "");
    // Not found: the loader says so, naming the scene.
    if (found.by == FoundBy::kMissing) return loadObject(content, mesh, path, unitScale, progress, layer, subpatchLevel);

    char key[64];
    std::snprintf(key, sizeof key, "\n%d\n%d\n%08x", layer, subpatchLevel, std::bit_cast<std::uint32_t>(unitScale));
    ObjectCache& cache = objectCache(content);
    auto [it, fresh] = cache.entries.try_emplace(found.place + key);
    ObjectCache::Entry& entry = it->second;
    if (fresh) {
        void* block = trackedAlloc(sizeof(Mesh));
        if (!block) {
            cache.entries.erase(it);
            logLine("Error : not enough memory to load %s !", path);
            return kOutOfMemory;
        }
        entry.mesh = new (block) Mesh();
        entry.status = loadObject(content, entry.mesh, path, unitScale, progress, layer, subpatchLevel);
        if (entry.status != kOk) {
            releaseMesh(entry.mesh);
            entry.mesh->~Mesh();
            trackedFree(entry.mesh);
            entry.mesh = nullptr;
        }
    } else if (progress) {
        progress(100);
    }
    if (entry.status != kOk) return entry.status;
    if (makeInstance(*mesh, *entry.mesh, path) != kOk) {
        logLine("Error : not enough memory to load %s !", path);
        return kOutOfMemory;
    }
    return kOk;
}

}  // namespace mirvak
