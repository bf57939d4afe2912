// The content a playback reads, and how its files are found.
//
// Scenes and objects come from other machines. They name their files by paths
// of someone else's disk: drive letters with and without a separator
// ("C:\LW\Objects\box.lwo", LightWave's "Z:Dev/box.lwo"), Mac volumes
// ("Macintosh HD:Users/..."), UNC servers, absolute paths without their leading
// slash ("Users/name/..."), in the wrong case, or a picture by a format that was
// converted since. A Content is everything a load needs to find them anyway:
// the content directory, the open archive, the lookup rules and the index of
// the content tree, what was found where, the warnings already given, the
// caches the loaders above keep (decoded pictures, parsed objects) and counters
// of what was read.
//
// One Content per playback (the player's), per tool run and per test; every
// scene, object and picture load takes it. Nothing here is process-wide, so two
// contents (two scenes) load side by side, and no lookup depends on what loaded
// before except through the caches, which give the same answer again.
//
// The lookup of an object or a picture, first hit wins:
//   a. the name as given, mapped to this host (backslashes, drive, case): from
//      the current directory, then under the content directory, or without one
//      under the scene's folder and each folder above it;
//   b. the name without its foreign root (drive, volume, UNC server, leading
//      separators), and then each shorter tail of it (a/b/file, b/file, file),
//      under the content root, beside the scene and beside the object that asked;
//   c. the file name alone, in any case, anywhere in the content tree: the
//      content directory, else the scene folder's parent. The tree is indexed
//      once, on first need, to at most rules.indexEntries entries and
//      rules.indexLevels levels; past them the index stops, with one warning;
//   d. pictures only: the same stem with another picture extension, through
//      a to c, with a warning naming the stand-in.
// With an archive loaded the same steps run over the archive's names, and the
// disk is not read. A file found by b to d logs "X found at Y"; the places a
// missing file was looked for go to the log as plain lines.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/archive.h"
#include "storage/file_image.h"

namespace mirvak {

enum class FileKind : std::int32_t {
    kScene,     // the name as given (a) only
    kObject,    // a to c
    kPicture,   // a to d
    kOther,     // music and precache files: a only
};

// How a file was found, or that it was not.
enum class FoundBy : std::int32_t {
    kMissing = 0,
    kName,      // a
    kTail,      // b
    kIndex,     // c
    kStandIn,   // d
};

struct FoundFile {
    FoundBy by = FoundBy::kMissing;
    std::string place;  // the file on disk (as it exists there), or its entry name in the archive; "" when missing
};

// The bounds and choices of the lookup. Tests shrink the index bounds.
struct ContentRules {
    std::int32_t indexEntries = 50000;  // directory entries read into one index, at most
    std::int32_t indexLevels = 8;       // folder levels below the root searched, at most
    std::int32_t tails = 16;            // shortest tails of a name tried in step b, at most
};

// Counters for tests and tools: what the loads of this content read.
struct ContentCounters {
    std::int32_t fileReads = 0;       // whole files read, from disk or from the archive
    std::int32_t lookups = 0;         // distinct lookups of objects and pictures (cached ones not counted)
    std::int32_t indexBuilds = 0;     // content-tree indexes built
    std::int32_t indexEntries = 0;    // entries they read, in all
    std::int32_t objectParses = 0;    // objects read and parsed (objects/)
    std::int32_t pictureDecodes = 0;  // pictures decoded (images/)
    std::map<std::string, std::int32_t> readsByPlace;  // whole-file reads per place
};

// One object or picture looked for, as `mirvak info` reports it.
struct ContentRecord {
    FileKind kind = FileKind::kObject;
    std::string name;       // as the scene or object names it
    std::string wantedBy;   // the scene or object that named it
    FoundFile found;
};

// The name index of one content tree (or of the archive's names).
struct ContentIndex {
    std::string root;       // the host folder indexed; "" for the archive
    std::unordered_map<std::string, std::vector<std::string>> byName;  // lower-case file name → places
    std::int32_t entries = 0;
    bool bounded = false;   // an entry or level bound stopped it
};

// What a loader above the storage layer keeps in a content for a whole playback
// (images/: the codecs and decoded pictures; objects/: the parsed objects). The
// content owns it; release gives back the tracked blocks it holds.
struct ContentCache {
    virtual ~ContentCache() = default;
    virtual void release() = 0;
};

struct Content {
    std::string contentDirectory;  // the LightWave content directory (--lwpath, LWPath); "" = none
    ArchiveState archive;          // the open archive; while it holds an image, the disk is not read
    ContentRules rules;
    // The scene being loaded: the place it was found (host path or archive
    // entry), and its name as given (for messages), set by SceneLookups for the
    // length of its load; "" between loads.
    std::string scenePlace;
    std::string sceneName;
    // Caches above the storage layer, made on first use (imageRegistry, objectCache).
    std::unique_ptr<ContentCache> pictures;
    std::unique_ptr<ContentCache> objects;
    ContentCounters counters;
    std::vector<ContentRecord> records;  // every object and picture looked for, in order

