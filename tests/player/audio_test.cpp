/*
 * Tests music playback against SDL's disk audio driver, so that sound meant for the speakers lands
 * in a raw file under a temporary directory. The Audio fixture points SDL at that driver before
 * each test. Afterwards it stops the fixture's music, frees every tracked block and quits SDL, so
 * each test begins with no device open. Most tests set a path on a PlayerMusic, call startAudio,
 * check musicSource, pausing and seeking, then call stopAudio and expect the memory tracker's list
 * to be empty. A separate test runs classifyMusic over known file headers and over every short
 * prefix of them.
 */
#include "player/audio.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "tests/support/music_files.h"
#include "storage/content.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Counts overlapping matches, because each search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Music through SDL's disk audio driver: what would reach the speakers goes to a
// file in the test's directory instead.
class Audio : public ::testing::Test {
protected:
    // Frees leftover tracked blocks first, so later head == nullptr checks see only this test's
    // allocations. The environment must be set before SDL starts its audio subsystem, and
    // deleteLog keeps log() to this test's lines.
    void SetUp() override {
        trackedFreeAll();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (home / "audio.raw").c_str(), 1);
        deleteLog();
    }
    // Music is stopped before trackedFreeAll because the loaded file is a tracked block that
    // stopAudio releases. SDL_Quit lets the next test's driver variables take effect.
    void TearDown() override {
        stopAudio(music);
        trackedFreeAll();
        SDL_Quit();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    std::string log() const { return home.read("Mirvak.log"); }
    // snprintf cuts a path that is too long for the fixed buffer and always terminates it.
    void setPath(const std::string& path) {
        std::snprintf(music.path, sizeof music.path, "%s", path.c_str());
    }

    test::TempDir home;
    // Left default-constructed with no path, which NoPathMeansSilenceWithoutAMessage relies on.
    PlayerMusic music;
    Content content_;
};

TEST(MusicFormat, FirstBytesName) {
    std::string mod = test::trackerModule();
    // The 8CHN and 12CH cases put a four-byte tag at offset 1080, so 1083 bytes cannot hold a
    // whole tag there. A partial tag must come out unknown.
    std::string shortMod = mod.substr(0, 1083);  // the tag cut off
    std::string xm = "Extended Module: demo";
    std::string s3m = std::string(44, ' ') + "SCRM";
    std::string it = "IMPM....";
    std::string ch8 = std::string(1080, '\0') + "8CHN";
    std::string ch12 = std::string(1080, '\0') + "12CH";
    std::string midi = "MThd\0\0\0\6";
    std::string wav = test::waveFile();
    std::string ogg = "OggS" + std::string(24, '\0') + "\x01vorbis";
    std::string opus = "OggS" + std::string(24, '\0') + "OpusHead";
    std::string flac = "fLaC\0\0\0\"";
    std::string id3 = "ID3\4\0";
    std::string mpegFrame = "\xFF\xFB\x90\x64";
    std::string badFrame = "\xFF\xFB\xF0\x64";  // bitrate index 15 does not exist
    std::string text = "this is not music at all";
    // bytes refers to the local strings above, which outlive the array.
    const struct { const char* name; const std::string& bytes; MusicFormat expect; } cases[] = {
        {"M.K. module", mod, MusicFormat::kTracker},       {"module cut before its tag", shortMod, MusicFormat::kUnknown},
        {"XM", xm, MusicFormat::kTracker},                 {"S3M", s3m, MusicFormat::kTracker},
        {"IT", it, MusicFormat::kTracker},                 {"8 channels", ch8, MusicFormat::kTracker},
        {"12 channels", ch12, MusicFormat::kTracker},      {"MIDI", midi, MusicFormat::kMidi},
        {"WAV", wav, MusicFormat::kWave},                  {"Ogg Vorbis", ogg, MusicFormat::kOgg},
        {"Ogg Opus", opus, MusicFormat::kOpus},            {"FLAC", flac, MusicFormat::kFlac},
        {"MP3 with ID3", id3, MusicFormat::kMp3},          {"MP3 frame", mpegFrame, MusicFormat::kMp3},
        {"bad MPEG frame", badFrame, MusicFormat::kUnknown}, {"text", text, MusicFormat::kUnknown},
    };
    for (const auto& c : cases) {
        const auto bytes = bytesOf(c.bytes);
        EXPECT_EQ(classifyMusic(bytes), c.expect) << c.name;
    }
    // Every prefix of every case is classified without reading past its end (ASan).
    for (const auto& c : cases)
        for (std::size_t n = 0; n < c.bytes.size() && n < 1100; ++n) (void)classifyMusic(bytesOf(c.bytes.substr(0, n)));
    // No bytes at all is unknown, not an error.
    EXPECT_EQ(classifyMusic({}), MusicFormat::kUnknown);
}

