#include "platform/display_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/log.h"

namespace mirvak {

// Everything the window needs between create and destroy; the plain heap holds it,
// as the display's own objects are not the player's records.
struct SdlDisplay::State {
    Options options;
    SDL_Window* window = nullptr;
    // Where a frame is drawn when the window's own pixels cannot take it as it is
    // (scaled to a larger screen, or a pixel layout other than 32-bit RGB): width ×
    // height ARGB8888, blitted into the window at present. Made on first need.
    SDL_Surface* staging = nullptr;
    SDL_Surface* shown = nullptr;     // the window's surface locked for this frame, when drawn into directly
    int width = 0, height = 0;
    std::uint32_t* locked = nullptr;  // the frame's pixels between lockFrame and presentFrame
    int lockedPitch = 0;              // in pixels
    bool direct = false;              // the last frame was drawn into the window's surface
    bool videoUp = false;
    bool windowed = true;
    bool active = true;
    bool closing = false;  // a failed mode switch closes the window on the next poll
};

namespace {

// "<what failed> (<SDL's reason>). Mirvak will now stop." in a message box when
// the video driver can show one; always the same line in the log.
void reportFailure(const SdlDisplay::Options& options, SDL_Window* window, const char* whatFailed) {
    const char* reason = SDL_GetError();
    char text[kLogLineMax + 1];
    std::snprintf(text, sizeof text, "%s (%s). Mirvak will now stop.", whatFailed,
                  reason && *reason ? reason : "no reason given");
    logLine("%s", text);
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = !driver || std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen";
    if (options.messageBoxes && !headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kDisplayCaption, text, window);
}

// Without an X or Wayland display only the console's own (KMSDRM) can show a
// window; probing the others prints their complaints to stderr. SDL_VIDEODRIVER,
// when set, overrides this default.
void chooseVideoDriver() {
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "KMSDRM");
}

struct KeyPair {
    SDL_Keycode sdl;
    std::int32_t virtualKey;
};
// The keys with a virtual-key code of their own; letters and digits are mapped by range.
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},     {SDLK_RETURN, 0x0D},   {SDLK_KP_ENTER, 0x0D},
    {SDLK_PAUSE, 0x13},     {SDLK_ESCAPE, 0x1B},  {SDLK_SPACE, 0x20},    {SDLK_PAGEUP, 0x21},
    {SDLK_PAGEDOWN, 0x22},  {SDLK_END, 0x23},     {SDLK_HOME, 0x24},     {SDLK_LEFT, 0x25},
    {SDLK_UP, 0x26},        {SDLK_RIGHT, 0x27},   {SDLK_DOWN, 0x28},     {SDLK_PRINTSCREEN, 0x2C},
    {SDLK_INSERT, 0x2D},    {SDLK_DELETE, 0x2E},  {SDLK_KP_MULTIPLY, 0x6A}, {SDLK_KP_PLUS, 0x6B},
    {SDLK_KP_MINUS, 0x6D},  {SDLK_KP_PERIOD, 0x6E}, {SDLK_KP_DIVIDE, 0x6F},
    // The punctuation keys of a US layout, by the character they give there.
    {SDLK_COMMA, 0xBC},     {SDLK_PERIOD, 0xBE},  {SDLK_LEFTBRACKET, 0xDB}, {SDLK_RIGHTBRACKET, 0xDD},
};

// Full screen at the configured resolution when the screen offers it exactly;
// otherwise the desktop, with the frame scaled into it. Cursor hidden and the
// screen saver held off while there.
bool enterFullScreen(SdlDisplay::State& s) {
    const int screen = std::max(SDL_GetWindowDisplayIndex(s.window), 0);
    SDL_DisplayMode want{SDL_PIXELFORMAT_RGB888, s.width, s.height, 0, nullptr};
    SDL_DisplayMode mode{};
    bool ok = SDL_GetClosestDisplayMode(screen, &want, &mode) && mode.w == s.width && mode.h == s.height &&
              SDL_SetWindowDisplayMode(s.window, &mode) == 0 &&
              SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN) == 0;
    if (!ok) {
        // Cover the screen first: without a window manager the X server leaves a
        // full-screen window where and as large as it was.
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(screen, &bounds) == 0) {
            SDL_SetWindowPosition(s.window, bounds.x, bounds.y);
            SDL_SetWindowSize(s.window, bounds.w, bounds.h);
        }
        ok = SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    }
    if (!ok) {
        SDL_SetWindowFullscreen(s.window, 0);
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_DisableScreenSaver();
    s.windowed = false;
    return true;
}

