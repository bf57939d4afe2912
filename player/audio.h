// Music for a whole playback: one file, read whole through the file layer (so it
// may come from the archive), started by the start callback and stopped by the
// teardown, whatever the scenes do meanwhile. The decoders sit behind this
// interface; nothing else in the player sees them.
#pragma once

#include <cstdint>
#include <span>

namespace mirvak {

// What the first bytes of a music file say it is. Modules are recognised by
// their signatures (tracker formats, MIDI); everything else must be a stream
// container the decoders know.
enum class MusicFormat : int {
    kUnknown = 0,
    kTracker,  // MOD, XM, S3M, IT, MTM, MED, OKT, STM, ULT, PTM, FAR, MDL
    kMidi,
    kWave,     // RIFF WAVE, and AIFF
    kOgg,      // Ogg Vorbis
    kOpus,     // Ogg Opus
    kFlac,
    kMp3,
};

// Which way the current music went: offered as a module first, then as a stream.
enum class MusicSource : int { kSilent = 0, kModule = 1, kStream = 2 };

// Copies the path (cut to 191 characters); a null text is ignored. Empty = no music.
void setAudioPath(const char* path);
const char* audioPath();

// 0 playing (a module on repeat, a stream once); -1 no audio path (nothing
// happens, nothing logged) or no audio device (one line logged, play goes on
// silently); -3 the file cannot be read or no decoder accepts it
// ("Error while opening audio file" logged).
int startAudio();
// Stops the music, closes the device and frees the file. 0; -1 with no audio path.
int stopAudio();

// The way the music of the last startAudio went (kSilent after stopAudio).
MusicSource musicSource();
// The format the bytes announce; never reads outside them.
MusicFormat classifyMusic(std::span<const std::uint8_t> bytes);

}  // namespace mirvak
