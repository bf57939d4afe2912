#include "player/playback.h"

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "player/audio.h"
#include "player/driver.h"
#include "player/overlay.h"
#include "storage/content.h"

namespace mirvak {

int startPlayback(const PlaybackRequest& request) {
    PlayerConfig& config = getConfiguration();
    config.width = request.width;
    config.height = request.height;
    config.fullScreen = request.fullScreen ? 1 : 0;
    config.bilinear = request.bilinear ? 1 : 0;
    config.threads = request.threads;
    config.lighting = request.lighting ? 1 : 0;
    config.subpatchLevel = request.subpatchLevel;
    PlayerHooks& hooks = playerHooks();
    hooks.overlayText = request.statusLines ? drawStatusLine : nullptr;
    hooks.overlayUser = nullptr;

    playlistReset();
    for (const std::string& scene : request.scenes) playlistAdd(scene.c_str());  // a full playlist drops the rest
    setAudioPath(request.music.c_str());
    deleteLog();
    trackedReset();
    // A fresh content: nothing found, read or decoded by an earlier playback counts.
    Content& content = playerContent();
    content = Content{};
    content.contentDirectory = request.lightWavePath;
    if (!request.archive.empty() && openArchive(content.archive, request.archive.c_str()) != kOk) return kFailed;
    preparePlayer();
    return kOk;
}

}  // namespace mirvak
