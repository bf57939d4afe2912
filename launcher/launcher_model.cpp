/*
 * The launcher's toolkit-free logic: path and pattern helpers for the choosers, and the
 * LauncherModel methods that turn chosen paths and switches into the playlist, the control states
 * and the stored settings, then into one PlaybackRequest at Start. initialise is meant to run
 * first: it resets the controls and loads every field from the settings. Add, Remove and the audio
 * and content-path actions return at once while running_ is set, and start holds it for the whole
 * services.play call. Settings are written as each action happens, except the resolution, which
 * only close writes.
 */
#include "launcher/launcher_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "core/settings.h"
#include "core/status.h"
#include "storage/archive.h"
#include "storage/file_image.h"
#include "storage/host_path.h"

namespace mirvak {

namespace {

// ASCII only: bytes outside A-Z, including UTF-8 sequences, compare exactly.
char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// One glob against the whole name, ASCII case ignored; '*' backtracks to its
// last position only, which is enough for a single-star pattern language.
bool globMatch(std::string_view name, std::string_view glob) {
    // starG is the glob position of the last '*' seen and starN the name position that star
    // currently swallows up to. On a mismatch the star takes one more character and matching
    // resumes after it. For "a.lws" against "*.LWS": '*' is recorded at 0, '.' fails on 'a', so
    // the star takes 'a' and ".LWS" then matches the rest.
    std::size_t n = 0, g = 0, starG = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (g < glob.size() && (glob[g] == '?' || lowerChar(glob[g]) == lowerChar(name[n]))) {
            ++n;
            ++g;
        } else if (g < glob.size() && glob[g] == '*') {
            starG = g++;
            starN = n;
        } else if (starG != std::string_view::npos) {
            g = starG + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    // Trailing stars were skipped just above, so "a*" matches "a".
    return g == glob.size();
}

// "text that is not a number gives 0", like the C library's atoi, without its
// undefined overflow.
int settingToInt(const std::string& text) {
    // strtol only sets errno on failure, so it is cleared first to tell a stale value from a real
    // overflow.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // long may be wider than int, hence the explicit bounds. An out-of-range value gives -1, which
    // selectResolution reads as no selection and initialise's max turns into 0 threads.
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return -1;
    return int(v);
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------

bool isArchivePath(std::string_view path) {
    // Paths under four characters are never archives; "x.MVK" is one.
    return path.size() >= 4 && lowerAscii(path.substr(path.size() - 4)) == ".mvk";
}

std::string folderOfChosenPath(std::string_view path) {
    if (path.size() < 4) return {};
    // i starts at size - 3 and is decremented before use, so the last three characters are never
    // checked. For "/d/a.lws" the scan starts at '.', finds '/' at index 2 and returns "/d"; a
    // separator at index 0 gives "".
    for (std::size_t i = path.size() - 3; i-- > 0;) {  // from path[size - 4] down
        if (path[i] == '\\' || path[i] == '/') return std::string(path.substr(0, i));
    }
    return {};
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerChar(c);
    return out;
}

bool matchesFilterPatterns(std::string_view name, std::string_view patterns) {
    while (!patterns.empty()) {
        const std::size_t cut = patterns.find(';');
        const std::string_view glob = patterns.substr(0, cut);
        // Empty pieces, as from ";;" or a trailing ';', match nothing; the first matching pattern
        // ends the search.
        if (!glob.empty() && globMatch(name, glob)) return true;
        if (cut == std::string_view::npos) break;
        patterns.remove_prefix(cut + 1);
    }
    return false;
}

std::string resolveStoredFolder(std::string_view stored) {
    if (stored.empty()) return {};
    // The first candidate that resolves to an existing host path wins.
    const std::vector<std::string> candidates = diskCandidates(stored, {});
    for (const std::string& c : candidates) {
        std::string found = resolveExistingPath(c);
        if (!found.empty()) return found;
    }
    return {};
}

std::string chooserFolder(std::string_view stored, const std::string& data) {
    if (std::string folder = resolveStoredFolder(stored); !folder.empty()) return folder;
    std::error_code ec;
    // data is joined to "demo" without a separator, so it must end with one. The error_code keeps
    // is_directory from throwing; an error counts as no folder.
    if (!data.empty() && std::filesystem::is_directory(data + "demo", ec)) return data + "demo";
    return {};
}

std::string bannerLine() { return std::string(kProgramName) + " - " + kEditionWord + " edition"; }

// ---- The launcher ----------------------------------------------------------------------

void LauncherModel::initialise() {
    // Defaults first, so every control state comes only from the settings read below.
    controls_ = LauncherControls{};  // Start and the three Removes disabled

    sceneFolder_ = readSetting(SettingKey::ScenePath);
    audioFolder_ = readSetting(SettingKey::AudioPath);
    lightWaveField_ = readSetting(SettingKey::LWPath);
    controls_.lightWaveRemoveEnabled = !lightWaveField_.empty();

    // Through selectResolution, so a stored index outside 0..4, or unparsable text, becomes -1.
    selectResolution(settingToInt(readSetting(SettingKey::Resolution)));
    // A switch is on only when its stored text begins with '1'.
    fullScreen_ = readSetting(SettingKey::FullScreen).starts_with('1');
    bilinear_ = readSetting(SettingKey::Bilinear).starts_with('1');
    threads_ = std::max(0, settingToInt(readSetting(SettingKey::Threads)));
    lighting_ = readSetting(SettingKey::Lighting).starts_with('1');

    logLine("%s", bannerLine().c_str());
    logLine("For further information, see the README beside the program");
    logLine("Build date: %s, %s", __DATE__, __TIME__);
    // Any edition other than "Software" hides Bilinear; the lighting warning is logged only in the
    // Software edition.
    if (std::strcmp(kEditionWord, "Software") != 0) controls_.bilinearShown = false;
    else if (!lighting_) logLine("Warning: the Software version do not manage lights");  // it does, when asked
    logLine("Welcome !!");
}

void LauncherModel::addChosenPath(std::string_view chosen) {
    // "" is a cancelled chooser.
    if (chosen.empty() || running_) return;
    // The playlist, the file layer and the settings keep 191 characters: a longer
    // path would be cut into another name, so it is refused as a whole.
    if (chosen.size() > std::size_t(kLauncherPathMax)) {
        // %.*s prints at most the first 120 characters of the refused path.
        logLine("Error : path too long (%.*s...)", 120, std::string(chosen).c_str());
        return;
    }
    const std::string path(chosen);
    if (isArchivePath(path)) addArchive(path);
    else lines_.push_back(path);

    // Taken from the lower-cased path, so ScenePath is always stored in lower case.
    sceneFolder_ = folderOfChosenPath(lowerAscii(path));
    writeSetting(SettingKey::ScenePath, sceneFolder_.c_str());
    controls_.startEnabled = true;
    controls_.removeEnabled = true;
}

void LauncherModel::addArchive(const std::string& chosen) {
    // Cleared first: an archive that cannot be read leaves an empty list, yet archive mode still
    // switches on below.
    lines_.clear();
    // The directory comes from the disk file the user chose.
    FileImage image;
    char path[kPathMax + 1] = {};
    // readDiskFile takes a writable C string; snprintf truncates to kPathMax and always
    // terminates.
    std::snprintf(path, sizeof path, "%s", chosen.c_str());
    if (readDiskFile(&image, path) == kOk) {
        // A damaged directory still offers the entries before the damage.
        ArchiveListing listing;
        const int rc = listArchive(image.bytes(), listing);
        // The listing is used whatever rc says.
        if (rc != kOk) logLine("Warning : damaged directory in archive file (%s)", chosen.c_str());
        lines_ = listing.scenes;
        if (!listing.music.empty()) {
            audioField_ = listing.music;
            controls_.audioRemoveEnabled = true;
        }
    } else {
        logLine("Cannot open archive file (%s)", chosen.c_str());
    }
    // Released on both branches, read or not.
    releaseFileImage(&image);
    archivePath_ = chosen;
    archiveMode_ = true;
    // Add stays off in archive mode; only removeSelected, which ends archive mode, turns it back
    // on.
    controls_.addEnabled = false;
}

void LauncherModel::updateListButtons() {
    controls_.startEnabled = controls_.removeEnabled = !lines_.empty();
}

void LauncherModel::removeSelected(std::span<const int> selected) {
    if (running_) return;
    // In archive mode the selection is ignored and the whole list goes; archivePath_ and the audio
    // field keep their values.
    if (archiveMode_) {
        lines_.clear();
        controls_.addEnabled = true;
        controls_.startEnabled = controls_.removeEnabled = false;
        archiveMode_ = false;
        return;
    }
    // Out-of-range positions are dropped, then sorted, deduplicated and capped to the 64 lowest.
    // With six lines, {5, 2, 2, 9} becomes {2, 5}.
    std::vector<int> positions;
    for (int i : selected)
        if (i >= 0 && std::size_t(i) < lines_.size()) positions.push_back(i);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.size() > std::size_t(kRemoveSelectionMax)) positions.resize(kRemoveSelectionMax);
    if (!positions.empty()) {
        // Last first, so that the earlier positions stay valid.
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) lines_.erase(lines_.begin() + *it);
    } else if (!lines_.empty()) {
        // No valid selection removes the last line.
        lines_.pop_back();
    }
    updateListButtons();
}

void LauncherModel::setAudioFile(std::string_view chosen) {
    if (chosen.empty() || running_) return;
    if (chosen.size() > std::size_t(kLauncherPathMax)) {
        logLine("Error : path too long (%.*s...)", 120, std::string(chosen).c_str());
        return;
    }
    audioField_ = std::string(chosen);
    // Unlike ScenePath, the audio folder keeps the case as chosen.
    audioFolder_ = folderOfChosenPath(chosen);
    writeSetting(SettingKey::AudioPath, audioFolder_.c_str());
    controls_.audioRemoveEnabled = true;
}

void LauncherModel::clearAudioFile() {
    if (running_) return;
    audioField_.clear();
    // The AudioPath setting is left as it was.
    controls_.audioRemoveEnabled = false;
}

void LauncherModel::setLightWavePath(std::string_view folder) {
    if (folder.empty() || running_) return;
    if (folder.size() > std::size_t(kLauncherPathMax)) {
        logLine("Error : path too long (%.*s...)", 120, std::string(folder).c_str());
        return;
    }
    lightWaveField_ = std::string(folder);
    writeSetting(SettingKey::LWPath, lightWaveField_.c_str());
    controls_.lightWaveRemoveEnabled = true;
}

void LauncherModel::clearLightWavePath() {
    if (running_) return;
    lightWaveField_.clear();
    writeSetting(SettingKey::LWPath, "");
    controls_.lightWaveRemoveEnabled = false;
}

// The three switches are not blocked while running_ is set.
void LauncherModel::setFullScreen(bool on) {
    fullScreen_ = on;
    writeSetting(SettingKey::FullScreen, on ? "1" : "0");
}

void LauncherModel::setBilinear(bool on) {
    bilinear_ = on;
    writeSetting(SettingKey::Bilinear, on ? "1" : "0");
}

void LauncherModel::setLighting(bool on) {
    lighting_ = on;
    writeSetting(SettingKey::Lighting, on ? "1" : "0");
}

// 7 or -3 both become -1.
void LauncherModel::selectResolution(int index) { resolution_ = (index >= 0 && index < kResolutionCount) ? index : -1; }

// -1 is stored for no selection; initialise reads it back as -1.
void LauncherModel::close() { writeSetting(SettingKey::Resolution, std::to_string(resolution_).c_str()); }

int LauncherModel::start(const StartServices& services) {
    // kFailed is returned when Start is disabled or a run is already going on.
    if (!controls_.startEnabled || running_) return kFailed;
    // With no selection, the previous Start's size stays, or 640x480 before any Start.
    if (resolution_ >= 0) {  // no selection keeps the previous Start's size
        startWidth_ = kResolutionChoices[resolution_].width;
        startHeight_ = kResolutionChoices[resolution_].height;
    }
    PlaybackRequest request;
    request.scenes = lines_;
    if (archiveMode_) request.archive = archivePath_;
    request.music = audioField_;
    request.lightWavePath = lightWaveField_;
    request.width = startWidth_;
    request.height = startHeight_;
    request.fullScreen = fullScreen_;
    request.bilinear = bilinear_;
    request.threads = threads_;
    request.lighting = lighting_;

    // Set around play so that actions arriving from the view's event loop during playback are
    // refused; a null play returns kFailed without running.
    running_ = true;
    const int result = services.play ? services.play(request, services.user) : kFailed;
    running_ = false;
    return result;
}

}  // namespace mirvak
