// The LWS scene parser: LightWave 6.x/7.x scene text into a Scene.
//
// Driven by keywords, not by the file's block structure: one table of keywords
// says what each recognised line does, every other line is skipped, and braces
// mean nothing except inside the blocks a keyword reads (envelopes, morph forms,
// morph groups). The text is scanned twice: a pre-pass counts the objects and
// works out the unit scale, then the main pass builds the items and loads every
// object as its line comes.
//
// Scene files of version 3 are what LightWave 6 and 7 write. Versions 4 and 5
// (later releases and other tools) add an eight-digit hexadecimal ID to every
// item line and name parents by that ID; version 2 and older are another format.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "objects/mesh.h"
#include "scene/scene.h"
#include "storage/content.h"

namespace mirvak {

namespace {

constexpr int kLineMax = kNameMax;  // characters per line and per token
constexpr int kTokenCount = 11;     // tokens kept per line; the rest of a longer line is ignored
constexpr float kDefaultZoom = 3.2f;
constexpr int kFirstVersionWithIds = 4;

// The parser's state for one loadSceneFromText, which owns it; the object
// loader's progress reaches it through progressRelay's user pointer.
struct SceneParserState {
    std::string_view text;                  // the whole scene file
    std::size_t position = 0;               // read position in text
    char line[kLineMax + 1] = {};
    char tokens[kTokenCount][kLineMax + 1] = {};
    Scene* scene = nullptr;
    SceneItem* currentItem = nullptr;
    char morphGroup[kNameMax + 1] = {};
    ProgressFn progress = nullptr;
    std::int32_t objectsAnnounced = 0;
    std::int32_t objectsLoaded = 0;
    std::int32_t version = 0;
    // Version 4 and later: each item's own ID, and the ID its ParentItem line named
    // (resolved after the main pass, since a parent may come later in the file).
    std::uint32_t itemIds[kMaxSceneItems] = {};
    std::uint32_t parentIds[kMaxSceneItems] = {};
    bool hasParentId[kMaxSceneItems] = {};
    std::int32_t kindCounts[4] = {};        // items created so far per creation kind
    // Bones: the object item they belong to (the one loaded last), each bone's
    // ID (4BBBOOOO: bone, then object number, in hex) and the ID its ParentItem named.
    SceneItem* currentObject = nullptr;
    std::uint32_t boneIds[kMaxSceneBones] = {};
    std::uint32_t boneParentIds[kMaxSceneBones] = {};
    bool boneHasParent[kMaxSceneBones] = {};
    std::uint32_t useBonesFromIds[kMaxSceneObjects] = {}; // version 4: UseBonesFrom by item ID
    std::int32_t subpatchLevel = kSceneSubpatchLevel;  // a level for every subpatch object, or the scene's
    Content* content = nullptr;             // where the objects are found, and kept once loaded
};

template <typename T>
T* newRecord() {
    void* block = trackedAlloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}

template <typename T>
T* newRecords(std::int32_t count) {
    T* block = trackedAllocArray<T>(count);
    if (block) for (std::int32_t i = 0; i < count; ++i) new (block + i) T();
    return block;
}

void copyName(char (&dst)[kNameMax + 1], std::string_view src) {
    const std::size_t n = std::min<std::size_t>(src.size(), kNameMax);
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

std::int32_t tickMs() {
    using namespace std::chrono;
    return std::int32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- Lines and tokens -------------------------------------------------------------

bool atEnd(const SceneParserState& p) { return p.position >= p.text.size(); }

// One line into p.line. CR LF, LF and CR each end a line; LF CR ends one and starts
// an empty one. A line longer than the buffer keeps its first characters and the
// rest is stepped over. At the end of the text the line is empty.
void readLine(SceneParserState& p) {
    std::size_t n = 0;
    while (p.position < p.text.size()) {
        const char c = p.text[p.position];
        if (c == '\r' || c == '\n') break;
        if (n < std::size_t(kLineMax)) p.line[n++] = c;
        ++p.position;
    }
    p.line[n] = '\0';
    if (p.position < p.text.size()) {
        ++p.position;
        if (p.position < p.text.size() && p.text[p.position] == '\n') ++p.position;
    }
}

// Splits p.line at spaces (a tab belongs to its token); missing tokens read empty.
void splitTokens(SceneParserState& p) {
    for (auto& t : p.tokens) t[0] = '\0';
    const char* s = p.line;
    for (int i = 0; i < kTokenCount; ++i) {
        while (*s == ' ') ++s;
        if (!*s) break;
        std::size_t n = 0;
        while (s[n] && s[n] != ' ') ++n;
        std::memcpy(p.tokens[i], s, n);  // n <= kLineMax: a token is part of the line
        p.tokens[i][n] = '\0';
        s += n;
    }
}

void readTokens(SceneParserState& p) {
    readLine(p);
    splitTokens(p);
}

bool isToken(const SceneParserState& p, int i, const char* word) { return std::strcmp(p.tokens[i], word) == 0; }
bool isEnvelopeValue(const SceneParserState& p) { return isToken(p, 1, "(envelope)"); }

// Up to eight hexadecimal digits into id; false when there are none.
bool parseHexId(const char* s, std::uint32_t& id) {
    std::uint32_t v = 0;
    int digits = 0;
    for (; digits < 8 && s[digits]; ++digits) {
        const char c = s[digits];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        v = v * 16u + std::uint32_t(d);
    }
    id = v;
    return digits > 0;
}

// The text of the raw line after its n-th space (spaces inside the path are kept).
std::string_view afterSpaces(const char* line, int n) {
    const char* s = line;
    for (int i = 0; i < n; ++i) {
        s = std::strchr(s, ' ');
        if (!s) return {};
        ++s;
    }
    return s;
}

// ---- Items ----------------------------------------------------------------------------

enum CreationKind { kCreatedObject = 1, kCreatedLight = 2, kCreatedCamera = 3 };

// A new item of the given kind at the end of items and of its kind's list; it
// becomes the current item. idToken: the token that holds a version 4 item ID.
SceneItem* newItem(SceneParserState& p, CreationKind kind, int idToken) {
    Scene& s = *p.scene;
    if (s.itemCount >= kMaxSceneItems) {
        logLine("Error : %s has more than %d items !", s.path, kMaxSceneItems);
        return nullptr;
    }
    if (kind == kCreatedObject && s.objectCount >= kMaxSceneObjects) {
        logLine("Error : %s has more than %d objects !", s.path, kMaxSceneObjects);
        return nullptr;
    }
    SceneItem* item = newRecord<SceneItem>();
    bool recordMade = item != nullptr;
    if (item && kind == kCreatedObject) recordMade = (item->mesh = newRecord<Mesh>()) != nullptr;
    if (item && kind == kCreatedLight) {
        recordMade = (item->light = newRecord<LightRecord>()) != nullptr;
        if (recordMade) {  // a new LightWave light: white, 100 %, a 30° cone with a 5° soft edge
            LightRecord& l = *item->light;
            l.color[0] = l.color[1] = l.color[2] = 1.0f;
            l.intensity = 1.0f;
            item->light->coneAngle = 30.0f;
            item->light->edgeAngle = 5.0f;
        }
    }
    if (item && kind == kCreatedCamera) recordMade = (item->camera = newRecord<CameraRecord>()) != nullptr;
    if (!recordMade) {
        logLine("Not enough memory");
        return nullptr;
    }

    // An item line without a readable ID gets the one its position would give.
    std::uint32_t id = (std::uint32_t(kind) << 28) | std::uint32_t(p.kindCounts[kind]);
    std::uint32_t written = 0;
    if (p.version >= kFirstVersionWithIds && parseHexId(p.tokens[idToken], written)) id = written;
    p.itemIds[s.itemCount] = id;
    ++p.kindCounts[kind];

    s.items[s.itemCount++] = item;
    if (kind == kCreatedObject) p.currentObject = item;
    SceneItem** tail = kind == kCreatedObject ? &s.firstObject : kind == kCreatedLight ? &s.firstLight : &s.firstCamera;
    while (*tail) tail = &(*tail)->next;
    *tail = item;
    p.currentItem = item;
    return item;
}

void reportProgress(const SceneParserState& p, float loaded) {
    if (!p.progress || p.objectsAnnounced <= 0) return;
    p.progress(int(loaded / float(p.objectsAnnounced) * 100.0f));
}

// The object loader's own percentage folded into the scene's; user is the parser state.
void progressRelay(int percent, void* user) {
    const SceneParserState& p = *static_cast<const SceneParserState*>(user);
    reportProgress(p, float(p.objectsLoaded) + float(percent) / 100.0f);
}

// ---- Envelope blocks ------------------------------------------------------------------

// Reads the block after a "Channel" line or a value of "(envelope)":
//   { Envelope            opening line, not examined
//     n                   key count; 0 reads as 1
//     Key value time shape p1 .. p6     n lines
//     Behaviors pre post
//   }                     left to the main pass
int readEnvelope(SceneParserState& p, Envelope* envelope) {
    readLine(p);
    readTokens(p);
    std::int32_t n = parseIntToken(p.tokens[0]);
    if (n <= 0) n = 1;
    // A count beyond the lines left would only read empty lines: every line takes at
    // least one character, so the characters left bound the keys there can be.
    const std::size_t left = p.text.size() - std::min(p.position, p.text.size());
    if (std::size_t(n) > left + 1) n = std::int32_t(left + 1);
    Key* keys = newRecords<Key>(n);
    if (!keys) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        readTokens(p);
        Key& k = keys[i];
        k.value = parseFloatToken(p.tokens[1]);
        k.time = parseFloatToken(p.tokens[2]);
        k.shape = parseIntToken(p.tokens[3]);
        switch (k.shape) {
        case kShapeTcb:
            k.tension = parseFloatToken(p.tokens[4]);
            k.continuity = parseFloatToken(p.tokens[5]);
            k.bias = parseFloatToken(p.tokens[6]);
            break;
        case kShapeHermite:
        case kShapeBezier:
            k.params[0] = parseFloatToken(p.tokens[7]);
            k.params[1] = parseFloatToken(p.tokens[8]);
            break;
        case kShapeBezier2:
            for (int j = 0; j < 4; ++j) k.params[j] = parseFloatToken(p.tokens[4 + j]);
            break;
        default:
            break;
        }
    }
    linkKeys(*envelope, keys, n);
    readTokens(p);
    envelope->preBehavior = parseIntToken(p.tokens[1]);
    envelope->postBehavior = parseIntToken(p.tokens[2]);
    return kOk;
}

// A new envelope read from the block that follows the current line.
int newEnvelope(SceneParserState& p, Envelope** out) {
    Envelope* e = newRecord<Envelope>();
    if (!e) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    *out = e;
    return readEnvelope(p, e);
}

// ---- The keyword table's actions ----------------------------------------------------
// Each acts on the line in p.tokens; a non-zero result fails the parse. Keywords
// that need an item, or a light or camera record, are skipped without one.

SceneItem* item(SceneParserState& p) { return p.currentItem; }
LightRecord* light(SceneParserState& p) { return p.currentItem ? p.currentItem->light : nullptr; }
CameraRecord* camera(SceneParserState& p) { return p.currentItem ? p.currentItem->camera : nullptr; }

void readReals(const SceneParserState& p, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = parseFloatToken(p.tokens[1 + i]);
}

int onPreviewFirstFrame(SceneParserState& p) { p.scene->PreviewFirstFrame = float(parseIntToken(p.tokens[1])); return kOk; }
int onPreviewLastFrame(SceneParserState& p) { p.scene->PreviewLastFrame = float(parseIntToken(p.tokens[1])); return kOk; }
int onPreviewFrameStep(SceneParserState& p) { p.scene->PreviewFrameStep = float(parseIntToken(p.tokens[1])); return kOk; }
int onFramesPerSecond(SceneParserState& p) { p.scene->FramesPerSecond = float(parseIntToken(p.tokens[1])); return kOk; }

// The subpatch level of the object whose line was just read: the first value
// (the display level; the second is the render level) of the "SubPatchLevel"
// line among its own lines, which follow its load line up to the next item's.
// The object is loaded before the parse reaches that line, so it is looked for ahead.
int subpatchLevelAhead(const SceneParserState& p) {
    if (p.subpatchLevel != kSceneSubpatchLevel) return p.subpatchLevel;
    static constexpr std::string_view kNextItem[] = {"LoadObjectLayer", "LoadObject", "AddNullObject", "AddLight",
                                                     "AddCamera"};
    std::string_view rest = p.text.substr(std::min(p.position, p.text.size()));
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        const std::string_view word = line.substr(0, line.find(' '));
        for (const std::string_view next : kNextItem)
            if (word == next) return kDefaultSubpatchLevel;
        if (word == "SubPatchLevel") {
            char value[kLineMax + 1] = {};
            const std::string_view number = line.substr(word.size());
            number.copy(value, std::min<std::size_t>(number.size(), kLineMax));
            return std::clamp(int(parseIntToken(value)), 0, kMaxSubpatchLevel);
        }
    }
    return kDefaultSubpatchLevel;
}

int onLoadObjectLayer(SceneParserState& p) {
    Scene& s = *p.scene;
    SceneItem* it = newItem(p, kCreatedObject, 2);
    if (!it) return kFailed;
    // Scenes load a multi-layer object one layer per line, by the layer number
    // after the keyword (version 4 puts the item's ID after it).
    const int layer = parseIntToken(p.tokens[1]);
    char path[kNameMax + 1] = {};
    copyName(path, afterSpaces(p.line, p.version >= kFirstVersionWithIds ? 3 : 2));
    normaliseObjectPath(path);
    if (loadSceneObject(*p.content, it->mesh, path, s.unitScale, ProgressFn{progressRelay, &p},
                        layer >= 1 ? layer : kFirstLayer, subpatchLevelAhead(p)) != kOk) {
        logLine("Error : can not load %s !", path);
        return kFailed;
    }
    s.objects[s.objectCount++] = it->mesh;
    ++p.objectsLoaded;
    reportProgress(p, float(p.objectsLoaded));
    s.triangleTotal += it->mesh->triangleCount;
    return kOk;
}

int onAddNullObject(SceneParserState& p) {
    const int nameToken = p.version >= kFirstVersionWithIds ? 2 : 1;
    SceneItem* it = newItem(p, kCreatedObject, 1);
    if (!it) return kFailed;
    it->mesh->isNull = 1;
    it->mesh->unitScale = p.scene->unitScale;
    copyName(it->mesh->name, p.tokens[nameToken]);
    p.scene->objects[p.scene->objectCount++] = it->mesh;
    return kOk;
}

// A bone of the object loaded last; it becomes the current item, so its motion
// and parent lines are its own. A bone before any object has no owner: its lines
// are skipped.
int onAddBone(SceneParserState& p) {
    Scene& s = *p.scene;
    p.currentItem = nullptr;
    SceneItem* owner = p.currentObject;
    if (!owner) {
        logLine("Warning : %s has a bone before any object, it is skipped !", s.path);
        return kOk;
    }
    if (s.boneCount >= kMaxSceneBones) {
        logLine("Error : %s has more than %d bones !", s.path, kMaxSceneBones);
        return kFailed;
    }
    SceneItem* it = newRecord<SceneItem>();
    if (it) it->bone = newRecord<BoneRecord>();
    if (!it || !it->bone) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    it->kind = kItemBone;
    std::int32_t ownerPosition = 0;
    for (std::int32_t i = 0; i < s.itemCount; ++i)
        if (s.items[i] == owner) ownerPosition = i + 1;
    it->bone->owner = ownerPosition;
    if (owner->boneCount == 0) owner->firstBone = s.boneCount;
    // An ID the line does not give (version 3) is the one LightWave writes.
    const std::uint32_t objectNumber = std::uint32_t(p.kindCounts[kCreatedObject] - 1);
    std::uint32_t id =
        0x40000000u | (std::uint32_t(owner->boneCount & 0xFFF) << 16) | (objectNumber & 0xFFFFu);
    std::uint32_t written = 0;
    if (p.version >= kFirstVersionWithIds && parseHexId(p.tokens[1], written)) id = written;
    p.boneIds[s.boneCount] = id;
    s.bones[s.boneCount++] = it;
    ++owner->boneCount;
    std::snprintf(it->bone->name, sizeof it->bone->name, "Bone");
    p.currentItem = it;
    return kOk;
}

BoneRecord* bone(SceneParserState& p) {
    return p.currentItem ? p.currentItem->bone : nullptr;
}

int onBoneName(SceneParserState& p) {
    // The name is the rest of the line: bone names may hold spaces.
    if (BoneRecord* b = bone(p)) copyName(b->name, afterSpaces(p.line, 1));
    return kOk;
}
int onBoneActive(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->BoneActive = parseIntToken(p.tokens[1]) != 0;
    return kOk;
}
int onBoneRestPosition(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) readReals(p, b->BoneRestPosition, 3);
    return kOk;
}
int onBoneRestDirection(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) readReals(p, b->BoneRestDirection, 3);
    return kOk;
}
int onBoneRestLength(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->BoneRestLength = parseFloatToken(p.tokens[1]);
    return kOk;
}
// "(envelope)" would make the strength change over time; the rest pose binds
// once, so the block's lines are skipped and the strength stays as it was.
int onBoneStrength(SceneParserState& p) {
    if (BoneRecord* b = bone(p); b && !isEnvelopeValue(p)) b->BoneStrength = parseFloatToken(p.tokens[1]);
    return kOk;
}
int onScaleBoneStrength(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->ScaleBoneStrength = parseIntToken(p.tokens[1]) != 0;
    return kOk;
}
int onBoneWeightMapName(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) copyName(b->BoneWeightMapName, afterSpaces(p.line, 1));
    return kOk;
}
int onBoneWeightMapOnly(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->BoneWeightMapOnly = parseIntToken(p.tokens[1]) != 0;
    return kOk;
}
int onBoneNormalization(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->BoneNormalization = parseIntToken(p.tokens[1]) != 0;
    return kOk;
}
int onBoneLimitedRange(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->BoneLimitedRange = parseIntToken(p.tokens[1]) != 0;
    return kOk;
}
int onBoneMinRange(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->BoneMinRange = parseFloatToken(p.tokens[1]);
    return kOk;
}
int onBoneMaxRange(SceneParserState& p) {
    if (BoneRecord* b = bone(p)) b->BoneMaxRange = parseFloatToken(p.tokens[1]);
    return kOk;
}

