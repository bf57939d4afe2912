// What the player's run needs of a display: a window (or a stand-in) that it
// opens in a mode, polls for events, locks a frame from, and presents. Plain
// types only: no SDL type appears here, and nothing of the player either. The
// run drives it: lock → draw → present; the display never calls back.
#pragma once

#include <cstdint>

namespace mirvak {

struct DisplayMode {
    const char* title = "";
    std::int32_t width = 0;     // frame size in pixels
    std::int32_t height = 0;
    bool fullScreen = false;
};

// A locked back buffer: width × height pixels 0xAARRGGBB inside rows of pitch
// pixels, holding whatever was there before (the player clears it).
struct FrameLock {
    std::uint32_t* pixels = nullptr;
    std::int32_t pitch = 0;     // 32-bit pixels per row
};

enum class DisplayEvent { kNone, kQuit, kKey, kIdle };

class DisplayPort {
public:
    virtual ~DisplayPort() = default;
    // Creates the window and presentation; false on failure (message shown by the port).
    virtual bool create(const DisplayMode& mode) = 0;
    // The next pending event: kKey fills key (a Windows virtual-key code);
    // kIdle = nothing pending and the window minimised (do not draw); kNone =
    // nothing pending, draw a frame.
    virtual DisplayEvent poll(std::int32_t& key) = 0;
    // Blocks until an event is pending; called after kIdle.
    virtual void waitForEvent() {}
    // Locks the back buffer for one frame. false (message shown) when it cannot be had.
    virtual bool lockFrame(FrameLock& frame) = 0;
    // Unlocks the frame drawn since lockFrame and shows it. false (message shown) on failure.
    virtual bool presentFrame() = 0;
    // The millisecond timer of frame pacing.
    virtual std::uint32_t timerMs() = 0;
    // The animation clock in milliseconds when the display keeps its own (a
    // headless display simulates one); false for the system's.
    virtual bool clockMs(std::int32_t& now) {
        (void)now;
        return false;
    }
    virtual void destroy() = 0;
};

}  // namespace mirvak
