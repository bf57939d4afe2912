// What the player's run needs of a display: a window (or a stand-in) that it
// opens in a mode, polls for events (keys, the mouse, files dropped on it),
// locks a frame from, and presents. Plain types only: no SDL type appears here,
// and nothing of the player either. The run drives it: lock → draw → present;
// the display never calls back.
#pragma once

#include <cstdint>
#include <string>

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

enum class DisplayEvent { kNone, kQuit, kKey, kIdle, kPointer, kDrop };

// What a pointer event did. Buttons are pressed and released; a move carries
// the motion since the last one; a wheel turn its steps.
enum class PointerAction { kPress, kRelease, kMove, kWheel };
enum class PointerButton { kNone = 0, kLeft = 1, kMiddle = 2, kRight = 3 };

// The details of an event that poll reports. Positions and motions are in frame
// pixels (a window scaled to a larger screen reports them scaled back), x to the
// right and y down from the frame's top-left pixel.
struct DisplayInput {
    std::int32_t key = 0;                          // kKey: a Windows virtual-key code
    PointerAction action = PointerAction::kMove;   // kPointer
    PointerButton button = PointerButton::kNone;   // kPointer press and release
    float x = 0.0f, y = 0.0f;                      // kPointer: where the pointer is
    float dx = 0.0f, dy = 0.0f;                    // kPointer move: the motion since the last event
    std::int32_t wheel = 0;                        // kPointer wheel: steps, positive away from the user
    std::string path;                              // kDrop: the file dropped on the window
};

class DisplayPort {
public:
    virtual ~DisplayPort() = default;
    // Creates the window and presentation; false on failure (message shown by the port).
    virtual bool create(const DisplayMode& mode) = 0;
    // The next pending event, its details in input: kKey a key pressed, kPointer
    // the mouse, kDrop a file dropped on the window; kIdle = nothing pending and
    // the window minimised (do not draw); kNone = nothing pending, draw a frame.
    virtual DisplayEvent poll(DisplayInput& input) = 0;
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