// The object keywords of bones come among the object's lines, before or after its
// bones: they belong to the object loaded last.
int onBoneFalloffType(SceneParserState& p) {
    if (p.currentObject) p.currentObject->BoneFalloffType = parseIntToken(p.tokens[1]);
    return kOk;
}
int onFasterBones(SceneParserState& p) {
    if (p.currentObject) p.currentObject->FasterBones = parseIntToken(p.tokens[1]) != 0;
    return kOk;
}
int onUseMorphedPositions(SceneParserState& p) {
    if (p.currentObject) p.currentObject->UseMorphedPositions = parseIntToken(p.tokens[1]) != 0;
    return kOk;
}
int onUseBonesFrom(SceneParserState& p) {
    SceneItem* it = p.currentObject;
    if (!it) return kOk;
    if (p.version >= kFirstVersionWithIds) {
        std::int32_t objectIndex = 0;
        for (SceneItem* o = p.scene->firstObject; o && o != it; o = o->next)
            ++objectIndex;
        if (objectIndex < kMaxSceneObjects) parseHexId(p.tokens[1], p.useBonesFromIds[objectIndex]);
        return kOk;
    }
    it->UseBonesFrom = parseIntToken(p.tokens[1]);
    return kOk;
}

int onAddLight(SceneParserState& p) { return newItem(p, kCreatedLight, 1) ? kOk : kFailed; }
int onAddCamera(SceneParserState& p) { return newItem(p, kCreatedCamera, 1) ? kOk : kFailed; }

