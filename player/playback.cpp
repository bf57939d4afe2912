#include "player/playback.h"

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/archive.h"
#include "storage/file_image.h"
#include "storage/content.h"

namespace mirvak {

namespace {

// How many playbacks share the process's own state now: the first sets it up, the
// last gives it back. Players and renders count themselves in and out.
int gPlaybacks = 0;

}  // namespace

int playbacksOpen() { return gPlaybacks; }

int beginPlayback(const PlaybackRequest& request, Content& content) {
    if (gPlaybacks == 0) {
        deleteLog();
        trackedReset();
        fillTrigTables();
        if (registerSnapshotCodec(writeTgaSnapshot) != kOk) logLine("Error : the snapshot writer could not be registered");
    }
    // A fresh content: nothing found, read or decoded by an earlier playback counts.
    content = Content{};
    content.contentDirectory = request.lightWavePath;
    if (!request.archive.empty() && openArchive(content.archive, request.archive.c_str()) != kOk) {
        if (gPlaybacks == 0) trackedFreeAll();
        return kFailed;
    }
    if (setUpPlayerImages(content) != kOk) logLine("Error : the image readers could not be registered");
    ++gPlaybacks;
    return kOk;
}

void endPlayback(Content& content) {
    if (gPlaybacks <= 0) return;
    // Pictures, the objects the scenes' items shared and the archive: before
    // the sweep, which would leave the content pointing at freed blocks.
    releaseContent(content);
    if (--gPlaybacks > 0) return;
    trackedFreeAll();
}

}  // namespace mirvak
