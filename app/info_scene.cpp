// mirvak info FILE.lws: what the scene parser made of a scene.
#include "app/info_scene.h"

#include <chrono>
#include <cmath>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/info_files.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "scene/scene.h"

namespace mirvak::app {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by channel number, so the names follow the order of an item's channels: position x, y,
// z, then heading, pitch, bank, then scale. They become the keys of the "at" pose, and printText
// turns a value into degrees only when its key is "heading", "pitch" or "bank".
constexpr const char* kChannelNames[kMaxChannels] = {"x", "y", "z", "heading", "pitch", "bank",
                                                      "scaleX", "scaleY", "scaleZ", "channel9"};
// This is 180 divided by pi. Only the text output applies it, so JSON poses stay in radians; for
// example 0.5 rad prints as "28.6479 deg".
constexpr float kDegreesPerRadian = 57.29578f;

// The mesh is tested first, so an item with a mesh is never reported as a light or camera, and a
// null object is a mesh flagged isNull. An item with none of the three pointers set is "unknown".
const char* kindName(const SceneItem& it) {
    if (it.mesh) return it.mesh->isNull ? "null" : "object";
    if (it.light) return "light";
    if (it.camera) return "camera";
    return "unknown";
}

// Tests in the same order as kindName so the name belongs to the reported kind. It is an empty
// string when the item has none of the three records.
std::string itemName(const SceneItem& it) {
    if (it.mesh) return it.mesh->name;
    if (it.light) return it.light->name;
    if (it.camera) return it.camera->name;
    return {};
}

// Reads exactly three floats from v, so callers must pass arrays of at least three.
Json vec3(const float* v) { return Json::array({v[0], v[1], v[2]}); }

// A constant, or the key count of the envelope that replaces it.
Json valueOrEnvelope(float value, const Envelope* envelope) {
    // The envelope wins even when value is nonzero. text() recognises this object by its
    // "envelopeKeys" key and prints "envelope (N keys)".
    if (envelope) return Json{{"envelopeKeys", envelope->keyCount}};
    return value;
}

// Optional sections ("object", "light", "morph", "bones", "at" and the others) are added only when
// the item has them. printText tests each with contains(), so a key renamed here must be renamed
// there too.
Json itemSummary(const Scene& s, const SceneItem& it, std::optional<float> at) {
    Json j;
    j["kind"] = kindName(it);
    j["name"] = itemName(it);
    // Parent numbers are 1-based positions in s.items, and 0 means no parent. For example, parent
    // 3 names items[2]. A value above itemCount is shown as no parent instead of being read.
    if (it.parent > 0 && it.parent <= s.itemCount) {
        j["parent"] = {{"item", it.parent}, {"name", itemName(*s.items[it.parent - 1])}};
    } else {
        j["parent"] = nullptr;
    }
    j["pivot"] = vec3(it.pivot);
    Json keys = Json::array();
    // One key count per channel, in channel order, matching the kChannelNames indices that the
    // "at" pose uses.
    for (std::int32_t c = 0; c < it.channelCount; ++c) keys.push_back(it.channels[c].keyCount);
    j["channels"] = it.channelCount;
    j["channelKeys"] = keys;
    if (it.mesh) {
        const Mesh& m = *it.mesh;
        j["object"] = {{"points", m.pointCount}, {"triangles", m.triangleCount}, {"surfaces", m.surfaceCount},
                       {"isMorphTarget", m.isMorphTarget != 0}};
        // The level is only reported for meshes that have cage faces. Plain polygon objects print
        // no subpatch line.
        if (m.cageFaceCount > 0) j["object"]["subpatchLevel"] = m.subpatchLevel;
    }
    if (it.light) {
        const LightRecord& l = *it.light;
        // What lighting makes of the type: a light without a "LightType" line is distant.
        const char* kind = l.lightType == 1 ? "point" : l.lightType == 2 ? "spot" : "distant";
        j["light"] = {{"type", l.lightType},
                      {"kind", kind},
                      {"color", vec3(l.color)},
                      {"intensity", valueOrEnvelope(l.intensity, l.intensityEnvelope)}};
        // Only spots (type 2) get cone and edge. printText keys the cone/soft-edge text on the
        // presence of "cone".
        if (l.lightType == 2) {
            j["light"]["cone"] = valueOrEnvelope(l.coneAngle, l.coneAngleEnvelope);
            j["light"]["edge"] = valueOrEnvelope(l.edgeAngle, l.edgeAngleEnvelope);
        }
    }
    // The morph section appears when any of the target number, an amount envelope or a nonzero
    // amount is set. morphTarget is 1-based into s.objects, and the walk finds the object item
    // holding that mesh to get its name. With morphTarget 0 the loop stops at once, target stays
    // null, and the text shows "-".
    if (it.morphTarget > 0 || it.morphAmountEnvelope || it.morphAmount != 0.0f) {
        Json target = nullptr;
        for (const SceneItem* o = s.firstObject; o && it.morphTarget > 0; o = o->next) {
            if (o->mesh == s.objects[it.morphTarget - 1]) target = {{"object", it.morphTarget}, {"name", o->mesh->name}};
        }
        j["morph"] = {{"target", target}, {"amount", valueOrEnvelope(it.morphAmount, it.morphAmountEnvelope)}};
    }
    // Each morph form is listed with its name and the key count of its envelope.
    if (it.morfFormCount > 0) {
        Json forms = Json::array();
        for (std::int32_t f = 0; f < it.morfFormCount; ++f)
            forms.push_back({{"name", it.morfForms[f].name}, {"keys", it.morfForms[f].envelope->keyCount}});
        j["morphForms"] = forms;
    }
    if (it.hasDissolve) j["dissolve"] = valueOrEnvelope(it.dissolve, it.dissolveEnvelope);
    if (it.UseBonesFrom > 0) {
        // By its place in the item list, as the listing numbers items.
        std::int32_t n = 0;
        Json from = {{"object", it.UseBonesFrom}, {"item", nullptr}, {"name", nullptr}};
        // UseBonesFrom counts objects from 1 along the firstObject chain. The matching object's
        // 1-based position in s.items is then searched, so it matches the text listing's
        // numbering. For example, the second object stored at items[4] gives item 5. If no object
        // matches, item and name stay null and the text says the scene lacks it.
        for (const SceneItem* o = s.firstObject; o; o = o->next) {
            if (++n != it.UseBonesFrom) continue;
            for (std::int32_t i = 0; i < s.itemCount; ++i)
                if (s.items[i] == o) from["item"] = i + 1;
            from["name"] = itemName(*o);
        }
        j["bonesFrom"] = from;
    }
    // The falloff settings are shown both for items with their own bones and for items borrowing
    // another object's bones.
    if (it.boneCount > 0 || it.UseBonesFrom > 0) {
        j["boneFalloffType"] = it.BoneFalloffType;
        j["fasterBones"] = it.FasterBones != 0;
        j["useMorphedPositions"] = it.UseMorphedPositions != 0;
    }
    if (it.boneCount > 0) {
        Json bones = Json::array();
        // An item's bones are consecutive in s.bones, starting at firstBone. The walk stops at the
        // first index outside 0..boneCount-1, so only the bones in range are listed.
        for (std::int32_t k = 0; k < it.boneCount; ++k) {
            const std::int32_t index = it.firstBone + k;
            if (index < 0 || index >= s.boneCount) break;
            const SceneItem& b = *s.bones[index];
            const BoneRecord& r = *b.bone;
            Json bone;
            bone["name"] = r.name;
            // parentBone is 1-based into s.bones, and 0 means a root bone (null, printed "-").
            bone["parent"] = r.parentBone > 0 ? Json(s.bones[r.parentBone - 1]->bone->name) : Json(nullptr);
            bone["restPosition"] = vec3(r.BoneRestPosition);
            bone["restDirection"] = vec3(r.BoneRestDirection);
            bone["restLength"] = r.BoneRestLength;
            bone["strength"] = r.BoneStrength;
            // An empty name (first character NUL) becomes null, which the text prints as "-".
            bone["weightMap"] = r.BoneWeightMapName[0] ? Json(r.BoneWeightMapName) : Json(nullptr);
            bone["weightMapOnly"] = r.BoneWeightMapOnly != 0;
            bone["active"] = r.BoneActive != 0;
            Json boneKeys = Json::array();
            for (std::int32_t c = 0; c < b.channelCount; ++c)
                boneKeys.push_back(b.channels[c].keyCount);
            bone["channelKeys"] = boneKeys;
            bones.push_back(bone);
        }
        j["bones"] = bones;
    }
    // Each channel envelope is evaluated at the time at, in seconds: positions in file units,
    // angles in radians. Morph amount and dissolve are evaluated only when they have envelopes.
    // Json is ordered, so the pose keeps channel order when printed.
    if (at) {
        Json pose;
        for (std::int32_t c = 0; c < it.channelCount; ++c) pose[kChannelNames[c]] = evaluateEnvelope(it.channels[c], *at);
        if (it.morphAmountEnvelope) pose["morphAmount"] = evaluateEnvelope(*it.morphAmountEnvelope, *at);
        if (it.dissolveEnvelope) pose["dissolve"] = evaluateEnvelope(*it.dissolveEnvelope, *at);
        j["at"] = pose;
    }
    return j;
}

// These fields are merged into the result with update() in printSceneInfo. printText takes the
// presence of "frames" as the sign that a scene was parsed.
Json sceneSummary(const Scene& s, std::optional<float> at) {
    Json j;
    j["frames"] = {{"first", s.PreviewFirstFrame}, {"last", s.PreviewLastFrame}, {"step", s.PreviewFrameStep}};
    j["framesPerSecond"] = s.FramesPerSecond;
    j["unitScale"] = s.unitScale;
    j["zoom"] = valueOrEnvelope(s.ZoomFactor, s.zoomEnvelope);
    // zoomAt exists only when a time was given and the zoom has an envelope.
    if (at && s.zoomEnvelope) j["zoomAt"] = evaluateEnvelope(*s.zoomEnvelope, *at);
    j["frameSize"] = {s.frameWidth, s.frameHeight};
    j["backdrop"] = vec3(s.BackdropColor);
    j["ambient"] = {{"color", vec3(s.AmbientColor)}, {"intensity", s.AmbientIntensity}};
    j["renderFlags"] = s.renderFlags;
    j["objects"] = s.objectCount;
    j["triangles"] = s.triangleTotal;
    Json items = Json::array();
    for (std::int32_t i = 0; i < s.itemCount; ++i) items.push_back(itemSummary(s, *s.items[i], at));
    j["items"] = items;
    return j;
}

// Envelope objects become "envelope (N keys)". Numbers use %g, with six significant digits, so 30
// prints "30" and 57.29578 prints "57.2958". Anything else is its JSON dump, so strings keep their
// quotes and null is "null".
std::string text(const Json& v) {
    if (v.is_object() && v.contains("envelopeKeys")) {
        std::string t = "envelope (";
        return t.append(std::to_string(v["envelopeKeys"].get<int>())).append(" keys)");
    }
    if (v.is_number()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v.get<double>());
        return buf;
    }
    return v.dump();
}

