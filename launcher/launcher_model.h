// The launcher's logic, without any toolkit: the playlist lines, archive mode,
// the audio and content-path fields, the switches and the resolution, what Start
// hands to the player and what is kept in the settings. The GTK view
// (launcher_gtk.h) shows this state and forwards the user's actions to it; the
// tests drive it headless.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/playback.h"

namespace mirvak {

constexpr const char* kProgramName = "Mirvak";
// The build's edition word: it stands in the banner lines and decides whether
// the Bilinear switch is offered.
constexpr const char* kEditionWord = "Software";
constexpr const char* kLauncherCaption = "Mirvak - Newtek LightWave 6.X/7.X Scene player";
constexpr const char* kAddTitle = "Add to the playlist..";
constexpr const char* kAudioTitle = "Set audio file..";
constexpr const char* kLightWaveTitle = "Set your Newtek LightWave Content directory";
constexpr int kLauncherPathMax = 191;     // characters of every path the launcher keeps
constexpr int kRemoveSelectionMax = 64;   // selected lines one Remove deletes at most

struct ResolutionChoice {
    const char* text;
    std::int32_t width, height;
};
// Index order is the stored Resolution value: keep it.
inline constexpr ResolutionChoice kResolutionChoices[] = {
    {"320x240", 320, 240}, {"512x384", 512, 384}, {"640x480", 640, 480}, {"800x600", 800, 600}, {"1024x768", 1024, 768},
};
constexpr int kResolutionCount = 5;

// A file chooser filter: its name and ';'-separated glob patterns, matched
// case-insensitively. The first filter of each table is the one selected.
struct FileFilter {
    const char* name;
    const char* patterns;
};
// Objects play on their own too, on a turntable.
inline constexpr FileFilter kSceneFilters[] = {
    {"All Mirvak supported files", "*.LWS;*.LWO;*.LWOB;*.MVK"},
    {"Newtek LightWave scene (*.LWS)", "*.LWS"},
    {"Newtek LightWave object (*.LWO)", "*.LWO;*.LWOB"},
    {"Mirvak archive (*.MVK)", "*.MVK"},
};
// The formats the music layer decodes (WAV, MPEG audio, Ogg Vorbis and Opus,
// FLAC, MIDI with a General MIDI sound font, and tracker modules).
inline constexpr FileFilter kAudioFilters[] = {
    {"All supported audio files (WAV MP2 MP3 OGG OPUS FLAC MID MOD S3M XM IT)",
     "*.MOD;*.S3M;*.XM;*.IT;*.MID;*.WAV;*.MP2;*.MP3;*.OGG;*.OPUS;*.FLAC"},
    {"Microsoft WAV (*.WAV)", "*.WAV"},
    {"MP2/MP3 (*.MP3 *.MP2)", "*.MP2;*.MP3"},
    {"Ogg Vorbis/Opus (*.OGG *.OPUS)", "*.OGG;*.OPUS"},
    {"FLAC (*.FLAC)", "*.FLAC"},
    {"MIDI, needs a General MIDI sound font (*.MID)", "*.MID"},
    {"Impulse Tracker (*.IT)", "*.IT"},
    {"FastTracker2 (*.XM)", "*.XM"},
    {"ScreamTracker 3 (*.S3M)", "*.S3M"},
    {"Protracker/FastTracker (*.MOD)", "*.MOD"},
};

// Which controls can be used; the view mirrors it after every action.
struct LauncherControls {
    bool addEnabled = true;
    bool removeEnabled = false;       // playlist Remove
    bool startEnabled = false;
    bool audioRemoveEnabled = false;
    bool lightWaveRemoveEnabled = false;
    bool bilinearShown = true;        // only the Software edition offers it
};

// What Start hands its playback to: a player made from the request, a display
// and the run (launcher_start.h), nested; it returns when the player closed. A null play
// makes Start return -1.
struct StartServices {
    int (*play)(const PlaybackRequest& request, void* user) = nullptr;
    void* user = nullptr;
};

// ---- Helpers (pure) ------------------------------------------------------------

// A chosen file is an archive when its extension is .mvk, in any case.
bool isArchivePath(std::string_view path);
// The folder of a chosen path: cut at its last '\' or '/' searched backwards from
// four characters before its end, the separator dropped; "" when there is none.
std::string folderOfChosenPath(std::string_view path);
// A-Z to a-z; every other byte unchanged.
std::string lowerAscii(std::string_view text);
// True when name matches one of the ';'-separated glob patterns ('*', '?'),
// ignoring ASCII case.
bool matchesFilterPatterns(std::string_view name, std::string_view patterns);
// The host folder that a stored folder names, components matched
// case-insensitively (a Windows drive is taken from the root); "" when none.
std::string resolveStoredFolder(std::string_view stored);
// Where a file chooser opens: the stored folder when it resolves; else the
// demo's folder among the files of the program (data, "" for none; the
// installed program's dataDirectory()), so that a first run of an installed
// program starts where there is something to play; else "".
std::string chooserFolder(std::string_view stored, const std::string& data);
// "Mirvak - Software edition": the splash's line and the first banner line.
std::string bannerLine();

// ---- The launcher ----------------------------------------------------------------

class LauncherModel {
public:
    // Reads the settings into the fields and switches, fills the resolution
    // choice and logs the banner lines and "Welcome !!".
    void initialise();

