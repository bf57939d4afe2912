// mirvak info FILE.lwo: what the object loader made of an object.
#include "app/info_object.h"

#include "app/info_files.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "storage/file_image.h"

namespace mirvak::app {

namespace {

using Json = nlohmann::ordered_json;

// Names a surface's projection code by its place in the table; codes outside 0 to 6 read as
// "unknown".
const char* projectionName(std::int32_t projection) {
    static const char* const kNames[] = {"none", "planar", "cylindrical", "spherical", "cubic", "front", "uv"};
    return projection >= 0 && projection <= 6 ? kNames[projection] : "unknown";
}

// Codes 0, 1 and 2 are X, Y and Z; any other value prints as "?".
const char* axisName(std::int32_t axis) { return axis == 0 ? "X" : axis == 1 ? "Y" : axis == 2 ? "Z" : "?"; }

// A surface without that image gets JSON null, which printText skips.
Json imageSummary(const Image* image) {
    if (!image) return nullptr;
    return Json{{"name", image->name}, {"width", image->width}, {"height", image->height}};
}

// Builds the mesh part of the report. printObjectInfo merges these keys into the top level, and
// printText reads them back by name, so a key renamed here must be renamed there too.
Json meshSummary(const Mesh& mesh) {
    Json j;
    j["points"] = mesh.pointCount;
    j["polygons"] = mesh.polygonCount;
    j["triangles"] = mesh.triangleCount;
    j["needsNormals"] = mesh.needsNormals != 0;
    // Only meshes with cage faces get a subpatch entry. At level 0 the cage itself is used, so
    // refinedTriangles reports 0 instead of the mesh's count.
    if (mesh.cageFaceCount > 0)
        j["subpatch"] = {{"cageFaces", mesh.cageFaceCount},
                         {"level", mesh.subpatchLevel},
                         {"refinedTriangles", mesh.subpatchLevel > 0 ? mesh.refinedTriangleCount : 0}};
    Json surfaces = Json::array();
    for (std::int32_t s = 0; s < mesh.surfaceCount; ++s) {
        const Surface& f = mesh.surfaces[s];
        Json flags = Json::array();
        if (f.smoothing) flags.push_back("smooth");
        if (f.doubleSided) flags.push_back("double-sided");
        if (f.transparent) flags.push_back("transparent");
        if (f.reflection) flags.push_back("reflection");
        if (f.textured) flags.push_back("textured");
        Json surface{{"name", f.name},
                     {"color", {f.color[0], f.color[1], f.color[2]}},
                     {"flags", flags},
                     {"triangles", f.triangleCount},
                     {"projection", projectionName(f.projection)},
                     {"axis", axisName(f.axis)},
                     {"image", imageSummary(f.image)},
                     {"secondImage", imageSummary(f.secondImage)}};
        if (f.uvMapName[0]) surface["uvMap"] = f.uvMapName;
        if (f.textureVertices) surface["textureVertices"] = f.textureVertices->vertexCount;
        surface["light"] = {{"diffuse", f.diffuse},
                            {"luminosity", f.luminosity},
                            {"specular", f.specular},
                            {"glossiness", f.glossiness},
                            {"smoothingDegrees", f.smoothingAngle * 57.29578f}};
        surfaces.push_back(surface);
    }
    j["surfaces"] = surfaces;
    Json uvMaps = Json::array();
    for (std::int32_t i = 0; i < mesh.uvMapCount; ++i)
        uvMaps.push_back({{"name", mesh.uvMaps[i].name}, {"discontinuities", mesh.uvMaps[i].discontinuityCount}});
    j["uvMaps"] = uvMaps;
    Json morphMaps = Json::array();
    for (std::int32_t i = 0; i < mesh.morphMapCount; ++i) morphMaps.push_back(mesh.morphMaps[i].name);
    j["morphMaps"] = morphMaps;
    Json images = Json::array();
    for (std::int32_t i = 0; i < mesh.imageCount; ++i) {
        const Image& image = mesh.images[i];
        // Clips are numbered from 1 in the report, so the first image is clip 1. loaded tells
        // whether the image has pixels.
        images.push_back({{"clip", i + 1}, {"name", image.name}, {"width", image.width}, {"height", image.height},
                          {"bitsPerPixel", image.bitsPerPixel}, {"loaded", image.pixels != nullptr}});
    }
    j["images"] = images;
    return j;
}

// Prints the same report as text. meshSummary's keys exist only after a successful load, so the
// presence of points decides whether the mesh block is printed. files, load time and log are
// printed either way.
void printText(const Json& j, std::FILE* out) {
    std::fprintf(out, "object     %s\n", j["path"].get<std::string>().c_str());
    std::fprintf(out, "result     %s\n", j["loaded"].get<bool>() ? "loaded" : "refused");
    if (j.contains("points")) {
        std::fprintf(out, "points     %d\npolygons   %d\ntriangles  %d\n", j["points"].get<int>(),
                     j["polygons"].get<int>(), j["triangles"].get<int>());
        if (j.contains("subpatch"))
            std::fprintf(out, "subpatches %d cage faces, level %d, %d refined triangles\n",
                         j["subpatch"]["cageFaces"].get<int>(), j["subpatch"]["level"].get<int>(),
                         j["subpatch"]["refinedTriangles"].get<int>());
        std::fprintf(out, "surfaces   %zu\n", j["surfaces"].size());
        for (const Json& s : j["surfaces"]) {
            std::string flags;
            for (const Json& f : s["flags"]) {
                if (!flags.empty()) flags += ',';
                flags += f.get<std::string>();
            }
            std::fprintf(out, "  %-24s colour %3d %3d %3d  %5d triangles  %-11s axis %s  %s\n",
                         s["name"].get<std::string>().c_str(), s["color"][0].get<int>(), s["color"][1].get<int>(),
                         s["color"][2].get<int>(), s["triangles"].get<int>(),
                         s["projection"].get<std::string>().c_str(), s["axis"].get<std::string>().c_str(),
                         flags.empty() ? "-" : flags.c_str());
            // Null entries are skipped, so a surface without images shows no image lines.
            for (const char* key : {"image", "secondImage"}) {
                if (s[key].is_null()) continue;
                std::fprintf(out, "    %-12s %s (%dx%d)\n", key, s[key]["name"].get<std::string>().c_str(),
                             s[key]["width"].get<int>(), s[key]["height"].get<int>());
            }
            if (s.contains("uvMap")) std::fprintf(out, "    uv map       %s\n", s["uvMap"].get<std::string>().c_str());
            if (s.contains("textureVertices"))
                std::fprintf(out, "    texture vertices %d\n", s["textureVertices"].get<int>());
            const Json& l = s["light"];
            std::fprintf(out, "    light        diffuse %g, luminosity %g, specular %g, glossiness %g, smoothing %g deg\n",
                         l["diffuse"].get<double>(), l["luminosity"].get<double>(), l["specular"].get<double>(),
                         l["glossiness"].get<double>(), l["smoothingDegrees"].get<double>());
        }
        std::fprintf(out, "uv maps    %zu\n", j["uvMaps"].size());
        for (const Json& m : j["uvMaps"])
            std::fprintf(out, "  %s (%d discontinuities)\n", m["name"].get<std::string>().c_str(),
                         m["discontinuities"].get<int>());
        std::fprintf(out, "morph maps %zu\n", j["morphMaps"].size());
        for (const Json& m : j["morphMaps"]) std::fprintf(out, "  %s\n", m.get<std::string>().c_str());
        std::fprintf(out, "images     %zu\n", j["images"].size());
        for (const Json& i : j["images"])
            std::fprintf(out, "  clip %d  %s  %dx%d, %d bits%s\n", i["clip"].get<int>(),
                         i["name"].get<std::string>().c_str(), i["width"].get<int>(), i["height"].get<int>(),
                         i["bitsPerPixel"].get<int>(), i["loaded"].get<bool>() ? "" : " (not loaded)");
    }
    printContentFiles(j["files"], out);
    std::fprintf(out, "load time  %.1f ms\n", j["loadMs"].get<double>());
    std::fprintf(out, "log        %zu lines\n", j["log"].size());
    for (const Json& line : j["log"]) std::fprintf(out, "  %s\n", line.get<std::string>().c_str());
}

}  // namespace

// Loads one object with its log captured and its load timed, then builds the report as ordered
// JSON. It prints the report as JSON or text and frees what the load made. Returns 0 when the
// object loaded, else 1, matching the exit codes.
int printObjectInfo(Content& content, const std::string& path, bool json, int layer, std::FILE* out,
                    int subpatchLevel) {
    // The image set-up's own lines are not part of the load: they go nowhere.
    const LogSinks savedSinks = logSinks();
    // The sinks are cleared before setUpPlayerImages, so its lines are dropped. The saved sinks
    // come back right after the load, before anything is printed.
    logSinks() = LogSinks{};
    trackedReset();
    setUpPlayerImages(content);

    std::vector<std::string> lines;
    // Each log line written during the load is appended to lines; the lambda captures nothing and
    // reaches the vector through the user pointer.
    logSinks().user = &lines;
    logSinks().line = [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); };
    auto* mesh = static_cast<Mesh*>(trackedAlloc(sizeof(Mesh)));
    // Stays kOutOfMemory when the Mesh cannot be allocated, so the report says refused and no load
    // is tried.
    int rc = kOutOfMemory;
    const auto start = std::chrono::steady_clock::now();
    if (mesh)
        rc = loadObject(content, mesh, path.c_str(), 1.0f, nullptr, layer > 0 ? layer : kFirstLayer,
                        subpatchLevel >= 0 ? subpatchLevel : kDefaultSubpatchLevel);
    // The time covers loadObject alone, not the image set-up before it.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    logSinks() = savedSinks;

    Json j;
    j["path"] = path;
    j["loaded"] = rc == kOk;
    j["status"] = rc;
    // Ordered JSON keeps insertion order, so path, loaded and status lead and the mesh keys follow
    // them.
    if (rc == kOk) j.update(meshSummary(*mesh));
    j["files"] = contentFilesSummary(content);
    j["loadMs"] = ms;
    j["log"] = lines;
    if (json) {
        // The replace handler writes invalid UTF-8 in names or log lines as replacement characters
        // instead of throwing during dump.
        std::fprintf(out, "%s\n", j.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    } else {
        printText(j, out);
    }

    // The mesh is released whether or not its load succeeded, before the content and the tracked
    // memory are freed.
    if (mesh) releaseMesh(mesh);
    releaseContent(content);
    trackedFreeAll();
    return rc == kOk ? 0 : 1;
}

}  // namespace mirvak::app
