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
    // Whether draw() would put anything on the picture (an alert or the busy indicator).
    bool isShowing() const;
    // Takes a window event when an alert is open; true when it was consumed. Pointer events
    // must already be in frame pixels (see the *Pixels helpers).
    bool handleEvent(const SDL_Event& event);
    void pointerDown(float px, float py);
    // A drag on the alert's text scrolls it.
    void pointerMove(float px, float py);
    void pointerUp(float px, float py);
    // The mouse wheel over an alert: positive `clicks` scroll back towards the start.
    void wheel(float clicks);
    // Enter answers with the first button, Escape / the back key with the last.
    bool key(SDL_Keycode key, Uint16 mods);
    void textInput(const char* utf8);
    void textEditing(const char* composition);

    // Draws the overlays for this moment; `seconds` turns the busy indicator.
    void draw(double seconds);
    // Whether draw(seconds) would show something else than the last draw did (an alert came
    // or went, the field, a press or the scroll changed, the busy indicator or the caret
    // moves).
    bool needsDraw(double seconds) const;
    // The frame changed size (the window was resized): pixels and pixels per design unit.
    void setFrame(int frameWidth, int frameHeight, float pixelsPerUnit);

    // A message longer than the alert's box scrolls; these say how far (design units) and how
    // far it can go (0 when it fits). Valid after draw().
    float scrollOffset() const { return m_scroll; }
    float maxScroll() const { return m_maxScroll; }
    // The scroll bar's thumb (frame pixels); empty when the text fits. Valid after draw().
    const SDL_FRect& scrollThumb() const { return m_thumb; }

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
    void scrollTo(float units);
    void drawAlert(double seconds);
    // What a frame of the overlay depends on, to tell whether it needs drawing again.
    struct DrawnState {
        int alertId = 0;
        size_t open = 0;
        bool busy = false;
        int pressed = -1;
        std::string field, composition;
        long caretPhase = 0;
        float scroll = 0;
        int frameW = 0, frameH = 0;
        bool operator==(const DrawnState&) const = default;
    };
    DrawnState currentState(double seconds) const;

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
    // Scrolling of a long text (design units from the top), its limit and where it shows.
    float m_scroll = 0;
    float m_maxScroll = 0;
    SDL_FRect m_textArea{};
    SDL_FRect m_thumb{};
    bool m_dragging = false;
    float m_dragStartY = 0, m_dragStartScroll = 0;
    bool m_drawnOnce = false;
    DrawnState m_drawn;
};

} // namespace platform::sdl
