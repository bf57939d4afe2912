// Music through SDL2_mixer. The bytes are the caller's for as long as the music
// plays, because stream decoders read from them lazily.
#include "platform/music.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "core/status.h"

namespace mirvak {

namespace {

// The music device's state, process-wide: set by openMusicDevice and playMusic,
// emptied by closeMusic.
struct MusicState {
    Mix_Music* music = nullptr;
    const std::uint8_t* bytes = nullptr;  // what music decodes, the caller's
    MusicSource source = MusicSource::kSilent;
    bool deviceOpen = false;
};
MusicState gMusic;

constexpr int kMixRate = 44100;
constexpr int kMixChunk = 2048;  // sample frames per mixing buffer, about 46 ms

bool tagAt(std::span<const std::uint8_t> b, std::size_t offset, std::string_view tag) {
    if (offset > b.size() || tag.size() > b.size() - offset) return false;
    return std::memcmp(b.data() + offset, tag.data(), tag.size()) == 0;
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// A ProTracker-style module announces its channels at offset 1080, after the
// title and the 31 sample headers; 15-sample modules carry no tag and are not recognised.
bool isModTag(std::span<const std::uint8_t> b) {
    constexpr std::size_t kAt = 1080;
    if (b.size() < kAt + 4) return false;
    static constexpr std::string_view kTags[] = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81",
                                                 "OKTA", "OCTA", "FA04", "FA06", "FA08", "NSMS", "LARD"};
    for (std::string_view tag : kTags)
        if (tagAt(b, kAt, tag)) return true;
    const std::uint8_t* t = b.data() + kAt;
    if (isDigit(t[0]) && tagAt(b, kAt + 1, "CHN")) return true;                                    // 6CHN
    if (isDigit(t[0]) && isDigit(t[1]) && (tagAt(b, kAt + 2, "CH") || tagAt(b, kAt + 2, "CN"))) return true;  // 12CH
    if (tagAt(b, kAt, "TDZ") && isDigit(t[3])) return true;
    return false;
}

bool isMp3(std::span<const std::uint8_t> b) {
    if (tagAt(b, 0, "ID3")) return true;
    if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int layer = (b[1] >> 1) & 3, bitrate = b[2] >> 4, rate = (b[2] >> 2) & 3;
    return layer != 0 && bitrate != 0xF && rate != 3;
}

Mix_MusicType mixerType(MusicFormat format) {
    switch (format) {
    case MusicFormat::kTracker: return MUS_MOD;
    case MusicFormat::kMidi: return MUS_MID;
    case MusicFormat::kWave: return MUS_WAV;
    case MusicFormat::kOgg: return MUS_OGG;
    case MusicFormat::kOpus: return MUS_OPUS;
    case MusicFormat::kFlac: return MUS_FLAC;
    case MusicFormat::kMp3: return MUS_MP3;
    case MusicFormat::kUnknown: break;
    }
    return MUS_NONE;
}

// The decoder of that type over the bytes, or null when it refuses them.
// The bytes are not copied: they must outlive the music.
Mix_Music* openMusic(std::span<const std::uint8_t> bytes, MusicFormat format) {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) return nullptr;
    return Mix_LoadMUSType_RW(rw, mixerType(format), 1);
}

bool isModule(MusicFormat f) { return f == MusicFormat::kTracker || f == MusicFormat::kMidi; }

}  // namespace

MusicSource musicSource() { return gMusic.source; }
bool musicDeviceOpen() { return gMusic.deviceOpen; }