    // Add after the chooser returned chosen ("" = cancelled: nothing happens).
    // An archive replaces the list by its scenes, in the reverse of their
    // directory order, takes its music into the audio field and switches
    // archive mode on; any other file is appended. ScenePath is stored.
    void addChosenPath(std::string_view chosen);
    // Remove with the list's selected positions (any order; at most 64 used).
    // In archive mode the list is emptied and archive mode ends.
    void removeSelected(std::span<const int> selected);
    // Set audio file after the chooser ("" = cancelled). AudioPath is stored.
    void setAudioFile(std::string_view chosen);
    // The audio field's Remove: the field is emptied; AudioPath stays.
    void clearAudioFile();
    // Set LW path after the folder chooser ("" = cancelled). LWPath is stored.
    void setLightWavePath(std::string_view folder);
    // The content path's Remove: LWPath is stored empty.
    void clearLightWavePath();
    // The three switches, stored at once as "1" or "0".
    void setFullScreen(bool on);
    void setBilinear(bool on);
    void setLighting(bool on);
    // -1 or an index outside the list = no selection.
    void selectResolution(int index);
    // The dialog closes: the resolution index is stored.
    void close();

    // Start: the playback request of the list, the audio and content-path
    // fields, the switches and the resolution (no selection keeps the last
    // Start's size), with the archive in archive mode, handed to services.play.
    // Returns the run's result; -1 when Start is not enabled or a run is already
    // going on.
    int start(const StartServices& services);

    const std::vector<std::string>& lines() const { return lines_; }
    const LauncherControls& controls() const { return controls_; }
    const std::string& audioField() const { return audioField_; }
    const std::string& lightWaveField() const { return lightWaveField_; }
    const std::string& sceneFolder() const { return sceneFolder_; }
    const std::string& audioFolder() const { return audioFolder_; }
    const std::string& archivePath() const { return archivePath_; }
    bool archiveMode() const { return archiveMode_; }
    bool fullScreen() const { return fullScreen_; }
    bool bilinear() const { return bilinear_; }
    bool lighting() const { return lighting_; }
    int resolution() const { return resolution_; }
    bool running() const { return running_; }

private:
    void addArchive(const std::string& chosen);
    void updateListButtons();

    std::vector<std::string> lines_;   // the playlist as listed, in play order
    LauncherControls controls_;
    std::string audioField_;           // music path or archive entry name; "" = none
    std::string lightWaveField_;
    std::string sceneFolder_;          // the ScenePath setting, lower case
    std::string audioFolder_;          // the AudioPath setting
    std::string archivePath_;          // in the case as chosen
    bool archiveMode_ = false;
    bool fullScreen_ = false;
    bool bilinear_ = false;
    int threads_ = 0;  // the Threads setting: 0 = one per core
    bool lighting_ = false;
    int resolution_ = 0;               // -1 = nothing selected
    std::int32_t startWidth_ = 640;    // the size the last Start played at
    std::int32_t startHeight_ = 480;
    bool running_ = false;
};

}  // namespace mirvak