// Joins three elements with spaces; used for colours, pivots and bone rest vectors.
std::string triple(const Json& v) {
    std::string t = text(v[0]);
    return t.append(" ").append(text(v[1])).append(" ").append(text(v[2]));
}

// Only the scene block depends on "frames". The file list, load time and log are printed even for
// a refused scene.
void printText(const Json& j, std::FILE* out) {
    std::fprintf(out, "scene       %s\n", j["path"].get<std::string>().c_str());
    std::fprintf(out, "result      %s\n", j["loaded"].get<bool>() ? "loaded" : "refused");
    if (j.contains("frames")) {
        const Json& f = j["frames"];
        std::fprintf(out, "frames      %s-%s step %s at %s fps\n", text(f["first"]).c_str(), text(f["last"]).c_str(),
                     text(f["step"]).c_str(), text(j["framesPerSecond"]).c_str());
        std::fprintf(out, "unit scale  %s\n", text(j["unitScale"]).c_str());
        std::fprintf(out, "zoom        %s", text(j["zoom"]).c_str());
        // zoomAt is only set when a time was given, so atSeconds is present whenever this branch
        // runs.
        if (j.contains("zoomAt")) std::fprintf(out, ", %s at %s s", text(j["zoomAt"]).c_str(), text(j["atSeconds"]).c_str());
        std::fprintf(out, "\nframe size  %dx%d\n", j["frameSize"][0].get<int>(), j["frameSize"][1].get<int>());
        std::fprintf(out, "backdrop    %s\n", triple(j["backdrop"]).c_str());
        std::fprintf(out, "ambient     %s x %s\n", triple(j["ambient"]["color"]).c_str(),
                     text(j["ambient"]["intensity"]).c_str());
        std::fprintf(out, "items       %zu (%d objects, %d triangles)\n", j["items"].size(), j["objects"].get<int>(),
                     j["triangles"].get<int>());
        // Items are numbered from 1 here, which is the numbering that parent and bonesFrom item
        // numbers use.
        int index = 0;
        for (const Json& it : j["items"]) {
            std::fprintf(out, "  %3d %-6s %s\n", ++index, it["kind"].get<std::string>().c_str(),
                         it["name"].get<std::string>().c_str());
            if (!it["parent"].is_null())
                std::fprintf(out, "        parent   %d %s\n", it["parent"]["item"].get<int>(),
                             it["parent"]["name"].get<std::string>().c_str());
            std::fprintf(out, "        pivot    %s\n", triple(it["pivot"]).c_str());
            std::string keys;
            for (const Json& k : it["channelKeys"]) keys.append(" ").append(text(k));
            std::fprintf(out, "        channels %d, keys:%s\n", it["channels"].get<int>(), keys.c_str());
            if (it.contains("object")) {
                const Json& o = it["object"];
                std::fprintf(out, "        object   %d points, %d triangles, %d surfaces%s\n", o["points"].get<int>(),
                             o["triangles"].get<int>(), o["surfaces"].get<int>(),
                             o["isMorphTarget"].get<bool>() ? ", morph target" : "");
                if (o.contains("subpatchLevel"))
                    std::fprintf(out, "        subpatch level %d\n", o["subpatchLevel"].get<int>());
            }
            if (it.contains("light")) {
                const Json& l = it["light"];
                std::fprintf(out, "        light    %s (type %d), colour %s, intensity %s",
                             l["kind"].get<std::string>().c_str(), l["type"].get<int>(), triple(l["color"]).c_str(),
                             text(l["intensity"]).c_str());
                if (l.contains("cone"))
                    std::fprintf(out, ", cone %s deg, soft edge %s deg", text(l["cone"]).c_str(),
                                 text(l["edge"]).c_str());
                std::fprintf(out, "\n");
            }
            if (it.contains("morph")) {
                const Json& m = it["morph"];
                std::fprintf(out, "        morph    into %s, amount %s\n",
                             m["target"].is_null() ? "-" : m["target"]["name"].get<std::string>().c_str(),
                             text(m["amount"]).c_str());
            }
            if (it.contains("morphForms"))
                for (const Json& form : it["morphForms"])
                    std::fprintf(out, "        form     %s (%d keys)\n", form["name"].get<std::string>().c_str(),
                                 form["keys"].get<int>());
            if (it.contains("dissolve")) std::fprintf(out, "        dissolve %s\n", text(it["dissolve"]).c_str());
            if (it.contains("bonesFrom")) {
                const Json& from = it["bonesFrom"];
                // A null item means no object sits at the borrowed object number.
                if (from["item"].is_null())
                    std::fprintf(out, "        bones from object %d, which the scene does not have\n",
                                 from["object"].get<int>());
                else
                    std::fprintf(out, "        bones from item %d %s\n", from["item"].get<int>(),
                                 from["name"].get<std::string>().c_str());
            }
            // The falloff type is mapped to its exponent and truncated to int for printing.
            if (it.contains("boneFalloffType"))
                std::fprintf(out, "        falloff  inverse distance ^%d%s%s\n",
                             int(boneFalloffExponent(it["boneFalloffType"].get<int>())),
                             it["fasterBones"].get<bool>() ? ", faster bones" : "",
                             it["useMorphedPositions"].get<bool>() ? ", morphed positions" : "");
            if (it.contains("bones"))
                for (const Json& b : it["bones"])
                    std::fprintf(out,
                                 "        bone     %s, parent %s, rest %s, direction %s deg, length %s, "
                                 "weight map %s%s, %s\n",
                                 b["name"].get<std::string>().c_str(),
                                 b["parent"].is_null() ? "-" : b["parent"].get<std::string>().c_str(),
                                 triple(b["restPosition"]).c_str(), triple(b["restDirection"]).c_str(),
                                 text(b["restLength"]).c_str(),
                                 b["weightMap"].is_null() ? "-" : b["weightMap"].get<std::string>().c_str(),
                                 b["weightMapOnly"].get<bool>() ? " only" : "",
                                 b["active"].get<bool>() ? "active" : "inactive");
            if (it.contains("at")) {
                const Json& p = it["at"];
                std::string line;
                // Keys come in insertion order (channels, then morphAmount, then dissolve). Only
                // the three angle keys are converted to degrees.
                for (const auto& [name, value] : p.items()) {
                    const bool angle = name == "heading" || name == "pitch" || name == "bank";
                    line.append(" ").append(name).append(" ");
                    line.append(text(angle ? Json(value.get<float>() * kDegreesPerRadian) : value));
                    if (angle) line.append(" deg");
                }
                std::fprintf(out, "        at %ss  %s\n", text(j["atSeconds"]).c_str(), line.c_str());
            }
        }
    }
    printContentFiles(j["files"], out);
    std::fprintf(out, "load time   %.1f ms\n", j["loadMs"].get<double>());
    std::fprintf(out, "log         %zu lines\n", j["log"].size());
    for (const Json& line : j["log"]) std::fprintf(out, "  %s\n", line.get<std::string>().c_str());
}

}  // namespace

