#include "player/audio.h"

#include <cstring>

#include "core/log.h"
#include "core/status.h"
#include "storage/content.h"

namespace mirvak {

int startAudio(PlayerMusic& music, Content& content) {
    if (music.path[0] == '\0') return kFailed;
    if (music.file.data) stopAudio(music);  // a start without its stop: begin afresh
    logLine("Loading audio file");
    char path[kPathMax + 1];
    std::memcpy(path, music.path, sizeof path);
    if (loadFileImage(content, &music.file, path) != kOk) {
        logLine("Error while opening audio file");
        return kCannotOpen;
    }
    if (!musicDeviceOpen() && openMusicDevice() != kOk) {
        releaseFileImage(&music.file);
        return kFailed;
    }
    if (playMusic(music.file.bytes()) != kOk) {
        logLine("Error while opening audio file");
        return kCannotOpen;  // device and bytes stay until stopAudio
    }
    return kOk;
}

int stopAudio(PlayerMusic& music) {
    if (music.path[0] == '\0') return kFailed;
    // Another player's music may have taken the device over meanwhile.
    if (musicPlaysFrom(music.file.data) || musicSource() == MusicSource::kSilent) closeMusic();
    releaseFileImage(&music.file);
    return kOk;
}

}  // namespace mirvak