// With no path, both start and stop report kFailed. This differs from a failed open, whose stop
// still returns kOk.
TEST_F(Audio, NoPathMeansSilenceWithoutAMessage) {
    EXPECT_EQ(startAudio(music, content_), kFailed);
    EXPECT_EQ(stopAudio(music), kFailed);
    EXPECT_EQ(log().find("audio"), std::string::npos);
}

TEST_F(Audio, ModuleAndStreamTakeTheirPaths) {
    const std::string demo = std::string(MIRVAK_SOURCE_DIR) + "/demo/music.mod";
    const struct { const char* name; std::string file; MusicSource expect; } cases[] = {
        {"module", home.write("song.mod", test::trackerModule()), MusicSource::kModule},
        {"wave", home.write("tune.wav", test::waveFile()), MusicSource::kStream},
        {"the demo's module", demo, MusicSource::kModule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPath(c.file);
        // On failure the log is printed so the reason shows up in the test output.
        ASSERT_EQ(startAudio(music, content_), kOk) << log();
        EXPECT_EQ(musicSource(), c.expect);
        EXPECT_EQ(stopAudio(music), kOk);
        EXPECT_EQ(musicSource(), MusicSource::kSilent);
        // Checked inside the loop, so every start/stop pair must release its own file before the
        // next one loads.
        EXPECT_EQ(memoryTracker().head, nullptr);  // the file went with the stop
    }
    // One loading line for each of the three starts, and no error line from any of them.
    EXPECT_EQ(occurrences(log(), "Loading audio file"), 3);
    EXPECT_EQ(log().find("Error"), std::string::npos) << log();
}

TEST_F(Audio, UnreadableAndUndecodableFilesPlaySilently) {
    std::string brokenWave = test::waveFile().substr(0, 30);  // the format chunk cut short
    const struct { const char* name; std::string file; } cases[] = {
        {"missing", home / "nothing-here.ogg"},
        {"not music", home.write("notes.txt", "a text file, no decoder takes this")},
        {"broken wave", home.write("broken.wav", brokenWave)},
        {"empty", home.write("empty.mod", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deleteLog();
        setPath(c.file);
        // A missing file, plain text, a truncated wave and an empty file all fail the same way:
        // kCannotOpen, one error line and silence. Stop afterwards still succeeds and leaves
        // nothing allocated.
        EXPECT_EQ(startAudio(music, content_), kCannotOpen);
        EXPECT_EQ(musicSource(), MusicSource::kSilent);
        EXPECT_EQ(occurrences(log(), "Error while opening audio file"), 1) << log();
        EXPECT_EQ(stopAudio(music), kOk);
        EXPECT_EQ(memoryTracker().head, nullptr);
    }
}

TEST_F(Audio, NoDeviceLogsOneLineAndPlaysSilently) {
    // Overrides the fixture's disk driver, so SDL cannot open any device.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    setPath(home.write("song.mod", test::trackerModule()));
    EXPECT_EQ(startAudio(music, content_), kFailed);
    EXPECT_EQ(musicSource(), MusicSource::kSilent);
    EXPECT_EQ(occurrences(log(), "no audio device"), 1) << log();
    EXPECT_EQ(memoryTracker().head, nullptr);
    EXPECT_EQ(stopAudio(music), kOk);
}

TEST_F(Audio, MusicPausesResumesAndSeeks) {
    // Before any start, seeking fails and pausing changes nothing.
    EXPECT_FALSE(seekMusic(1.0)) << "no music";
    pauseMusic();  // nothing to pause: no harm
    EXPECT_FALSE(musicPaused());
    const std::string files[] = {home.write("song.mod", test::trackerModule()),
                                 home.write("tune.wav", test::waveFile()),
                                 std::string(MIRVAK_SOURCE_DIR) + "/demo/music.mod"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        setPath(file);
        ASSERT_EQ(startAudio(music, content_), kOk) << log();
        // musicPlaysFrom compares against the buffer the file was loaded into, which identifies
        // whose music holds the device.
        EXPECT_TRUE(musicPlaysFrom(music.file.data));
        pauseMusic();
        EXPECT_TRUE(musicPaused());
        EXPECT_TRUE(seekMusic(0.05)) << "tracker modules and WAV seek";
        EXPECT_TRUE(musicPaused()) << "a seek leaves a pause alone";
        EXPECT_FALSE(seekMusic(-1.0));
        resumeMusic();
        EXPECT_FALSE(musicPaused());
        // A position far past the end is still accepted for every file type.
        EXPECT_TRUE(seekMusic(1.0e6)) << "far past the end: a module wraps, a stream is over";
        EXPECT_EQ(stopAudio(music), kOk);
        EXPECT_FALSE(musicPaused());
    }
}

// Two players' music: the one started last takes the device; the first one's
// stop leaves it playing, the last one's stop closes it.
TEST_F(Audio, TheLastMusicStartedTakesTheDevice) {
    // Separate from the fixture's music, which TearDown stops, so this test stops other itself.
    PlayerMusic other;
    std::snprintf(other.path, sizeof other.path, "%s", home.write("other.mod", test::trackerModule()).c_str());
    setPath(home.write("song.mod", test::trackerModule()));
    ASSERT_EQ(startAudio(music, content_), kOk);
    ASSERT_EQ(startAudio(other, content_), kOk);
    EXPECT_FALSE(musicPlaysFrom(music.file.data));
    EXPECT_TRUE(musicPlaysFrom(other.file.data));
    EXPECT_EQ(stopAudio(music), kOk);
    // Stopping clears the file pointer even though the device stays with other.
    EXPECT_EQ(music.file.data, nullptr);
    EXPECT_TRUE(musicPlaysFrom(other.file.data)) << "the other player's music goes on";
    EXPECT_EQ(musicSource(), MusicSource::kModule);
    EXPECT_EQ(stopAudio(other), kOk);
    EXPECT_EQ(musicSource(), MusicSource::kSilent);
    EXPECT_FALSE(musicDeviceOpen());
    EXPECT_EQ(memoryTracker().head, nullptr);
}

// Reads the disk driver's output until it holds at least `bytes`, or gives up
// after a generous while (the driver writes in real time).
std::string diskOutput(const std::string& path, std::size_t bytes) {
    // 500 tries of 10 ms give up after about five seconds. Whatever was written is returned, and
    // the size assertion in the caller then reports the shortfall.
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) >= bytes) break;
        SDL_Delay(10);
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads little-endian pairs and ignores an odd trailing byte: bytes 0x18 and 0xFC form 0xFC18,
// which is -1000, so the peak is 1000.
int peak(const std::string& raw) {  // signed 16-bit samples
    int best = 0;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        const int v = std::int16_t(std::uint8_t(raw[i]) | std::uint8_t(raw[i + 1]) << 8);
        best = std::max(best, std::abs(v));
    }
    return best;
}

TEST_F(Audio, MusicReachesTheOutputAndEachStartPlaysAfresh) {
    const std::string module = home.write("song.mod", test::trackerModule());
    // The same module appears twice, so the second start must again produce sound from a fresh
    // output file.
    const std::string files[] = {module, module, home.write("tune.wav", test::waveFile()),
                                 std::string(MIRVAK_SOURCE_DIR) + "/demo/music.mod"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        setPath(file);
        // Removing the file first means the bytes read back come only from this start.
        std::filesystem::remove(home / "audio.raw");
        ASSERT_EQ(startAudio(music, content_), kOk);
        const std::string raw = diskOutput(home / "audio.raw", 32768);
        EXPECT_EQ(stopAudio(music), kOk);
        ASSERT_GE(raw.size(), 32768u);
        // A peak above 1000 rules out silence or near-silence in the captured output.
        EXPECT_GT(peak(raw), 1000);
    }
}

}  // namespace
}  // namespace mirvak