int onLightName(SceneParserState& p) {
    if (LightRecord* l = light(p)) copyName(l->name, p.tokens[1]);
    return kOk;
}
int onCameraName(SceneParserState& p) {
    if (CameraRecord* c = camera(p)) copyName(c->name, p.tokens[1]);
    return kOk;
}

int setKind(SceneParserState& p, ItemKind kind) {
    if (SceneItem* it = item(p)) it->kind = kind;
    return kOk;
}
int onObjectMotion(SceneParserState& p) { return setKind(p, kItemObject); }
int onLightMotion(SceneParserState& p) { return setKind(p, kItemLight); }
int onCameraMotion(SceneParserState& p) { return setKind(p, kItemCamera); }

int onLightIntensity(SceneParserState& p) {
    LightRecord* l = light(p);
    if (!l) return kOk;
    if (isEnvelopeValue(p)) return newEnvelope(p, &l->intensityEnvelope);
    l->intensity = parseFloatToken(p.tokens[1]);
    return kOk;
}

int onLightConeAngle(SceneParserState& p) {
    LightRecord* l = light(p);
    if (!l) return kOk;
    if (isEnvelopeValue(p)) return newEnvelope(p, &l->coneAngleEnvelope);
    l->coneAngle = parseFloatToken(p.tokens[1]);
    return kOk;
}