// Back to a centred window whose client area is the frame.
void leaveFullScreen(SdlDisplay::State& s) {
    SDL_SetWindowFullscreen(s.window, 0);
    SDL_SetWindowSize(s.window, s.width, s.height);
    SDL_SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_EnableScreenSaver();
    s.windowed = true;
}

// The window's pixels can be the frame itself (no copy at present) when they
// are exactly the frame's size and 32-bit RGB with the same channel order; the
// alpha byte, whatever is in it, is not shown.
bool drawsDirectly(const SDL_Surface& surface, int width, int height) {
    const Uint32 format = surface.format->format;
    return surface.w == width && surface.h == height &&
           (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) && surface.pitch % 4 == 0 &&
           surface.pitch / 4 >= width;
}

// The largest rectangle of the frame's aspect centred in the window's surface.
SDL_Rect letterbox(const SDL_Surface& surface, int width, int height) {
    SDL_Rect r{0, 0, surface.w, surface.h};
    if (std::int64_t(surface.w) * height > std::int64_t(surface.h) * width)
        r.w = int(std::int64_t(surface.h) * width / height);
    else
        r.h = int(std::int64_t(surface.w) * height / width);
    r.x = (surface.w - r.w) / 2;
    r.y = (surface.h - r.h) / 2;
    return r;
}

// Where a point of the window lies in the frame: the same point when the window
// shows the frame as it is, else scaled back out of the letterbox.
struct FrameScale {
    float x0 = 0.0f, y0 = 0.0f;  // the frame's top-left corner in the window
    float k = 1.0f;              // frame pixels per window pixel
};

FrameScale frameScale(const SdlDisplay::State& s) {
    int w = 0, h = 0;
    if (s.window) SDL_GetWindowSize(s.window, &w, &h);
    if (w <= 0 || h <= 0 || (w == s.width && h == s.height)) return FrameScale{};
    SDL_Surface sized{};
    sized.w = w;
    sized.h = h;
    const SDL_Rect inside = letterbox(sized, s.width, s.height);
    if (inside.w <= 0) return FrameScale{};
    return FrameScale{float(inside.x), float(inside.y), float(s.width) / float(inside.w)};
}

PointerButton buttonFromSdl(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return PointerButton::kLeft;
    case SDL_BUTTON_MIDDLE: return PointerButton::kMiddle;
    case SDL_BUTTON_RIGHT: return PointerButton::kRight;
    default: return PointerButton::kNone;
    }
}

}  // namespace

std::int32_t virtualKeyFromSdl(std::int32_t code) {
    if (code >= SDLK_a && code <= SDLK_z) return 'A' + (code - SDLK_a);
    if (code >= SDLK_0 && code <= SDLK_9) return '0' + (code - SDLK_0);
    if (code >= SDLK_F1 && code <= SDLK_F12) return 0x70 + (code - SDLK_F1);
    if (code == SDLK_KP_0) return 0x60;
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return 0x61 + (code - SDLK_KP_1);
    for (const KeyPair& k : kKeys)
        if (k.sdl == code) return k.virtualKey;
    return 0;
}

bool sdlVideoAvailable(std::string* reason) {
    chooseVideoDriver();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (reason) *reason = SDL_GetError();
        if (reason && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("SDL_VIDEODRIVER"))
            *reason = "DISPLAY and WAYLAND_DISPLAY are not set, and the console has no video: " + *reason;
        return false;
    }
    // SDL falls back to drawing nowhere when no screen answers; nobody could see
    // the window or press Escape in it.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    const bool nowhere = driver == "offscreen" || driver == "dummy";
    if (nowhere && reason) *reason = "no screen; SDL offers only its \"" + std::string(driver) + "\" video driver";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return !nowhere;
}

SdlDisplay::SdlDisplay() : SdlDisplay(Options{}) {}
SdlDisplay::SdlDisplay(Options options) : state_(std::make_unique<State>()) { state_->options = options; }
SdlDisplay::~SdlDisplay() { destroy(); }

