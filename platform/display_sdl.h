// The player window on SDL2: a window with the mode's title whose client area is
// the frame size, or full screen at that resolution (a display mode change where
// the machine offers the mode, else the desktop scaled with the frame's aspect
// kept). Frames are drawn straight into the window's pixels where they match the
// frame (a window, or full screen in the frame's own mode); otherwise into a frame
// of their own, scaled into the window at present. lockFrame hands the pixels
// over, presentFrame shows them. Keys: Escape closes, Alt+Enter switches window / full screen,
// every other key-down is reported as a Windows virtual-key code. Mouse buttons,
// motion and the wheel are reported in frame pixels, and a file dropped on the
// window by its name. While the window is minimised no frame is drawn. No SDL
// type appears here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/display.h"

namespace mirvak {

// The display's own failures: what failed, then SDL's reason in brackets and
// "Mirvak will now stop.", shown in a message box captioned kDisplayCaption (when
// the video driver can show one) and always logged as the same line.
constexpr const char* kDisplayCaption = "Mirvak";
constexpr const char* kDisplayInitFailed = "The display could not be set up";
constexpr const char* kDisplayFrameFailed = "The next frame could not be displayed";
constexpr const char* kDisplaySwitchFailed = "The switch between window and full screen failed";

class SdlDisplay final : public DisplayPort {
public:
    struct Options {
        bool messageBoxes = true;  // false: failures are only logged (tests, scripts)
    };
    SdlDisplay();
    explicit SdlDisplay(Options options);
    ~SdlDisplay() override;
    SdlDisplay(const SdlDisplay&) = delete;
    SdlDisplay& operator=(const SdlDisplay&) = delete;

    // The window in the mode asked for, with its pixels. false when the window
    // cannot be made (logged) or the presentation cannot be set up
    // (kDisplayInitFailed shown).
    bool create(const DisplayMode& mode) override;
    // Handles window events, Escape and Alt+Enter itself; returns the first key,
    // pointer event or dropped file for the player, kQuit when the window
    // closes, else kNone or kIdle.
    DisplayEvent poll(DisplayInput& input) override;
    void waitForEvent() override;
    // Locks the frame's pixels. false (and kDisplayFrameFailed shown) when they cannot be had.
    bool lockFrame(FrameLock& frame) override;
    // Unlocks the frame and shows it (scaled when it is not the window's own pixels). false (and kDisplayFrameFailed shown) on failure.
    bool presentFrame() override;
    std::uint32_t timerMs() override;
    void destroy() override;

    // Switches between window and full screen, as Alt+Enter does. false when
    // neither the mode nor the scaled desktop could be had (kDisplaySwitchFailed
    // shown; the next poll reports kQuit).
    bool toggleFullScreen();
    bool fullScreen() const;
    bool active() const;  // false while minimised
    // True when the last frame locked was the window's own pixels (shown with no copy).
    bool presentsDirectly() const;
    // Called by presentFrame with the frame as it will be presented (32-bit
    // pixels, pitch in pixels). Tests compare snapshots with it.
    std::function<void(const std::uint32_t* pixels, int width, int height, int pitch)> onFrame;

    struct State;  // the SDL objects, defined in display_sdl.cpp

private:
    std::unique_ptr<State> state_;
};

// True when SDL can open its video device here; otherwise reason says why.
bool sdlVideoAvailable(std::string* reason);
// The Windows virtual-key code of an SDL key code, or 0 for keys the player
// never sees. Letters give their upper-case code whatever Shift or Caps Lock say.
std::int32_t virtualKeyFromSdl(std::int32_t sdlKeycode);

}  // namespace mirvak
