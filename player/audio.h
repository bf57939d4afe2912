// Music for a whole playback: one file, read whole through the playback's
// content (so it may come from the archive), started when the player starts and
// stopped when it closes, whatever the scenes do meanwhile. The bytes go to the
// music device (platform/music.h), which plays them while the player keeps them.
// The device is the process's one: a player that starts music takes it over.
#pragma once

#include "platform/music.h"
#include "storage/file_image.h"

namespace mirvak {

struct Content;  // storage/content.h: the music file is one of the playback's files

// The music of a playback: its path, and the file's bytes (tracked) while it plays.
struct PlayerMusic {
    char path[kPathMax + 1] = {};  // "" = no music
    FileImage file;
};

// 0 playing (a module on repeat, a stream once); -1 no path (nothing happens,
// nothing logged) or no audio device (one line logged, play goes on silently);
// -3 the file cannot be read or no decoder accepts it ("Error while opening
// audio file" logged).
int startAudio(PlayerMusic& music, Content& content);
// Stops the music when the device plays it (and closes the device), and frees
// the file. 0; -1 with no path.
int stopAudio(PlayerMusic& music);

}  // namespace mirvak
