#pragma once

#include "platform/backends/sdl/SdlText.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace platform::sdl {

// The phone's native dialogs, drawn by the engine on top of the scene: the alert on top of
// platform::Alerts (title and message wrapped, buttons, a plain or masked text field with
// keyboard and IME input) and the busy indicator. While an alert is open it takes every
// touch and key; the busy indicator only shows that something is under way and lets input
// through, so a request that never completes cannot lock the player out of the screen.
class ModalOverlay {
  public:
    // Coordinates are frame pixels; pixelsPerUnit scales the dialog's design-unit layout.
    ModalOverlay(SDL_Renderer* renderer, TextRenderer& text, int frameWidth, int frameHeight,
                 float pixelsPerUnit);
    ~ModalOverlay();
    ModalOverlay(const ModalOverlay&) = delete;
    ModalOverlay& operator=(const ModalOverlay&) = delete;

    // Whether an alert is open (input goes to it, not to the scene).
    bool isModal() const;
    // Takes a window event when an alert is open; true when it was consumed. Pointer events
    // must already be in frame pixels (see the *Pixels helpers).
    bool handleEvent(const SDL_Event& event);
    void pointerDown(float px, float py);
    void pointerUp(float px, float py);
    // Enter answers with the first button, Escape / the back key with the last.
    bool key(SDL_Keycode key, Uint16 mods);
    void textInput(const char* utf8);
    void textEditing(const char* composition);

    // Draws the overlays for this moment; `seconds` turns the busy indicator.
    void draw(double seconds);

    // What the field holds and shows (the masked field shows one dot per character).
    const std::string& fieldText() const { return m_field; }
    std::string shownFieldText() const;
    // Where the buttons of the alert on top are (frame pixels), in button order; valid after
    // draw().
    const std::vector<SDL_FRect>& buttonRects() const { return m_buttons; }

    static constexpr size_t kMaxFieldBytes = 256;

  private:
    void syncWithAlerts();
    void answer(int index);

    SDL_Renderer* m_renderer;
    TextRenderer& m_text;
    int m_frameW, m_frameH;
    float m_ppu;
    int m_alertId = 0;
    bool m_hasField = false;
    bool m_masked = false;
    bool m_textInputOn = false;
    std::string m_field;
    std::string m_composition;
    std::vector<SDL_FRect> m_buttons;
    SDL_FRect m_fieldRect{};
    int m_pressed = -1;
};

} // namespace platform::sdl
