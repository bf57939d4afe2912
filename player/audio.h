// Music for a whole playback: one file, read whole through the playback's
// content (so it may come from the archive), started by the start callback and stopped by the
// teardown, whatever the scenes do meanwhile. The bytes go to the music device
// (platform/music.h), which plays them while this keeps them.
#pragma once

#include "platform/music.h"

namespace mirvak {

struct Content;  // storage/content.h: the music file is one of the playback's files

// Copies the path (cut to 191 characters); a null text is ignored. Empty = no music.
void setAudioPath(const char* path);
const char* audioPath();

// 0 playing (a module on repeat, a stream once); -1 no audio path (nothing
// happens, nothing logged) or no audio device (one line logged, play goes on
// silently); -3 the file cannot be read or no decoder accepts it
// ("Error while opening audio file" logged).
int startAudio(Content& content);
// Stops the music, closes the device and frees the file. 0; -1 with no audio path.
int stopAudio();

}  // namespace mirvak