int onLightEdgeAngle(SceneParserState& p) {
    LightRecord* l = light(p);
    if (!l) return kOk;
    if (isEnvelopeValue(p)) return newEnvelope(p, &l->edgeAngleEnvelope);
    l->edgeAngle = parseFloatToken(p.tokens[1]);
    return kOk;
}

int onMotionBlur(SceneParserState& p) {
    if (p.tokens[1][0] == '1') p.scene->renderFlags |= 1;
    return kOk;
}
int onAntialiasing(SceneParserState& p) {
    if (p.tokens[1][0] == '1') p.scene->renderFlags |= 2;
    return kOk;
}

int onFrameSize(SceneParserState& p) {
    p.scene->frameWidth = parseIntToken(p.tokens[1]);
    p.scene->frameHeight = parseIntToken(p.tokens[2]);
    return kOk;
}

int onLightType(SceneParserState& p) {
    LightRecord* l = light(p);
    if (!l) return kOk;
    switch (p.tokens[1][0]) {
    case '0': l->lightType = 3; break;  // distant
    case '1': l->lightType = 1; break;  // point
    case '2': l->lightType = 2; break;  // spot
    default: break;
    }
    return kOk;
}

int onPivotPosition(SceneParserState& p) {
    SceneItem* it = item(p);
    if (!it) return kOk;
    readReals(p, it->pivot, 3);
    for (float& v : it->pivot) v *= p.scene->unitScale;
    return kOk;
}

