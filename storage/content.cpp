// Finding the files a scene or an object names: the lookup a to d of content.h,
// on disk or in the archive, its index of the content tree, and the reads.
#include "storage/content.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "storage/host_path.h"

namespace mirvak {

const char* const kPictureExtensions[] = {"png", "jpg", "tga", "bmp", "tif", "tiff", "iff", "lbm", "ilbm"};
const int kPictureExtensionCount = int(std::size(kPictureExtensions));

namespace {

constexpr std::size_t kPlaceMax = kPathMax;  // places longer than a path field are never found
constexpr int kTriedLinesMax = 12;           // places listed in the log for one missing file

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

// Precache files are optional: a missing one is never reported.
bool isSilentName(std::string_view path) {
    return path.find("prk") != std::string_view::npos || path.find("PRK") != std::string_view::npos;
}

std::string_view fileNameOf(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// dir and rest joined by one '/'; rest alone when dir is empty.
std::string joinPlace(std::string_view dir, std::string_view rest) {
    while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    if (dir.empty()) return std::string(rest);
    std::string out(dir);
    if (!isSeparator(out.back())) out += '/';
    out += rest;
    return out;
}

// A Windows-form path as a host path: slashes, a drive as the root.
std::string hostForm(std::string_view path) {
    const HostPath hp = splitWindowsPath(path);
    return hp.hadDrive ? "/" + hp.rest : hp.rest;
}

// The regular file a host path names, as it exists on disk (each component
// matched without regard to case when the exact spelling is not there); "" when none.
std::string existingFile(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.size() > kPlaceMax) return {};
    const std::string resolved = resolveExistingPath(hostPath);
    struct stat st {};
    if (resolved.empty() || stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return resolved;
}

std::string existingFolder(const std::string& hostPath) {
    if (hostPath.empty()) return {};
    const std::string resolved = resolveExistingPath(hostPath);
    struct stat st {};
    if (resolved.empty() || stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return resolved;
}

// A host folder made absolute against the current directory, without "." and "..".
std::string absoluteFolder(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
    if (ec) return folder;
    std::string out = absolute.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The folder and each folder above it, nearest first; the root (of the disk or
// of the archive) left out.
std::vector<std::string> foldersUpFrom(std::string folder) {
    std::vector<std::string> out;
    while (!folder.empty() && folder != "/") {
        out.push_back(folder);
        const std::size_t cut = folder.find_last_of('/');
        if (cut == std::string::npos || cut == 0) break;
        folder.resize(cut);
    }
    return out;
}

std::string parentFolder(const std::string& folder) {
    const std::size_t cut = folder.find_last_of('/');
    if (cut == std::string::npos) return {};
    return cut == 0 ? "/" : folder.substr(0, cut);
}

// ---- The archive's names ---------------------------------------------------------

// The archive's directory, read once: the names before any damage are found.
void readArchiveNames(Content& c) {
    if (c.archiveNamesRead) return;
    c.archiveNamesRead = true;
    c.archiveNames.clear();
    ArchiveDirectory dir;
    if (openArchiveDirectory({c.archive.image, std::size_t(c.archive.length)}, dir) != kOk) {
        logLine("Damaged archive directory (entryCount does not fit the file)");
        return;
    }
    ArchiveEntry entry;
    int rc = 0;
    while ((rc = nextArchiveEntry(dir, entry)) == 1) {
        char normal[kArchiveNameMax + 1];
        std::memcpy(normal, entry.name, sizeof normal);
        normaliseArchiveName(normal);
        c.archiveNames.emplace(normal, entry.name);  // the first of two equal names wins, as the walk's
    }
    if (rc < 0) logLine("Damaged archive directory (entry %u of %u)", dir.index + 1, dir.entryCount);
}

// Whether a lookup of name goes to the archive. The signature is checked at
// every lookup: a wrong one unloads the archive (later lookups go to the disk)
// and fails this one (unloaded is then set).
bool lookInArchive(Content& c, std::string_view name, bool& unloaded) {
    unloaded = false;
    if (!archiveIsLoaded(c.archive)) return false;
    if (c.archive.length >= 4 && std::memcmp(c.archive.image, "DAT1", 4) == 0) return true;
    closeArchive(c.archive);
    c.archiveNamesRead = false;
    c.archiveNames.clear();
    logLine("Wrong archive signature on archive file (%s)", std::string(name).c_str());
    unloaded = true;
    return false;
}

// The stored name of the entry that name finds in the archive, or "".
std::string archiveEntry(Content& c, std::string_view name) {
    if (name.empty() || name.size() > std::size_t(kArchiveNameMax)) return {};
    readArchiveNames(c);
    char normal[kArchiveNameMax + 1];
    name.copy(normal, name.size());
    normal[name.size()] = '\0';
    normaliseArchiveName(normal);
    const auto it = c.archiveNames.find(normal);
    return it == c.archiveNames.end() ? std::string() : it->second;
}

bool inArchive(const Content& c) { return archiveIsLoaded(c.archive) != 0; }

// ---- One lookup ----------------------------------------------------------------------

// Where a lookup starts from: the scene being loaded and the object that asks.
struct LookupFrom {
    std::string sceneFolder;   // host folder (absolute) or archive folder; "" without a scene
    std::string askerFolder;   // the asking object's folder; "" for the scene itself
};

LookupFrom lookupFrom(const Content& c, std::string_view wantedBy) {
    LookupFrom from;
    const bool archive = inArchive(c);
    if (!c.scenePlace.empty()) {
        from.sceneFolder = folderOf(c.scenePlace);
        if (!archive) from.sceneFolder = absoluteFolder(from.sceneFolder);
    }
    if (!wantedBy.empty()) {
        from.askerFolder = folderOf(wantedBy);
        if (!archive) from.askerFolder = absoluteFolder(from.askerFolder);
    }
    return from;
}

struct Search {
    Content& content;
    const LookupFrom& from;
    std::vector<std::string> tried;  // every place looked at, in order
    std::set<std::string> seen;

    // The place a candidate names, when it exists; each candidate is tried once.
    std::string probe(const std::string& candidate) {
        if (candidate.empty() || !seen.insert(candidate).second) return {};
        tried.push_back(candidate);
        return inArchive(content) ? archiveEntry(content, candidate) : existingFile(candidate);
    }
};

// a. The name as given: on disk from the current directory, then under the
// content directory or the folders from the scene (or the asking object) up;
// in the archive as given, under the content directory, then under those folders.
std::string findAsNamed(Search& s, std::string_view name) {
    const Content& c = s.content;
    const std::string& start = !s.from.sceneFolder.empty() ? s.from.sceneFolder : s.from.askerFolder;
    if (inArchive(c)) {
        if (std::string p = s.probe(std::string(name)); !p.empty()) return p;
        // The content directory as the archive stores it, in Windows form.
        if (!c.contentDirectory.empty())
            if (std::string p = s.probe(c.contentDirectory + "\\" + std::string(name)); !p.empty()) return p;
        for (const std::string& folder : foldersUpFrom(start))
            if (std::string p = s.probe(joinPlace(folder, name)); !p.empty()) return p;
        return {};
    }
    std::vector<std::string> dirs;
    if (!c.contentDirectory.empty()) dirs.push_back(c.contentDirectory);
    else dirs = foldersUpFrom(start);
    for (const std::string& candidate : diskCandidates(name, dirs))
        if (std::string p = s.probe(candidate); !p.empty()) return p;
    return {};
}

// The root of the content tree: the content directory, else the scene folder's
// parent, else the asking object's folder's parent. "" for none.
std::string contentRoot(const Content& c, const LookupFrom& from) {
    if (!c.contentDirectory.empty()) return inArchive(c) ? c.contentDirectory : hostForm(c.contentDirectory);
    const std::string& start = !from.sceneFolder.empty() ? from.sceneFolder : from.askerFolder;
    if (start.empty()) return {};
    return parentFolder(start);
}

// b. The tails of the name under the content root, beside the scene and beside
// the asking object (and at the archive's root).
std::string findByTails(Search& s, std::string_view name) {
    std::vector<std::string> bases;
    for (const std::string& b : {contentRoot(s.content, s.from), s.from.sceneFolder, s.from.askerFolder})
        if (!b.empty() && std::find(bases.begin(), bases.end(), b) == bases.end()) bases.push_back(b);
    if (inArchive(s.content)) bases.push_back("");
    for (const std::string& tail : nameTails(name, s.content.rules.tails))
        for (const std::string& base : bases)
            if (std::string p = s.probe(joinPlace(base, tail)); !p.empty()) return p;
    return {};
}

// ---- The index (c) ---------------------------------------------------------------------

void addToIndex(ContentIndex& index, const std::string& fileName, std::string place) {
    index.byName[lowerAscii(fileName)].push_back(std::move(place));
}

// Reads the tree under root breadth first, so that what a bound leaves out is
// the deepest; folders whose names begin with "." are not entered, and links to
// folders are not followed (they could loop).
void buildDiskIndex(ContentIndex& index, const ContentRules& rules) {
    struct Folder {
        std::string path;
        std::int32_t level;
    };
    std::deque<Folder> queue{{index.root, 0}};
    bool tooMany = false, tooDeep = false;
    while (!queue.empty() && !tooMany) {
        const Folder folder = queue.front();
        queue.pop_front();
        DIR* d = opendir(folder.path.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string_view entryName = e->d_name;
            if (entryName == "." || entryName == "..") continue;
            if (index.entries >= rules.indexEntries) {
                tooMany = true;
                break;
            }
            ++index.entries;
            const std::string path = joinPlace(folder.path, entryName);
            bool folderEntry = e->d_type == DT_DIR, fileEntry = e->d_type == DT_REG;
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                struct stat st {};
                if (stat(path.c_str(), &st) == 0) {
                    fileEntry = S_ISREG(st.st_mode);
                    folderEntry = S_ISDIR(st.st_mode) && e->d_type == DT_UNKNOWN;
                }
            }
            if (fileEntry) {
                addToIndex(index, std::string(entryName), path);
            } else if (folderEntry && entryName.front() != '.') {
                if (folder.level + 1 < rules.indexLevels) queue.push_back({path, folder.level + 1});
                else tooDeep = true;
            }
        }
        closedir(d);
    }
    index.bounded = tooMany || tooDeep;
    if (tooMany) {
        logLine("Warning : %s holds more than %d files and folders, the files beyond them are not searched !",
                index.root.c_str(), int(rules.indexEntries));
    } else if (tooDeep) {
        logLine("Warning : %s has folders more than %d levels deep, the files in them are not searched !",
                index.root.c_str(), int(rules.indexLevels));
    }
}

const ContentIndex* contentIndex(Content& c, const std::string& root) {
    for (const ContentIndex& index : c.indexes)
        if (index.root == root) return &index;
    ContentIndex index;
    index.root = root;
    if (inArchive(c)) {
        readArchiveNames(c);
        for (const auto& [normal, stored] : c.archiveNames) addToIndex(index, std::string(fileNameOf(stored)), stored);
        index.entries = std::int32_t(c.archiveNames.size());
    } else {
        buildDiskIndex(index, c.rules);
    }
    for (auto& [key, places] : index.byName) std::sort(places.begin(), places.end());
    ++c.counters.indexBuilds;
    c.counters.indexEntries += index.entries;
    c.indexes.push_back(std::move(index));
    return &c.indexes.back();
}

// How many of the name's last folders a place shares (in any case), its file
// name included: the best of several files of one name is the one that keeps
// the most of the path the name gave.
int sharedTail(std::string_view place, const std::vector<std::string>& nameParts) {
    std::vector<std::string> placeParts;
    std::size_t start = 0;
    const std::string p(place);
    while (start <= p.size()) {
        std::size_t cut = p.find_first_of("/\\", start);
        if (cut == std::string::npos) cut = p.size();
        if (cut > start) placeParts.push_back(p.substr(start, cut - start));
        start = cut + 1;
    }
    int shared = 0;
    auto b = nameParts.rbegin();
    for (auto a = placeParts.rbegin(); a != placeParts.rend() && b != nameParts.rend() && equalNoCase(*a, *b);
         ++a, ++b)
        ++shared;
    return shared;
}

std::string findInIndex(Search& s, std::string_view name) {
    const std::string fileName(fileNameOf(name));
    if (fileName.empty()) return {};
    std::string root = contentRoot(s.content, s.from);
    if (!inArchive(s.content)) {
        root = existingFolder(root);
        if (root.empty()) return {};
    } else {
        root.clear();  // the archive has one tree: all its names
    }
    const ContentIndex* index = contentIndex(s.content, root);
    s.tried.push_back("any " + fileName + " under " + (root.empty() ? std::string("the archive") : root) + " (" +
                      std::to_string(index->entries) + " entries)");
    const auto it = index->byName.find(lowerAscii(fileName));
    if (it == index->byName.end()) return {};
    std::vector<std::string> nameParts;
    const std::vector<std::string> tails = nameTails(name, 64);
    if (!tails.empty()) {
        const std::string& longest = tails.front();
        std::size_t start = 0;
        while (start <= longest.size()) {
            std::size_t cut = longest.find('/', start);
            if (cut == std::string::npos) cut = longest.size();
            if (cut > start) nameParts.push_back(longest.substr(start, cut - start));
            start = cut + 1;
        }
    }
    // Of several files of the name: the one that keeps most of the path the name
    // gave, then the one nearest the object or scene that asks (the longest
    // folder path they share), then the shallowest; the first in order of equals.
    const std::string& near = !s.from.askerFolder.empty() ? s.from.askerFolder : s.from.sceneFolder;
    auto same = [](char a, char b) {  // archive names differ from folders in separators and case
        if (isSeparator(a) && isSeparator(b)) return true;
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    auto sharedFolders = [&](const std::string& place) {
        std::size_t i = 0, folders = 0;
        for (; i < place.size() && i < near.size() && same(place[i], near[i]); ++i)
            if (isSeparator(place[i])) ++folders;
        if (i == near.size() && i < place.size() && isSeparator(place[i])) ++folders;
        return folders;
    };
    const std::string* best = nullptr;
    int bestShared = -1;
    std::size_t bestNear = 0, bestDepth = 0;
    for (const std::string& place : it->second) {  // sorted
        const int shared = sharedTail(place, nameParts);
        const std::size_t nearness = sharedFolders(place);
        const std::size_t depth = std::size_t(std::count(place.begin(), place.end(), '/'));
        if (shared > bestShared || (shared == bestShared && nearness > bestNear) ||
            (shared == bestShared && nearness == bestNear && depth < bestDepth)) {
            best = &place;
            bestShared = shared;
            bestNear = nearness;
            bestDepth = depth;
        }
    }
    return best ? *best : std::string();
}

// a to c for one name.
FoundFile findOnce(Search& s, std::string_view name, FileKind kind) {
    if (std::string p = findAsNamed(s, name); !p.empty()) return {FoundBy::kName, p};
    if (kind == FileKind::kScene || kind == FileKind::kOther) return {};
    if (std::string p = findByTails(s, name); !p.empty()) return {FoundBy::kTail, p};
    if (std::string p = findInIndex(s, name); !p.empty()) return {FoundBy::kIndex, p};
    return {};
}

// d. The name with another picture extension, through a to c.
FoundFile findStandIn(Content& c, const LookupFrom& from, std::string_view name) {
    const std::string_view fileName = fileNameOf(name);
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string own = lowerAscii(fileName.substr(dot + 1));
    const std::string_view stem = name.substr(0, name.size() - (fileName.size() - dot));
    for (int i = 0; i < kPictureExtensionCount; ++i) {
        if (own == kPictureExtensions[i]) continue;
        Search s{c, from, {}, {}};
        const std::string other = std::string(stem) + "." + kPictureExtensions[i];
        FoundFile f = findOnce(s, other, FileKind::kPicture);
        if (f.by != FoundBy::kMissing) return {FoundBy::kStandIn, f.place};
    }
    return {};
}

// The first places tried and the last (the content tree's index, when it was searched).
void logTried(const std::vector<std::string>& tried) {
    const int count = int(tried.size());
    const int first = count > kTriedLinesMax ? kTriedLinesMax - 1 : count;
    for (int i = 0; i < first; ++i) logLine("Not found: %s", tried[std::size_t(i)].c_str());
    if (count > first) {
        if (count - first > 1) logLine("Not found: %d more places", count - first - 1);
        logLine("Not found: %s", tried.back().c_str());
    }
}

}  // namespace

// ---- Public -----------------------------------------------------------------------------

std::string folderOf(std::string_view place) {
    const std::size_t cut = place.find_last_of("/\\");
    if (cut == std::string_view::npos) return {};
    std::string folder(place.substr(0, cut == 0 ? 1 : cut));
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

std::vector<std::string> nameTails(std::string_view name, int maxTails) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    // The foreign root: a drive ("C:", with or without a separator after it) or
    // a volume name before the first colon ("Macintosh HD:"), after which colons
    // separate folders as on the old Mac; or a UNC server ("//server/...").
    const std::size_t colon = s.find(':');
    if (colon != std::string::npos && colon < s.find('/')) {
        s.erase(0, colon + 1);
        std::replace(s.begin(), s.end(), ':', '/');
    } else if (s.size() >= 2 && s[0] == '/' && s[1] == '/') {
        const std::size_t server = s.find('/', s.find_first_not_of('/'));
        s.erase(0, server == std::string::npos ? s.size() : server);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t cut = s.find('/', start);
        if (cut == std::string::npos) cut = s.size();
        const std::string part = s.substr(start, cut - start);
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
        start = cut + 1;
    }
    std::vector<std::string> tails;
    const std::size_t first = parts.size() > std::size_t(std::max(maxTails, 1))
                                  ? parts.size() - std::size_t(std::max(maxTails, 1)) : 0;
    for (std::size_t i = first; i < parts.size(); ++i) {
        std::string tail;
        for (std::size_t k = i; k < parts.size(); ++k) {
            if (!tail.empty()) tail += '/';
            tail += parts[k];
        }
        tails.push_back(std::move(tail));
    }
    return tails;
}

SceneLookups::SceneLookups(Content& content, std::string scenePlace, std::string sceneName)
    : content_(content), savedPlace_(std::move(content.scenePlace)), savedName_(std::move(content.sceneName)) {
    content_.scenePlace = std::move(scenePlace);
    content_.sceneName = std::move(sceneName);
    content_.warned.clear();
}

SceneLookups::~SceneLookups() {
    content_.scenePlace = std::move(savedPlace_);
    content_.sceneName = std::move(savedName_);
}

FoundFile findContentFile(Content& content, FileKind kind, std::string_view name, std::string_view wantedBy) {
    if (name.empty()) return {};
    bool unloaded = false;
    lookInArchive(content, name, unloaded);
    if (unloaded) return {};
    const LookupFrom from = lookupFrom(content, wantedBy);
    std::string key = std::to_string(int(kind));
    key.append("\n").append(from.sceneFolder).append("\n").append(from.askerFolder).append("\n").append(name);
    if (const auto it = content.lookups.find(key); it != content.lookups.end()) return it->second;

    ++content.counters.lookups;
    Search s{content, from, {}, {}};
    FoundFile found = findOnce(s, name, kind);
    if (found.by == FoundBy::kMissing && kind == FileKind::kPicture) found = findStandIn(content, from, name);
    if (found.by == FoundBy::kMissing) {
        logTried(s.tried);
        if (kind == FileKind::kPicture) logLine("Not found: no other picture named %s", std::string(name).c_str());
    } else if (found.by == FoundBy::kTail || found.by == FoundBy::kIndex) {
        logLine("%s found at %s", std::string(name).c_str(), found.place.c_str());
    }
    content.lookups.emplace(std::move(key), found);
    return found;
}

int readFoundFile(Content& content, const FoundFile& found, std::string_view name, FileImage* image) {
    if (!image) return kMissingArgument;
    const std::size_t n = std::min<std::size_t>(name.size(), kPathMax);
    name.copy(image->path, n);
    image->path[n] = '\0';
    image->size = 0;
    image->data = nullptr;
    if (found.by == FoundBy::kMissing) return inArchive(content) ? kNotInArchive : kCannotOpen;
    int rc = kOk;
    if (inArchive(content)) {
        std::uint8_t* data = nullptr;
        std::int32_t size = 0;
        rc = extractArchiveEntry(content.archive, found.place.c_str(), &data, &size, true);
        if (rc == kOk) {
            image->data = data;
            image->size = size;
        } else if (rc != kOutOfMemory) {
            rc = kNotInArchive;
        }
        // A wrong signature unloads the archive: what was learnt of its names goes too.
        if (!inArchive(content)) content.archiveNamesRead = false;
    } else {
        FileImage disk;
        rc = readDiskFile(&disk, found.place.c_str());
        if (rc == kOutOfMemory) logLine("Not enough memory");
        image->data = disk.data;
        image->size = disk.size;
    }
    if (rc == kOk) {
        ++content.counters.fileReads;
        ++content.counters.readsByPlace[found.place];
    }
    return rc;
}

void recordContentFile(Content& content, FileKind kind, std::string_view name, std::string_view wantedBy,
                       const FoundFile& found) {
    for (const ContentRecord& r : content.records)
        if (r.kind == kind && r.name == name && r.wantedBy == wantedBy) return;
    content.records.push_back({kind, std::string(name), std::string(wantedBy), found});
}

bool firstReportOfMissing(Content& content, FileKind kind, std::string_view name) {
    return content.warned.insert(std::to_string(int(kind)) + lowerAscii(name)).second;
}

int loadFileImage(Content& content, FileImage* image, char* path, std::string* foundAt) {
    if (!image || !path) return kMissingArgument;
    path[kPathMax] = '\0';  // callers hand 192-character buffers
    repairDrive(path);
    bool unloaded = false;
    lookInArchive(content, path, unloaded);
    if (unloaded) {
        std::snprintf(image->path, sizeof image->path, "%s", path);
        image->size = 0;
        image->data = nullptr;
        if (!isSilentName(path)) logLine("Error while getting %s from archive file !", path);
        return kNotInArchive;
    }
    const LookupFrom from = lookupFrom(content, "");
    Search s{content, from, {}, {}};
    const std::string place = findAsNamed(s, path);
    const FoundFile found{place.empty() ? FoundBy::kMissing : FoundBy::kName, place};
    const int rc = readFoundFile(content, found, path, image);
    if (rc == kOk) {
        // Found under another name than the one asked for: say where.
        if (s.tried.size() > 1) logLine("%s found at %s", path, place.c_str());
        if (foundAt) *foundAt = place;
        return kOk;
    }
    if (rc == kOutOfMemory) return rc;
    if (!isSilentName(path)) {
        logTried(s.tried);
        if (inArchive(content)) logLine("Error while getting %s from archive file !", path);
        else logLine("Error while opening %s !", path);
    }
    return inArchive(content) ? kNotInArchive : kCannotOpen;
}

void releaseContent(Content& content) {
    if (content.objects) content.objects->release();
    if (content.pictures) content.pictures->release();
    closeArchive(content.archive);
    // What was found where may have been in the archive just closed.
    content.archiveNamesRead = false;
    content.archiveNames.clear();
    content.lookups.clear();
    content.indexes.clear();
}

}  // namespace mirvak
