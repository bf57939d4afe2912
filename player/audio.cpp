// The music of a playback: its path, and the file's bytes in a tracked FileImage
// for as long as the music plays.
#include "player/audio.h"

#include <cstring>

#include "core/log.h"
#include "core/status.h"
#include "storage/content.h"

namespace mirvak {

namespace {

// The path is set by the front end before Start; the file is held between
// startAudio and stopAudio.
struct AudioState {
    FileImage file;
    char path[kPathMax + 1] = {};
};
AudioState gAudio;

}  // namespace

void setAudioPath(const char* path) {
    if (!path) return;
    std::strncpy(gAudio.path, path, kPathMax);
    gAudio.path[kPathMax] = '\0';
}

const char* audioPath() { return gAudio.path; }

int startAudio(Content& content) {
    AudioState& a = gAudio;
    if (a.path[0] == '\0') return kFailed;
    if (musicDeviceOpen() || a.file.data) stopAudio();  // a start without its stop: begin afresh
    logLine("Loading audio file");
    char path[kPathMax + 1];
    std::memcpy(path, a.path, sizeof path);
    if (loadFileImage(content, &a.file, path) != kOk) {
        logLine("Error while opening audio file");
        return kCannotOpen;
    }
    if (openMusicDevice() != kOk) {
        releaseFileImage(&a.file);
        return kFailed;
    }
    if (playMusic(a.file.bytes()) != kOk) {
        logLine("Error while opening audio file");
        return kCannotOpen;  // device and bytes stay until stopAudio
    }
    return kOk;
}

int stopAudio() {
    AudioState& a = gAudio;
    if (a.path[0] == '\0') return kFailed;
    closeMusic();
    releaseFileImage(&a.file);
    return kOk;
}

}  // namespace mirvak