int onBackdropColor(SceneParserState& p) { readReals(p, p.scene->BackdropColor, 3); return kOk; }
int onAmbientColor(SceneParserState& p) { readReals(p, p.scene->AmbientColor, 3); return kOk; }
// "(envelope)" reads as 0 here and its block's lines are skipped as unknown lines.
int onAmbientIntensity(SceneParserState& p) { p.scene->AmbientIntensity = parseFloatToken(p.tokens[1]); return kOk; }

int onLightColor(SceneParserState& p) {
    if (LightRecord* l = light(p)) readReals(p, l->color, 3);
    return kOk;
}

int onNumChannels(SceneParserState& p) {
    SceneItem* it = item(p);
    if (!it) return kOk;
    // Only positions 0..9 can ever be filled, so no more are made.
    const std::int32_t n = std::clamp(parseIntToken(p.tokens[1]), 0, kMaxChannels);
    Envelope* channels = n > 0 ? newRecords<Envelope>(n) : nullptr;
    if (n > 0 && !channels) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    it->channelCount = n;
    it->channels = channels;
    return kOk;
}

int onMorphAmount(SceneParserState& p) {
    SceneItem* it = item(p);
    if (!it) return kOk;
    if (isEnvelopeValue(p)) return newEnvelope(p, &it->morphAmountEnvelope);
    it->morphAmount = parseFloatToken(p.tokens[1]);
    return kOk;
}

int onObjectDissolve(SceneParserState& p) {
    SceneItem* it = item(p);
    if (!it) return kOk;
    it->hasDissolve = 1;
    if (isEnvelopeValue(p)) return newEnvelope(p, &it->dissolveEnvelope);
    it->dissolve = parseFloatToken(p.tokens[1]);
    return kOk;
}

// { Group / (skipped) / "name"
int onMorphGroup(SceneParserState& p) {
    readLine(p);
    readTokens(p);
    const std::string_view t = p.tokens[0];
    copyName(p.morphGroup, t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string_view{});
    return kOk;
}

// { MorfForm / "name" / (skipped) / envelope block
int onMorfForm(SceneParserState& p) {
    SceneItem* it = item(p);
    if (!it) return kOk;
    if (it->morfFormCount >= kMaxMorfForms) {
        logLine("Error : an item of %s has more than %d morph forms !", p.scene->path, kMaxMorfForms);
        return kFailed;
    }
    MorfFormSlot& slot = it->morfForms[it->morfFormCount];
    slot.envelope = newRecord<Envelope>();
    if (!slot.envelope) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    readTokens(p);
    // The name is quoted; the split at spaces keeps only a name of up to two words,
    // and drops the closing quote (or, for three words, the second word's last letter).
    const std::string_view t0 = p.tokens[0];
    std::string name(t0.empty() ? std::string_view{} : t0.substr(1));
    if (t0.empty() || t0.back() != '"') name.append(" ").append(p.tokens[1]);
    if (!name.empty()) name.pop_back();
    copyName(slot.name, std::string(p.morphGroup) + "." + name);
    readLine(p);
    const int rc = readEnvelope(p, slot.envelope);
    if (rc != kOk) return rc;
    ++it->morfFormCount;
    return kOk;
}

int onZoomFactor(SceneParserState& p) {
    if (isEnvelopeValue(p)) return newEnvelope(p, &p.scene->zoomEnvelope);
    p.scene->ZoomFactor = parseFloatToken(p.tokens[1]);
    return kOk;
}

int onMorphTarget(SceneParserState& p) {
    if (SceneItem* it = item(p)) it->morphTarget = parseIntToken(p.tokens[1]);
    return kOk;
}

// Version 3: the position in items from the ID's last two characters, of which the
// seventh counts only as a decimal digit (so 1000000b is 11, 1000000B and 100000a0 are 0).
std::int32_t decodeParentPosition(const char* id) {
    const std::size_t len = std::strlen(id);
    const char c7 = len > 6 ? id[6] : '\0';
    const char c8 = len > 7 ? id[7] : '\0';
    std::int32_t position = c7 >= '1' && c7 <= '9' ? 16 * (c7 - '0') : 0;
    if (c8 >= '0' && c8 <= '9') position += c8 - '0';
    else if (c8 >= 'a' && c8 <= 'f') position += c8 - 'a' + 10;
    return position;
}