MusicFormat classifyMusic(std::span<const std::uint8_t> b) {
    if (tagAt(b, 0, "Extended Module: ") || tagAt(b, 44, "SCRM") || tagAt(b, 0, "IMPM") || tagAt(b, 0, "MTM") ||
        tagAt(b, 0, "MMD0") || tagAt(b, 0, "MMD1") || tagAt(b, 0, "MMD2") || tagAt(b, 0, "MMD3") ||
        tagAt(b, 0, "OKTASONG") || tagAt(b, 20, "!Scream!") || tagAt(b, 0, "MAS_UTrack_V00") ||
        tagAt(b, 44, "PTMF") || tagAt(b, 0, "FAR\xFE") || tagAt(b, 0, "DMDL") || isModTag(b))
        return MusicFormat::kTracker;
    if (tagAt(b, 0, "MThd") || (tagAt(b, 0, "RIFF") && tagAt(b, 8, "RMID"))) return MusicFormat::kMidi;
    if ((tagAt(b, 0, "RIFF") && tagAt(b, 8, "WAVE")) || (tagAt(b, 0, "FORM") && tagAt(b, 8, "AIF")))
        return MusicFormat::kWave;
    if (tagAt(b, 0, "OggS")) return tagAt(b, 28, "OpusHead") ? MusicFormat::kOpus : MusicFormat::kOgg;
    if (tagAt(b, 0, "fLaC")) return MusicFormat::kFlac;
    if (isMp3(b)) return MusicFormat::kMp3;
    return MusicFormat::kUnknown;
}

int openMusicDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(kMixRate, MIX_DEFAULT_FORMAT, 2, kMixChunk) != 0) {
        logLine("Warning : no audio device (%s), playing without music", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kFailed;
    }
    gMusic.deviceOpen = true;
    return kOk;
}

int playMusic(std::span<const std::uint8_t> bytes) {
    MusicState& m = gMusic;
    const MusicFormat format = classifyMusic(bytes);
    // Modules first (tracker formats, then MIDI when the machine has a synthesiser);
    // a module repeats for as long as the show lasts.
    if (m.music) {  // another player's music gives way: one device, one piece at a time
        Mix_HaltMusic();
        Mix_FreeMusic(m.music);
        m.music = nullptr;
    }
    m.bytes = nullptr;
    if (isModule(format) && (m.music = openMusic(bytes, format)) && Mix_PlayMusic(m.music, -1) == 0) {
        m.source = MusicSource::kModule;
        m.bytes = bytes.data();
        return kOk;
    }
    if (m.music) Mix_FreeMusic(m.music);
    m.music = nullptr;
    // Then as a stream, played once.
    if (!isModule(format) && format != MusicFormat::kUnknown && (m.music = openMusic(bytes, format)) &&
        Mix_PlayMusic(m.music, 0) == 0) {
        m.source = MusicSource::kStream;
        m.bytes = bytes.data();
        return kOk;
    }
    if (m.music) Mix_FreeMusic(m.music);
    m.music = nullptr;
    return kCannotOpen;
}

void closeMusic() {
    MusicState& m = gMusic;
    if (m.music) {
        Mix_HaltMusic();
        Mix_FreeMusic(m.music);
        m.music = nullptr;
    }
    m.bytes = nullptr;
    m.source = MusicSource::kSilent;
    if (m.deviceOpen) {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m.deviceOpen = false;
    }
}

void pauseMusic() {
    if (gMusic.music) Mix_PauseMusic();
}

void resumeMusic() {
    if (gMusic.music) Mix_ResumeMusic();
}

bool musicPaused() { return gMusic.music && Mix_PausedMusic() == 1; }

bool musicPlaysFrom(const std::uint8_t* bytes) { return gMusic.music && bytes && gMusic.bytes == bytes; }

bool seekMusic(double seconds) {
    MusicState& m = gMusic;
    if (!m.music || !(seconds >= 0.0)) return false;
    const bool module = m.source == MusicSource::kModule;
    // The length where the decoder knows it (0 or less where it does not).
    const double length = Mix_MusicDuration(m.music);
    if (module && length > 0.0) seconds = std::fmod(seconds, length);
    const bool paused = Mix_PausedMusic() == 1;
    if (!module && length > 0.0 && seconds >= length) {
        Mix_HaltMusic();  // a stream plays once: past its end it is over
        return true;
    }
    if (!Mix_PlayingMusic()) {
        // A stream that had ended starts again, and is then moved.
        if (Mix_PlayMusic(m.music, module ? -1 : 0) != 0) return false;
        if (paused) Mix_PauseMusic();
    }
    return Mix_SetMusicPosition(seconds) == 0;
}

}  // namespace mirvak