bool SdlDisplay::fullScreen() const { return state_->window && !state_->windowed; }
bool SdlDisplay::active() const { return state_->active; }
std::uint32_t SdlDisplay::timerMs() { return SDL_GetTicks(); }

bool SdlDisplay::create(const DisplayMode& mode) {
    destroy();
    State& s = *state_;
    s = State{s.options};
    if (mode.width <= 0 || mode.height <= 0) return false;
    s.width = mode.width;
    s.height = mode.height;
    // The screen saver is held off only in full screen (SDL would hold it off always).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    chooseVideoDriver();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        logLine("Error : the player window could not be created (%s)", SDL_GetError());
        return false;
    }
    s.videoUp = true;
    // On X the window's pixels are the server's shared image, not a texture SDL
    // would draw through OpenGL (on a CPU-only machine, once more on the CPU).
    // Other drivers have no pixels of their own; SDL_FRAMEBUFFER_ACCELERATION in
    // the environment still decides otherwise.
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Not resizable: the client area is the frame, and the frame size is fixed for the run.
    s.window = SDL_CreateWindow(mode.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.width, s.height,
                                SDL_WINDOW_HIDDEN);
    if (!s.window) {
        logLine("Error : the player window could not be created (%s)", SDL_GetError());
        destroy();
        return false;
    }
    if (!SDL_GetWindowSurface(s.window)) {
        reportFailure(s.options, s.window, kDisplayInitFailed);
        destroy();
        return false;
    }
    s.windowed = true;
    if (mode.fullScreen && !enterFullScreen(s)) {
        reportFailure(s.options, s.window, kDisplayInitFailed);
        destroy();
        return false;
    }
    SDL_ShowWindow(s.window);
    s.active = true;
    return true;
}

bool SdlDisplay::toggleFullScreen() {
    State& s = *state_;
    if (!s.window) return false;
    if (!s.windowed) {
        leaveFullScreen(s);
        return true;
    }
    if (enterFullScreen(s)) return true;
    reportFailure(s.options, s.window, kDisplaySwitchFailed);
    s.closing = true;
    return false;
}

DisplayEvent SdlDisplay::poll(DisplayInput& input) {
    State& s = *state_;
    if (s.closing || !s.window) return DisplayEvent::kQuit;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: return DisplayEvent::kQuit;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: return DisplayEvent::kQuit;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN: s.active = false; break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_MAXIMIZED: s.active = true; break;
            default: break;
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode sym = e.key.keysym.sym;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            if (sym == SDLK_ESCAPE) return DisplayEvent::kQuit;
            if (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
                if (e.key.repeat) break;  // holding the keys must not flip the mode back and forth
                if (!toggleFullScreen()) return DisplayEvent::kQuit;
                break;
            }
            if (alt) break;  // Alt+key belongs to the window manager (menus, switching), not to the player
            if (const std::int32_t vk = virtualKeyFromSdl(sym)) {
                input.key = vk;
                return DisplayEvent::kKey;
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const PointerButton button = buttonFromSdl(e.button.button);
            if (button == PointerButton::kNone) break;
            const FrameScale f = frameScale(s);
            input.action = e.type == SDL_MOUSEBUTTONDOWN ? PointerAction::kPress : PointerAction::kRelease;
            input.button = button;
            input.x = (float(e.button.x) - f.x0) * f.k;
            input.y = (float(e.button.y) - f.y0) * f.k;
            input.dx = input.dy = 0.0f;
            return DisplayEvent::kPointer;
        }
        case SDL_MOUSEMOTION: {
            const FrameScale f = frameScale(s);
            input.action = PointerAction::kMove;
            input.button = PointerButton::kNone;
            input.x = (float(e.motion.x) - f.x0) * f.k;
            input.y = (float(e.motion.y) - f.y0) * f.k;
            input.dx = float(e.motion.xrel) * f.k;
            input.dy = float(e.motion.yrel) * f.k;
            return DisplayEvent::kPointer;
        }
        case SDL_MOUSEWHEEL: {
            const int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (steps == 0) break;
            input.action = PointerAction::kWheel;
            input.button = PointerButton::kNone;
            input.wheel = steps;
            return DisplayEvent::kPointer;
        }
        case SDL_DROPFILE: {
            // SDL hands over a copy of the name, which is ours to free.
            input.path = e.drop.file ? e.drop.file : "";
            SDL_free(e.drop.file);
            if (input.path.empty()) break;
            return DisplayEvent::kDrop;
        }
        default: break;
        }
    }
    return s.active ? DisplayEvent::kNone : DisplayEvent::kIdle;
}

