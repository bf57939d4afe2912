// Music through the audio device: one piece of music at a time, from bytes in
// memory that the caller keeps alive while it plays. The decoders (SDL2_mixer's)
// sit behind this interface; nothing else sees them. Where the bytes come from
// is the player's business (player/audio.h).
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

// The format the bytes announce; never reads outside them.
MusicFormat classifyMusic(std::span<const std::uint8_t> bytes);

// Opens the audio device. 0; -1 when there is none ("Warning : no audio device
// (...), playing without music" logged).
int openMusicDevice();
// Plays bytes on the open device: a module on repeat, a stream once. The bytes
// are not copied and must outlive the music. 0; -3 when no decoder accepts them.
int playMusic(std::span<const std::uint8_t> bytes);
// Stops the music and closes the device, whatever was open.
void closeMusic();
// True between a successful openMusicDevice and closeMusic.
bool musicDeviceOpen();
// Holds and goes on with the music where it is; nothing without music.
void pauseMusic();
void resumeMusic();
bool musicPaused();
// Moves the music to seconds from its start: a module wraps round its length
// (it repeats), a stream past its end falls silent as it would have, and one
// that had ended plays again from there. false where the decoder cannot seek
// (the music then goes on from where it is) or without music.
bool seekMusic(double seconds);
// True while bytes are what the device plays (paused or not).
bool musicPlaysFrom(const std::uint8_t* bytes);
// The way the music of the last playMusic went (kSilent after closeMusic).
MusicSource musicSource();

}  // namespace mirvak