int onParentItem(SceneParserState& p) {
    SceneItem* it = item(p);
    if (!it) return kOk;
    if (it->bone) {
        // Resolved once every bone exists; by ID in every version.
        const std::int32_t index = p.scene->boneCount - 1;
        p.boneHasParent[index] = parseHexId(p.tokens[1], p.boneParentIds[index]);
        return kOk;
    }
    if (p.version >= kFirstVersionWithIds) {
        // Resolved by ID once every item exists.
        const std::int32_t index = p.scene->itemCount - 1;
        p.hasParentId[index] = parseHexId(p.tokens[1], p.parentIds[index]);
        return kOk;
    }
    it->parent = decodeParentPosition(p.tokens[1]) + 1;
    return kOk;
}

int onChannel(SceneParserState& p) {
    SceneItem* it = item(p);
    const std::int32_t n = parseIntToken(p.tokens[1]);
    if (!it || n < 0 || n >= kMaxChannels || n >= it->channelCount) return kOk;  // its block is skipped line by line
    return readEnvelope(p, &it->channels[n]);
}

struct KeywordRow {
    const char* keyword;
    int token;  // the token compared with the keyword
    int (*action)(SceneParserState&);
};

// The first matching row acts, so the order is the policy (it matters only for
// lines that could match two rows, such as "x Group" and "Group x").
constexpr KeywordRow kKeywordTable[] = {
    {"PreviewFirstFrame", 0, onPreviewFirstFrame},
    {"PreviewLastFrame", 0, onPreviewLastFrame},
    {"PreviewFrameStep", 0, onPreviewFrameStep},
    {"FramesPerSecond", 0, onFramesPerSecond},
    {"LoadObjectLayer", 0, onLoadObjectLayer},
    {"AddNullObject", 0, onAddNullObject},
    {"AddLight", 0, onAddLight},
    {"AddCamera", 0, onAddCamera},
    {"LightName", 0, onLightName},
    {"CameraName", 0, onCameraName},
    {"ObjectMotion", 0, onObjectMotion},
    {"LightMotion", 0, onLightMotion},
    {"CameraMotion", 0, onCameraMotion},
    {"LightIntensity", 0, onLightIntensity},
    {"MotionBlur", 0, onMotionBlur},
    {"Antialiasing", 0, onAntialiasing},
    {"FrameSize", 0, onFrameSize},
    {"LightType", 0, onLightType},
    {"PivotPosition", 0, onPivotPosition},
    {"BackdropColor", 0, onBackdropColor},
    {"AmbientColor", 0, onAmbientColor},
    {"AmbientIntensity", 0, onAmbientIntensity},
    {"LightColor", 0, onLightColor},
    {"LightConeAngle", 0, onLightConeAngle},
    {"LightEdgeAngle", 0, onLightEdgeAngle},
    {"NumChannels", 0, onNumChannels},
    {"MorphAmount", 0, onMorphAmount},
    {"ObjectDissolve", 0, onObjectDissolve},
    {"Group", 1, onMorphGroup},
    {"MorfForm", 1, onMorfForm},
    {"ZoomFactor", 0, onZoomFactor},
    {"MorphTarget", 0, onMorphTarget},
    {"ParentItem", 0, onParentItem},
    {"Channel", 0, onChannel},
    {"AddBone", 0, onAddBone},
    {"BoneName", 0, onBoneName},
    {"BoneActive", 0, onBoneActive},
    {"BoneRestPosition", 0, onBoneRestPosition},
    {"BoneRestDirection", 0, onBoneRestDirection},
    {"BoneRestLength", 0, onBoneRestLength},
    {"BoneStrength", 0, onBoneStrength},
    {"ScaleBoneStrength", 0, onScaleBoneStrength},
    {"BoneWeightMapName", 0, onBoneWeightMapName},
    {"BoneWeightMapOnly", 0, onBoneWeightMapOnly},
    {"BoneNormalization", 0, onBoneNormalization},
    {"BoneLimitedRange", 0, onBoneLimitedRange},
    {"BoneMinRange", 0, onBoneMinRange},
    {"BoneMaxRange", 0, onBoneMaxRange},
    {"BoneFalloffType", 0, onBoneFalloffType},
    {"FasterBones", 0, onFasterBones},
    {"UseMorphedPositions", 0, onUseMorphedPositions},
    {"UseBonesFrom", 0, onUseBonesFrom},
};
static_assert(std::size(kKeywordTable) == 52);

// ---- Passes -------------------------------------------------------------------------

// Counts the objects and reads the grid and the render range: the unit scale uses
// the view zoom read before the "GridSize" line, 0 when none came before it.
void prePass(SceneParserState& p) {
    Scene& s = *p.scene;
    float viewZoom = 0.0f;
    p.position = 0;
    while (!atEnd(p)) {
        readTokens(p);
        if (isToken(p, 0, "LoadObjectLayer")) {
            ++p.objectsAnnounced;
        } else if (isToken(p, 0, "ViewZoomFactor")) {
            viewZoom = parseFloatToken(p.tokens[1]);
        } else if (isToken(p, 0, "GridNumber")) {
            s.GridNumber = parseFloatToken(p.tokens[1]);
        } else if (isToken(p, 0, "GridSize")) {
            s.GridSize = parseFloatToken(p.tokens[1]);
            s.unitScale = 10.0f / s.GridSize * viewZoom;
            // A grid of size 0 would scale every object by infinity (or NaN): no scale.
            if (!std::isfinite(s.unitScale)) s.unitScale = 0.0f;
        } else if (isToken(p, 0, "FirstFrame")) {
            s.FirstFrame = float(parseIntToken(p.tokens[1]));
        } else if (isToken(p, 0, "LastFrame")) {
            s.LastFrame = float(parseIntToken(p.tokens[1]));
        } else if (isToken(p, 0, "FrameStep")) {
            s.FrameStep = float(parseIntToken(p.tokens[1]));
        }
    }
    if (p.progress) p.progress(0);
}