void SdlDisplay::waitForEvent() {
    if (state_->window) SDL_WaitEvent(nullptr);
}

bool SdlDisplay::lockFrame(FrameLock& frame) {
    State& s = *state_;
    // Asked for every frame: a mode switch or resize replaces the window's surface.
    SDL_Surface* surface = s.window ? SDL_GetWindowSurface(s.window) : nullptr;
    if (!surface) {
        reportFailure(s.options, s.window, kDisplayFrameFailed);
        return false;
    }
    SDL_Surface* target = surface;
    if (!drawsDirectly(*surface, s.width, s.height)) {
        if (!s.staging) {
            // In the window's own layout when it is one of ours, so scaling is a plain stretch.
            const Uint32 layout = surface->format->format == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888
                                                                                     : SDL_PIXELFORMAT_ARGB8888;
            s.staging = SDL_CreateRGBSurfaceWithFormat(0, s.width, s.height, 32, layout);
            // The frame's alpha is not coverage: copied, never blended.
            if (s.staging) SDL_SetSurfaceBlendMode(s.staging, SDL_BLENDMODE_NONE);
        }
        target = s.staging;
    }
    if (!target || SDL_LockSurface(target) != 0) {
        reportFailure(s.options, s.window, kDisplayFrameFailed);
        return false;
    }
    s.shown = target == surface ? surface : nullptr;
    s.direct = s.shown != nullptr;
    s.locked = static_cast<std::uint32_t*>(target->pixels);
    s.lockedPitch = target->pitch / 4;
    frame = FrameLock{s.locked, s.lockedPitch};
    return true;
}

bool SdlDisplay::presentFrame() {
    State& s = *state_;
    if (!s.locked) {
        reportFailure(s.options, s.window, kDisplayFrameFailed);
        return false;
    }
    if (onFrame) onFrame(s.locked, s.width, s.height, s.lockedPitch);
    s.locked = nullptr;
    s.lockedPitch = 0;
    bool ok = true;
    if (s.shown) {
        SDL_UnlockSurface(s.shown);
        s.shown = nullptr;
    } else {
        SDL_UnlockSurface(s.staging);
        SDL_Surface* surface = SDL_GetWindowSurface(s.window);
        ok = surface != nullptr;
        if (ok) {
            // Black bars beside (or above and below) the frame when the screen's aspect differs.
            const SDL_Rect inside = letterbox(*surface, s.width, s.height);
            const SDL_Rect bars[2] = {
                inside.w < surface->w ? SDL_Rect{0, 0, inside.x, surface->h} : SDL_Rect{0, 0, surface->w, inside.y},
                inside.w < surface->w ? SDL_Rect{inside.x + inside.w, 0, surface->w - inside.x - inside.w, surface->h}
                                      : SDL_Rect{0, inside.y + inside.h, surface->w, surface->h - inside.y - inside.h},
            };
            SDL_Rect to = inside;  // the blit may clip it
            ok = SDL_FillRects(surface, bars, 2, SDL_MapRGB(surface->format, 0, 0, 0)) == 0 &&
                 SDL_BlitScaled(s.staging, nullptr, surface, &to) == 0;
        }
    }
    if (!ok || SDL_UpdateWindowSurface(s.window) != 0) {
        reportFailure(s.options, s.window, kDisplayFrameFailed);
        return false;
    }
    return true;
}

bool SdlDisplay::presentsDirectly() const { return state_->window && state_->direct; }

void SdlDisplay::destroy() {
    State& s = *state_;
    if (s.shown) SDL_UnlockSurface(s.shown);
    if (s.staging) SDL_FreeSurface(s.staging);  // unlocks it too
    if (s.window) SDL_DestroyWindow(s.window);  // frees the window's surface
    s.shown = nullptr;
    s.staging = nullptr;
    s.locked = nullptr;
    s.window = nullptr;
    if (s.videoUp) {
        SDL_ShowCursor(SDL_ENABLE);
        SDL_EnableScreenSaver();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s.videoUp = false;
    }
    s.windowed = true;
}

}  // namespace mirvak