// The steps run in this order: capture the log, reset tracked memory, set up images, place the
// Scene in tracked memory, and load and time it. The log sinks are restored before anything is
// printed. After output, the scene objects and content are released, then all tracked memory is
// freed at once.
int printSceneInfo(Content& content, const std::string& path, bool json, std::optional<float> at, std::FILE* out,
                   int subpatchLevel) {
    std::vector<std::string> lines;
    // The saved sinks are restored right after the load. While capturing, each log line is pushed
    // into lines through the user pointer, and echo is off so the load's lines do not also reach
    // stderr.
    const LogSinks savedSinks = logSinks();
    logSinks().user = &lines;
    logSinks().line = [](const char* t, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(t); };
    logSinks().echo = LogEcho::kNone;

    // The reset comes before the Scene allocation, so trackedFreeAll at the end frees the scene
    // block along with everything else taken from the tracked allocator since then.
    trackedReset();
    setUpPlayerImages(content);
    void* block = trackedAlloc(sizeof(Scene));
    // If the allocation fails, scene is null and rc stays kOutOfMemory. No summary is built and
    // the exit code is 1.
    Scene* scene = block ? new (block) Scene() : nullptr;
    int rc = kOutOfMemory;
    const auto start = std::chrono::steady_clock::now();
    // A negative level is replaced by kSceneSubpatchLevel before loadScene receives it.
    const int level = subpatchLevel < 0 ? kSceneSubpatchLevel : subpatchLevel;
    if (scene) rc = loadScene(content, scene, path.c_str(), nullptr, level);
    // The time covers only loadScene, and is near zero when no scene could be allocated.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    logSinks() = savedSinks;

    Json j;
    j["path"] = path;
    j["loaded"] = rc == kOk;
    j["status"] = rc;
    if (at) j["atSeconds"] = *at;
    // A failed load keeps what was parsed before the failure: shown as well.
    if (scene && rc != kSceneCannotOpen && rc != kMissingArgument) j.update(sceneSummary(*scene, at));
    j["files"] = contentFilesSummary(content);
    j["loadMs"] = ms;
    j["log"] = lines;
    if (json) {
        // Indent of 2, non-ASCII kept as is. Invalid UTF-8 in names from the files is replaced
        // instead of making dump throw.
        std::fprintf(out, "%s\n", j.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    } else {
        printText(j, out);
    }

    // Objects and content are released before trackedFreeAll, which frees the Scene block itself.
    if (scene) releaseSceneObjects(scene);
    releaseContent(content);
    trackedFreeAll();
    return rc == kOk ? 0 : 1;
}

}  // namespace mirvak::app
