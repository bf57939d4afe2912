// mirvak info: what a file holds, as the player would read it. One handler per
// file extension; each prints text, or JSON with --json.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "app/info_object.h"
#include "app/info_scene.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "storage/file_image.h"

namespace mirvak::app {

namespace {

// The options of one info run, filled in by the command line parser and copied into runInfo. Every
// field but file keeps its default when its option is not given.
struct InfoOptions {
    std::string file;
    bool json = false;
    int layer = 0;              // objects: 0 = the first layer
    std::optional<double> at;   // scenes: also show every item's pose at this time, seconds
    // printObjectInfo turns any negative value into kDefaultSubpatchLevel; the scene printer
    // receives the value as given.
    int subpatchLevel = -1;     // subpatch objects' level; -1 = the default (objects) or the scene's own
};

// Names the TGA header's image type for the report. Types other than the six listed read as
// "unknown", and the number itself is still printed beside the name.
const char* tgaTypeName(int type) {
    switch (type) {
    case 1: return "colour-mapped";
    case 2: return "true colour";
    case 3: return "grey";
    case 9: return "colour-mapped, run-length";
    case 10: return "true colour, run-length";
    case 11: return "grey, run-length";
    default: return "unknown";
    }
}

// Names a JPEG by its colour component count, the same number the report gives as its type.
const char* jpegTypeName(int components) {
    switch (components) {
    case 1: return "grey";
    case 3: return "colour";
    case 4: return "CMYK";
    default: return "unknown";
    }
}

// With json, prints the whole object indented by two; otherwise prints labelled lines padded to
// eight columns. file, format and decoded are read unconditionally, so every handler sets them
// before calling. The other lines appear only when their key is present, so a failed header prints
// just file, format, decoded and error. bitsPerSample and interlaced appear only in the JSON form.
void print(const nlohmann::json& j, bool json) {
    if (json) {
        std::printf("%s\n", j.dump(2).c_str());
        return;
    }
    std::printf("%-8s %s\n", "file", j["file"].get<std::string>().c_str());
    std::printf("%-8s %s\n", "format", j["format"].get<std::string>().c_str());
    if (j.contains("width"))
        std::printf("%-8s %d x %d\n", "size", j["width"].get<int>(), j["height"].get<int>());
    if (j.contains("depth")) std::printf("%-8s %d bits\n", "depth", j["depth"].get<int>());
    if (j.contains("typeName"))
        std::printf("%-8s %d (%s)\n", "type", j["type"].get<int>(), j["typeName"].get<std::string>().c_str());
    if (j.contains("origin")) std::printf("%-8s %s\n", "origin", j["origin"].get<std::string>().c_str());
    std::printf("%-8s %s\n", "decoded", j["decoded"].get<bool>() ? "yes" : "no");
    if (j.contains("error")) std::printf("%-8s %s\n", "error", j["error"].get<std::string>().c_str());
}

// The header as stored, then a full decode: a file whose header reads but whose
// pixels the reader refuses is reported with the reason.
int showTga(const FileImage& file, const InfoOptions& o) {
    // format is set before the header is read, so a header that fails still reports which format
    // was tried.
    nlohmann::json j{{"file", o.file}, {"format", "TGA"}};
    TgaHeader h;
    if (readTgaHeader(file.bytes(), &h) != kOk) {
        j["decoded"] = false;
        j["error"] = "shorter than a TGA header";
        print(j, o.json);
        return kExitFailed;
    }
    j["width"] = h.width;
    j["height"] = h.height;
    j["depth"] = h.depth;
    j["type"] = h.imageType;
    j["typeName"] = tgaTypeName(h.imageType);
    j["origin"] = h.topFirst ? "top-left" : "bottom-left";
    // The header fields are already in j, so a refused decode still reports size, depth and type
    // beside its reason. image.name gets the file's name, cut by snprintf to fit the buffer.
    Image image;
    std::snprintf(image.name, sizeof image.name, "%s", o.file.c_str());
    const int rc = decodeTga(file.bytes(), &image);
    j["decoded"] = rc == kOk;
    // Two decoder statuses get their own reason; every other failing status shares the last
    // explanation.
    if (rc == kUnsupportedDepth) j["error"] = "unsupported pixel depth";
    else if (rc == kOutOfMemory) j["error"] = "too large";
    else if (rc != kOk) j["error"] = "grey-scale, empty, truncated or with runs past the last pixel";
    print(j, o.json);
    return rc == kOk ? kExitOk : kExitFailed;
}

int showJpeg(const FileImage& file, const InfoOptions& o) {
    nlohmann::json j{{"file", o.file}, {"format", "JPEG"}};
    JpegHeader h;
    if (readJpegHeader(file.bytes(), &h) != kOk) {
        j["decoded"] = false;
        j["error"] = "not a readable JPEG";
        print(j, o.json);
        return kExitFailed;
    }
    j["width"] = h.width;
    j["height"] = h.height;
    // Each component counts as eight bits here, so three components give a depth of 24.
    j["depth"] = h.components * 8;
    j["type"] = h.components;
    j["typeName"] = jpegTypeName(h.components);
    Image image;
    std::snprintf(image.name, sizeof image.name, "%s", o.file.c_str());
    const int rc = decodeJpeg(file.bytes(), &image);
    j["decoded"] = rc == kOk;
    if (rc != kOk) j["error"] = rc == kOutOfMemory ? "too large" : "libjpeg refused the data (see the log lines)";
    print(j, o.json);
    return rc == kOk ? kExitOk : kExitFailed;
}

const char* pngTypeName(int colourType) {
    switch (colourType) {
    case 0: return "grey";
    case 2: return "true colour";
    case 3: return "palette";
    case 4: return "grey with alpha";
    case 6: return "true colour with alpha";
    default: return "unknown";
    }
}

int showPng(const FileImage& file, const InfoOptions& o) {
    nlohmann::json j{{"file", o.file}, {"format", "PNG"}};
    PngHeader h;
    if (readPngHeader(file.bytes(), &h) != kOk) {
        j["decoded"] = false;
        j["error"] = "not a readable PNG";
        print(j, o.json);
        return kExitFailed;
    }
    // Depth is bits per sample times samples per pixel. Colour type 6 at bit depth 8 gives 32, and
    // palette type 3 at depth 8 gives 8. Types 1 and 5 map to 0, as does any type outside 0 to 6.
    static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};  // per pixel, by colour type
    j["width"] = h.width;
    j["height"] = h.height;
    j["depth"] = h.bitDepth * (h.colourType >= 0 && h.colourType < 7 ? kSamples[h.colourType] : 0);
    j["type"] = h.colourType;
    j["typeName"] = pngTypeName(h.colourType);
    j["bitsPerSample"] = h.bitDepth;
    j["interlaced"] = h.interlaced != 0;
    Image image;
    std::snprintf(image.name, sizeof image.name, "%s", o.file.c_str());
    const int rc = decodePng(file.bytes(), &image);
    j["decoded"] = rc == kOk;
    if (rc != kOk) j["error"] = rc == kOutOfMemory ? "too large" : "libpng refused the data (see the log lines)";
    print(j, o.json);
    return rc == kOk ? kExitOk : kExitFailed;
}

// IFF, BMP and TIFF: the header as the decoder reads it, then a full decode
// through SDL2_image.
int showSdlImage(const FileImage& file, const InfoOptions& o) {
    // These formats have no fixed format name: the header reader supplies it in h.format, and when
    // that read fails the report says "unknown".
    SdlImageHeader h;
    if (readSdlImageHeader(file.bytes(), &h) != kOk) {
        nlohmann::json j{{"file", o.file}, {"format", "unknown"}, {"decoded", false},
                         {"error", "not an IFF, BMP or TIFF picture the decoder takes"}};
        print(j, o.json);
        return kExitFailed;
    }
    nlohmann::json j{{"file", o.file}, {"format", h.format}, {"width", h.width}, {"height", h.height},
                     {"depth", h.depth}};
    Image image;
    std::snprintf(image.name, sizeof image.name, "%s", o.file.c_str());
    const int rc = decodeSdlImage(file.bytes(), &image);
    j["decoded"] = rc == kOk;
    if (rc != kOk) j["error"] = rc == kOutOfMemory ? "too large" : "SDL2_image refused the data (see the log lines)";
    print(j, o.json);
    return rc == kOk ? kExitOk : kExitFailed;
}

// Add a format here: its extension (lower case, with the dot) and its handler.
struct InfoHandler {
    const char* extension;
    int (*show)(const FileImage& file, const InfoOptions& o);
};
// runInfo searches this table only after kLoaderHandlers. Several extensions share one handler, as
// .jpg and .jpeg do.
constexpr InfoHandler kHandlers[] = {
    {".tga", showTga},
    {".jpg", showJpeg},
    {".jpeg", showJpeg},
    {".png", showPng},
    {".iff", showSdlImage},
    {".lbm", showSdlImage},
    {".ilbm", showSdlImage},
    {".bmp", showSdlImage},
    {".tif", showSdlImage},
    {".tiff", showSdlImage},
};

// Returns the text from the last dot on, lower-cased, or empty when the last path component has no
// dot. "a/B.TGA" gives ".tga", while "dir.v2/file" gives "" because the dot comes before the last
// slash. Both slash kinds count as separators.
std::string lowerExtension(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

// Objects and scenes are not read into a FileImage here: the printers get the content directory
// from the LWPath setting and load the named file themselves.
int showObject(const InfoOptions& o) {
    Content content;
    content.contentDirectory = readSetting(SettingKey::LWPath);
    return printObjectInfo(content, o.file, o.json, o.layer, stdout, o.subpatchLevel);
}
int showScene(const InfoOptions& o) {
    Content content;
    content.contentDirectory = readSetting(SettingKey::LWPath);
    // The seconds are narrowed from double to float for the scene printer; without --at, nullopt
    // is passed.
    return printSceneInfo(content, o.file, o.json, o.at ? std::optional<float>(*o.at) : std::nullopt, stdout,
                          o.subpatchLevel);
}

// Formats whose summary loads the file itself (objects load their images, scenes their objects).
struct LoaderHandler {
    const char* extension;
    int (*show)(const InfoOptions& o);
};
constexpr LoaderHandler kLoaderHandlers[] = {
    {".lwo", showObject},
    {".lws", showScene},
};

// Takes the options by value, so the installed-files fallback can rewrite the name without
// touching the parser's copy.
int runInfo(InfoOptions o) {
    o.file = withInstalledFallback(o.file);
    const std::string extension = lowerExtension(o.file);
    // Loader formats return here, before the path length check and the file load below.
    for (const LoaderHandler& h : kLoaderHandlers)
        if (extension == h.extension) return h.show(o);
    const InfoHandler* handler = nullptr;
    // The loop keeps the last match; since each extension appears only once, at most one entry
    // matches.
    for (const InfoHandler& h : kHandlers)
        if (extension == h.extension) handler = &h;
    if (!handler) {
        std::fprintf(stderr, "mirvak info: cannot tell what '%s' is (known: .lws, .lwo, .tga, .jpg, .jpeg, .png, "
                     ".iff, .lbm, .ilbm, .bmp, .tif, .tiff)\n", o.file.c_str());
        return kExitUsage;
    }
    // Checked before the copy below: the name goes into a buffer of kPathMax + 1 characters, and a
    // longer one would be cut off silently by snprintf.
    if (o.file.size() > std::size_t(kPathMax)) {
        std::fprintf(stderr, "mirvak info: path longer than %d characters\n", kPathMax);
        return kExitUsage;
    }
    // Relative names are looked for in the stored content directory, as a playback would.
    Content content;
    content.contentDirectory = readSetting(SettingKey::LWPath);
    FileImage file;
    char path[kPathMax + 1];
    std::snprintf(path, sizeof path, "%s", o.file.c_str());
    // An unreadable file is a failed job (exit 1), not a usage error.
    if (loadFileImage(content, &file, path) != kOk) {
        std::fprintf(stderr, "mirvak info: cannot read '%s'\n", o.file.c_str());
        return kExitFailed;
    }
    // The handler's exit code is passed through unchanged; trackedFreeAll runs after the report is
    // printed.
    const int rc = handler->show(file, o);
    trackedFreeAll();
    return rc;
}

}  // namespace

void addInfoCommand(CLI::App& app, int& result) {
    // Held by a shared pointer so the options outlive this function. The parser writes into them
    // while parsing, and the callback, which keeps its own copy of the pointer, reads them
    // afterwards.
    auto opts = std::make_shared<InfoOptions>();
    CLI::App* cmd = app.add_subcommand("info", "Show what a file holds: scenes (.lws), objects (.lwo), pictures "
                                          "(.tga, .jpg, .png, .iff, .lbm, .bmp, .tif)");
    cmd->add_option("file", opts->file, "The file to inspect")->required();
    cmd->add_flag("--json", opts->json, "Print JSON instead of text");
    // 0 and 1 both select the first layer, because printObjectInfo maps anything not above 0 to
    // kFirstLayer.
    cmd->add_option("--layer", opts->layer, "Objects: the layer to load (LAYR number + 1; default the first)")
        ->check(CLI::Range(0, 65536));
    cmd->add_option("--at", opts->at, "Scenes: add every item's evaluated channels at this time (seconds)");
    cmd->add_option("--subpatch-level", opts->subpatchLevel,
                    "Refine subpatch objects to this level (0 = the cage; default the scene's, or 3 for objects)")
        ->check(CLI::Range(0, kMaxSubpatchLevel));
    // result is captured by reference, so the caller's int must still exist when the parsed
    // subcommand runs this callback.
    cmd->callback([opts, &result] { result = runInfo(*opts); });
}

}  // namespace mirvak::app