    // The lookup's own state.
    std::map<std::string, FoundFile> lookups;          // cached results, keyed by kind, places and name
    std::vector<ContentIndex> indexes;                 // one per root, built on first need
    std::unordered_map<std::string, std::string> archiveNames;  // normalised entry name → entry name
    bool archiveNamesRead = false;
    std::set<std::string> warned;                      // missing files already reported in this scene
};

// While a scene loads: its place is where lookups begin, and the warnings about
// missing files start afresh (one per file and scene).
class SceneLookups {
public:
    SceneLookups(Content& content, std::string scenePlace, std::string sceneName);
    ~SceneLookups();
    SceneLookups(const SceneLookups&) = delete;
    SceneLookups& operator=(const SceneLookups&) = delete;

private:
    Content& content_;
    std::string savedPlace_, savedName_;
};

// Looks for a file that a scene or an object names (see the top of this file).
// wantedBy is the place of the object that names it (its folder is tried in
// step b), or "" for the scene being loaded. Results are cached; a miss logs the
// places tried as plain lines, a find by b to d one plain "found at" line (a
// stand-in's warning is the caller's, who knows who wanted it).
FoundFile findContentFile(Content& content, FileKind kind, std::string_view name, std::string_view wantedBy);
// Reads a found file whole into image (image->path = name). 0; -3 not on disk;
// -6 not in the archive; -5 no memory. Logs only damage and memory.
[[nodiscard]] int readFoundFile(Content& content, const FoundFile& found, std::string_view name, FileImage* image);
// Notes a lookup for `mirvak info`.
void recordContentFile(Content& content, FileKind kind, std::string_view name, std::string_view wantedBy,
                       const FoundFile& found);
// true the first time a missing file of this name is reported in the current
// scene: the caller then logs its one warning.
bool firstReportOfMissing(Content& content, FileKind kind, std::string_view name);

// The file layer's read of a scene, music or precache file: the name as given
// (after the drive repairs, which rewrite path in place), from the archive when
// one is open, else from disk, and then under the content directory (or the
// scene's folders). 0; -2 missing argument; -3 not found on disk ("Error while
// opening %s !"); -5 no memory; -6 not in the archive ("Error while getting %s
// from archive file !"). Nothing is logged for names holding "prk" or "PRK".
// place, when given, receives where the file was found.
[[nodiscard]] int loadFileImage(Content& content, FileImage* image, char* path, std::string* place = nullptr);

// Gives back everything the content holds in tracked memory: the caches above
// (objects first, then pictures) and the archive, and forgets what was found
// where; the counters and records stay. Meshes of scenes loaded from it must
// be released first.
void releaseContent(Content& content);

// The picture extensions a stand-in may have, in the order they are tried.
extern const char* const kPictureExtensions[];
extern const int kPictureExtensionCount;

// The folder part of a place ("" when it has none), with '/' separators, no trailing one.
std::string folderOf(std::string_view place);
// The tails of a name that step b tries, longest first: the name with its
// foreign root and leading separators dropped, then without its first folder,
// and so on down to the file name; at most maxTails of the shortest.
std::vector<std::string> nameTails(std::string_view name, int maxTails);

}  // namespace mirvak