int mainPass(SceneParserState& p) {
    p.morphGroup[0] = '\0';
    p.position = 0;
    while (!atEnd(p)) {
        readTokens(p);
        for (const KeywordRow& row : kKeywordTable) {
            if (!isToken(p, row.token, row.keyword)) continue;
            const int rc = row.action(p);
            if (rc != kOk) return rc;
            break;
        }
    }
    return kOk;
}

// Version 4 parents by ID; then every reference beyond what was filled resolves to
// none, and a parent chain that loops back on itself is cut where it was found, so
// that the renderer's walk up the ancestors always ends.
void resolveReferences(SceneParserState& p) {
    Scene& s = *p.scene;
    for (std::int32_t i = 0; i < s.itemCount; ++i) {
        SceneItem* it = s.items[i];
        if (p.version >= kFirstVersionWithIds && p.hasParentId[i]) {
            it->parent = 0;
            for (std::int32_t j = 0; j < s.itemCount; ++j) {
                if (p.itemIds[j] == p.parentIds[i]) {
                    it->parent = j + 1;
                    break;
                }
            }
        }
        if (it->parent < 0 || it->parent > s.itemCount) it->parent = 0;
        if (it->morphTarget < 0 || it->morphTarget > s.objectCount) it->morphTarget = 0;
    }
    for (std::int32_t i = 0; i < s.itemCount; ++i) {
        std::int32_t at = i, steps = 0;
        while (s.items[at]->parent > 0 && steps <= s.itemCount) {
            at = s.items[at]->parent - 1;
            ++steps;
        }
        if (steps > s.itemCount) {
            logLine("Warning : item %d of %s is its own ancestor, its parent is dropped", i + 1, s.path);
            s.items[i]->parent = 0;
        }
    }
}

// Bone parents by ID among the bones of the same object (a bone's ParentItem
// naming its object, or anything else, leaves the object as its parent); a
// parent chain that loops is cut where it was found, as items' are.
void resolveBones(SceneParserState& p) {
    Scene& s = *p.scene;
    for (std::int32_t i = 0; i < s.boneCount; ++i) {
        BoneRecord& b = *s.bones[i]->bone;
        b.parentBone = 0;
        if (!p.boneHasParent[i]) continue;
        for (std::int32_t j = 0; j < s.boneCount; ++j) {
            if (j != i && p.boneIds[j] == p.boneParentIds[i] && s.bones[j]->bone->owner == b.owner) {
                b.parentBone = j + 1;
                break;
            }
        }
    }
    for (std::int32_t i = 0; i < s.boneCount; ++i) {
        std::int32_t at = i, steps = 0;
        while (s.bones[at]->bone->parentBone > 0 && steps <= s.boneCount) {
            at = s.bones[at]->bone->parentBone - 1;
            ++steps;
        }
        if (steps > s.boneCount) {
            logLine("Warning : bone %s of %s is its own ancestor, its parent is dropped",
                    s.bones[i]->bone->name, s.path);
            s.bones[i]->bone->parentBone = 0;
        }
    }
    // Version 4: UseBonesFrom named an item by ID; it becomes that object's position.
    if (p.version >= kFirstVersionWithIds) {
        std::int32_t index = 0;
        for (SceneItem* it = s.firstObject; it && index < kMaxSceneObjects; it = it->next, ++index) {
            if (!p.useBonesFromIds[index]) continue;
            std::int32_t position = 0;
            for (SceneItem* o = s.firstObject; o; o = o->next) {
                ++position;
                std::int32_t item = 0;
                while (item < s.itemCount && s.items[item] != o)
                    ++item;
                if (item < s.itemCount && p.itemIds[item] == p.useBonesFromIds[index]) {
                    it->UseBonesFrom = position;
                    break;
                }
            }
        }
    }
}

int linkMorphTargets(SceneParserState& p) {
    if (!p.scene) return kFailed;
    Scene& s = *p.scene;
    for (SceneItem* it = s.firstObject; it; it = it->next) {
        if (it->morphTarget <= 0 || !s.objects[it->morphTarget - 1]) continue;
        s.objects[it->morphTarget - 1]->isMorphTarget = 1;
        // The renderer blends this item's points from their rest shape each
        // frame: a mesh loaded as static shares the two, and needs them apart.
        if (it->mesh && !it->mesh->isNull && keepRestShape(it->mesh) != kOk) {
            logLine("Error : not enough memory to morph %s !", it->mesh->name);
            return kOutOfMemory;
        }
    }
    return kOk;
}

}  // namespace

// ---- Numbers --------------------------------------------------------------------------

std::int32_t parseIntToken(const char* s) {
    if (!s) return 0;
    while (*s == ' ') ++s;
    const bool negative = *s == '-';
    if (negative) ++s;
    std::uint32_t v = 0;  // unsigned: an over-long number wraps instead of overflowing
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + std::uint32_t(*s - '0');
    return std::int32_t(negative ? 0u - v : v);
}

