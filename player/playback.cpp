#include "player/playback.h"

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/archive.h"
#include "storage/file_image.h"

namespace mirvak {

namespace {

// How many playbacks share the process's content now: the first sets it up, the
// last gives it back. Players and renders count themselves in and out.
int gPlaybacks = 0;

}  // namespace

int playbacksOpen() { return gPlaybacks; }

int beginPlayback(const PlaybackRequest& request) {
    if (gPlaybacks > 0) {
        if (!request.archive.empty() && openArchive(request.archive.c_str()) != kOk) return kFailed;
        ++gPlaybacks;
        return kOk;
    }
    setContentDirectory(request.lightWavePath);
    deleteLog();
    trackedReset();
    if (!request.archive.empty() && openArchive(request.archive.c_str()) != kOk) return kFailed;
    fillTrigTables();
    // Everything the last playback's images held went with its sweep.
    resetImageRegistry();
    if (setUpPlayerImages() != kOk) logLine("Error : the image readers could not be registered");
    ++gPlaybacks;
    return kOk;
}

void endPlayback() {
    if (gPlaybacks <= 0) return;
    if (--gPlaybacks > 0) return;
    freeImages();
    closeArchive();  // before the sweep, which would leave the archive state pointing at a freed image
    trackedFreeAll();
}

}  // namespace mirvak