namespace {

bool isExponent(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// The C library's conversion, always with "." as the decimal point whatever the
// process locale, and without overflowing the float.
float libraryConversion(const char* token) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double d = cLocale ? strtod_l(token, nullptr, cLocale) : std::strtod(token, nullptr);
    if (d > double(FLT_MAX)) return INFINITY;
    if (d < -double(FLT_MAX)) return -INFINITY;
    return float(d);
}

}  // namespace

float parseFloatToken(const char* token) {
    if (!token) return 0.0f;
    const char* s = token;
    while (*s == ' ') ++s;
    const char* start = s;
    const bool negative = *s == '-';
    if (negative) ++s;
    float v = 0.0f;
    for (; *s >= '0' && *s <= '9'; ++s) v = float(double(v) * 10.0 + double(*s - '0'));
    if (isExponent(*s)) return libraryConversion(start);
    if (*s == '.') {
        ++s;
        int n = 0;
        for (; *s >= '0' && *s <= '9'; ++s, ++n) v = float(double(v) * 10.0 + double(*s - '0'));
        if (isExponent(*s)) return libraryConversion(start);
        for (int i = 0; i < n; ++i) v = v * 0.1f;
    }
    return negative ? -v : v;
}

// ---- Scene operations -----------------------------------------------------------------

int loadSceneFromText(Content& content, Scene* scene, std::string_view text, const char* path, ProgressFn progress) {
    return loadSceneFromText(content, scene, text, path, progress, kSceneSubpatchLevel);
}

int loadSceneFromText(Content& content, Scene* scene, std::string_view text, const char* path, ProgressFn progress,
                      int subpatchLevel) {
    if (!scene || !path) return kMissingArgument;
    if (scene->path != path) copyName(scene->path, path);
    // Text from memory: its objects are looked for from where its name says it is.
    std::optional<SceneLookups> lookups;
    if (content.scenePlace.empty()) lookups.emplace(content, path, path);
    SceneParserState p;
    p.content = &content;
    p.text = text;
    p.subpatchLevel = subpatchLevel < 0 ? kSceneSubpatchLevel : std::min(subpatchLevel, kMaxSubpatchLevel);
    p.scene = scene;
    p.progress = progress;

    scene->itemCount = 0;
    scene->objectCount = 0;
    scene->triangleTotal = 0;
    scene->hasPrecache = 0;
    scene->ZoomFactor = kDefaultZoom;

    // "LWSC" and the format version on the second line.
    readTokens(p);
    if (!isToken(p, 0, "LWSC")) {
        logLine("Error : %s is not a LightWave scene !", scene->path);
        return kFailed;
    }
    readTokens(p);
    p.version = parseIntToken(p.tokens[0]);
    if (p.version < 3) {
        logLine("Error : %s is a scene of format %d, older than LightWave 6 !", scene->path, p.version);
        return kFailed;
    }

    // A progress callback is not needed for a correct load: the pre-pass always runs.
    prePass(p);
    if (mainPass(p) != kOk) {
        logLine("Error : there is a parsing problem with %s !", scene->path);
        return kFailed;
    }
    resolveReferences(p);
    resolveBones(p);
    if (linkMorphTargets(p) != kOk || bindSceneBones(*scene) != kOk) {
        logLine("Error : there is an initialization problem with %s !", scene->path);
        return kFailed;
    }
    return kOk;
}

int loadScene(Content& content, Scene* scene, const char* path, ProgressFn progress) {
    return loadScene(content, scene, path, progress, kSceneSubpatchLevel);
}

int loadScene(Content& content, Scene* scene, const char* path, ProgressFn progress, int subpatchLevel) {
    if (!scene || !path) return kMissingArgument;
    copyName(scene->path, path);
    scene->loadTime = tickMs();
    FileImage file;
    char name[kPathMax + 1] = {};
    copyName(name, path);
    std::string place;
    if (loadFileImage(content, &file, name, &place) != kOk) {
        logLine("Error : %s can not be opened !", scene->path);
        return kSceneCannotOpen;
    }
    // Its objects are looked for from where it was found.
    SceneLookups lookups(content, place, scene->path);
    const std::string_view text(reinterpret_cast<const char*>(file.data), file.data ? std::size_t(file.size) : 0);
    const int rc = loadSceneFromText(content, scene, text, scene->path, progress, subpatchLevel);
    releaseFileImage(&file);
    if (rc != kOk) return rc;
    scene->loadTime = tickMs() - scene->loadTime;
    return kOk;
}

int attachPrecache(Content& content, Scene* scene, const char* path) {
    if (!scene || !path) return kMissingArgument;
    if (!path[0]) return kOk;
    char name[kPathMax + 1] = {};
    copyName(name, path);
    if (scene->hasPrecache) releaseFileImage(&scene->precacheFile);
    if (loadFileImage(content, &scene->precacheFile, name) == kOk) {
        scene->hasPrecache = 1;
        logLine("Precaching file found");
    } else {
        scene->hasPrecache = 0;
    }
    return kOk;
}

int releaseSceneObjects(Scene* scene) {
    if (!scene) return kMissingArgument;
    for (SceneItem* it = scene->firstObject; it; it = it->next) {
        if (it->mesh) releaseMesh(it->mesh);
    }
    releaseSceneBones(scene);
    if (scene->hasPrecache == 1) releaseFileImage(&scene->precacheFile);
    return kOk;
}

}  // namespace mirvak
