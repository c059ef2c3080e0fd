/*
 * Draws the open alert and the busy indicator over the frame, and turns keys, typed text and
 * pointer presses into an answer for Alerts. Alerts owns the list of open alerts; this code keeps
 * the field text, press and scroll of the top one, and syncWithAlerts() resets them when another
 * alert takes its place. The layout is worked out in drawAlert(), which stores the button
 * rectangles, text area and scroll limit that the input handlers test against, so hits follow the
 * last drawn picture. draw() also keeps a snapshot of its inputs, which needsDraw() compares with
 * the present ones.
 */
#include "platform/backends/sdl/SdlOverlay.h"

#include "platform/services/Alerts.h"

#include <algorithm>
#include <cmath>

namespace platform::sdl {

namespace {

// Also used for the label of the first button, the one Enter answers with; the other buttons use
// the body font.
constexpr const char* kTitleFont = "Helvetica-Bold";
constexpr const char* kBodyFont = "Helvetica";
// Dialog metrics in design units (the window is 320 units wide).
constexpr float kBoxWidth = 270, kPad = 16, kGap = 6, kTitleSize = 17, kMessageSize = 13,
                kFieldHeight = 28, kButtonHeight = 44, kButtonTextSize = 16;

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so a two-byte letter
// counts once.
size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Pops continuation bytes up to and including the byte that starts the character: for E2 97 8F all
// three go. An empty string stays empty.
void popUtf8(std::string& s) {
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

// The right and bottom edges are outside, so a point on the border shared by two neighbouring
// buttons hits just one of them.
bool inside(const SDL_FRect& r, float x, float y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The renderer keeps this draw colour afterwards. A translucent colour mixes with the picture only
// under a blending draw mode, which is not set here.
void fill(SDL_Renderer* r, const SDL_FRect& rect, SDL_Color c) {
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(r, &rect);
}

// A quad of one colour through the geometry path (rotated spokes of the busy indicator).
void fillQuad(SDL_Renderer* r, const SDL_FPoint p[4], SDL_Color c) {
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {p[i], c, {0, 0}};
    // Two triangles share the diagonal from corner 0 to corner 2, so the corners must be given in
    // order around the quad.
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r, nullptr, v, 4, idx, 6);
}

} // namespace

// The renderer and the text renderer are borrowed, not owned, and must outlive the overlay.
ModalOverlay::ModalOverlay(SDL_Renderer* renderer, TextRenderer& text, int frameWidth,
                           int frameHeight, float pixelsPerUnit)
    : m_renderer(renderer), m_text(text), m_frameW(frameWidth), m_frameH(frameHeight),
      m_ppu(pixelsPerUnit) {}

// Only stores the values. Button rectangles and the scroll limit remain those of the last draw
// until the next one; a changed width or height makes needsDraw() true.
void ModalOverlay::setFrame(int frameWidth, int frameHeight, float pixelsPerUnit) {
    m_frameW = frameWidth;
    m_frameH = frameHeight;
    m_ppu = pixelsPerUnit;
}

ModalOverlay::DrawnState ModalOverlay::currentState(double seconds) const {
    const Alerts& alerts = Alerts::getInstance();
    const auto& open = alerts.openAlerts();
    DrawnState s;
    // The alert on top is the last in the list; 0 stands for none, as in syncWithAlerts().
    s.alertId = open.empty() ? 0 : open.back().id;
    s.open = open.size();
    s.busy = alerts.isBusyShown();
    s.pressed = m_pressed;
    s.field = m_field;
    s.composition = m_composition;
    // The caret blinks twice a second, only in an alert with a field.
    s.caretPhase = m_hasField && !open.empty() ? static_cast<long>(seconds * 2) % 2 : 0;
    s.scroll = m_scroll;
    s.frameW = m_frameW;
    s.frameH = m_frameH;
    return s;
}

bool ModalOverlay::needsDraw(double seconds) const {
    // The busy indicator turns all the time it shows.
    if (Alerts::getInstance().isBusyShown()) return true;
    // Before the first draw there is no snapshot to compare with.
    return !m_drawnOnce || !(currentState(seconds) == m_drawn);
}

// The limit is in design units and comes from the last draw. It is 0 for a new alert until it has
// been drawn, so scrolling does nothing before that.
void ModalOverlay::scrollTo(float units) {
    m_scroll = std::clamp(units, 0.0f, m_maxScroll);
}

void ModalOverlay::wheel(float clicks) {
    syncWithAlerts();
    // One click moves three lines of 13 * 1.2 = 15.6 units, 46.8 units in all.
    if (isModal()) scrollTo(m_scroll - clicks * 3 * kMessageSize * 1.2f);
}

// Text input is a global SDL state, so it is switched off only if this overlay had switched it on.
ModalOverlay::~ModalOverlay() {
    if (m_textInputOn) SDL_StopTextInput();
}

bool ModalOverlay::isModal() const {
    return !Alerts::getInstance().openAlerts().empty();
}

bool ModalOverlay::isShowing() const {
    return isModal() || Alerts::getInstance().isBusyShown();
}

// Runs first in the input handlers and in draw(), because alerts can open or close between calls.
// It does nothing while the same alert stays on top and text input already matches it.
void ModalOverlay::syncWithAlerts() {
    const auto& open = Alerts::getInstance().openAlerts();
    const int topId = open.empty() ? 0 : open.back().id;
    // This also runs when the last alert closes: the id becomes 0, the field is emptied and text
    // input stops below.
    if (topId != m_alertId) {
        // A different alert came to the top: its field starts from its own initial text.
        m_alertId = topId;
        m_field.clear();
        m_composition.clear();
        // A press or drag begun on the previous alert must not carry over to the new one.
        m_pressed = -1;
        m_scroll = m_maxScroll = 0;
        m_dragging = false;
        m_hasField = !open.empty() && open.back().alert.field != AlertField::None;
        m_masked = !open.empty() && open.back().alert.field == AlertField::Masked;
        if (m_hasField) m_field = open.back().alert.fieldText.substr(0, kMaxFieldBytes);
    }
    // SDL is called only on a change, so going from one alert with a field straight to another
    // leaves text input running.
    if (m_hasField != m_textInputOn) {
        if (m_hasField)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
        m_textInputOn = m_hasField;
    }
}

// Closes the alert on top with the given button index. The order matters: the text is copied out
// before the field is cleared, and the handler runs before the final sync, which then picks up
// whichever alert is on top.
void ModalOverlay::answer(int index) {
    Alerts& alerts = Alerts::getInstance();
    if (alerts.openAlerts().empty()) return;
    // An alert without a field is answered with an empty text.
    const std::string text = m_hasField ? m_field : std::string();
    // Forget this alert's field before the handler runs: it may open the next prompt.
    m_field.clear();
    m_composition.clear();
    m_pressed = -1;
    alerts.answer(index, text);
    syncWithAlerts();
}

// Masking affects only what is drawn; answer() passes on the real text. Dots are counted per
// character, so a two-byte letter shows one dot.
std::string ModalOverlay::shownFieldText() const {
    if (!m_masked) return m_field;
    std::string dots;
    for (size_t i = utf8Length(m_field); i > 0; --i)
        dots += "\xE2\x97\x8F"; // U+25CF
    return dots;
}

// Uses the button rectangles of the last draw. Nothing is answered yet: the press is only
// remembered, for highlighting and for pointerUp().
void ModalOverlay::pointerDown(float px, float py) {
    syncWithAlerts();
    m_pressed = -1;
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (inside(m_buttons[i], px, py)) m_pressed = static_cast<int>(i);
    // A drag starts only off the buttons and only when the text overflows its place.
    m_dragging = m_pressed < 0 && m_maxScroll > 0 && inside(m_textArea, px, py);
    m_dragStartY = py;
    m_dragStartScroll = m_scroll;
}

// The offset is worked out from where the drag began, so rounding does not add up over many moves.
// At 2 pixels per unit, moving the finger up 20 pixels scrolls 10 units further down.
void ModalOverlay::pointerMove(float, float py) {
    // The text follows the finger, as a list does.
    if (m_dragging && m_ppu > 0) scrollTo(m_dragStartScroll - (py - m_dragStartY) / m_ppu);
}

// The sync drops the press if another alert came to the top since pointerDown(). The press and
// drag are then cleared whether or not the release hits the button.
void ModalOverlay::pointerUp(float px, float py) {
    syncWithAlerts();
    m_dragging = false;
    const int pressed = m_pressed;
    m_pressed = -1;
    // A press counts only when it is let go on the same button, as on the phone.
    if (pressed >= 0 && pressed < static_cast<int>(m_buttons.size()) &&
        inside(m_buttons[pressed], px, py))
        answer(pressed);
}

// Returns true for every key while an alert is open, even those it ignores, so that they do not
// reach the scene. With no alert open it returns false.
bool ModalOverlay::key(SDL_Keycode key, Uint16 mods) {
    syncWithAlerts();
    const auto& open = Alerts::getInstance().openAlerts();
    if (open.empty()) return false;
    const int buttons = static_cast<int>(open.back().alert.buttons.size());
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // While the IME is composing, Enter belongs to the composition.
        if (m_composition.empty()) answer(0);
        return true;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
        // With two buttons this answers 1. With none, the lower bound turns -1 into 0.
        if (m_composition.empty()) answer(std::max(buttons - 1, 0));
        return true;
    case SDLK_BACKSPACE:
        // During a composition Backspace edits the IME's text, so the field is left alone.
        if (m_hasField && m_composition.empty()) popUtf8(m_field);
        return true;
    case SDLK_UP:
    case SDLK_DOWN: {
        const float line = kMessageSize * 1.2f;
        scrollTo(m_scroll + (key == SDLK_UP ? -line : line));
        return true;
    }
    // The text area is in pixels and is converted to units first: 200 pixels at 2 per unit give
    // 100 - 13 = 87 units. A step is never shorter than one line, and the divisor is kept above
    // zero.
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN: {
        // A page less one line, so the line read last stays in sight.
        const float page =
            std::max(kMessageSize * 1.2f, m_textArea.h / std::max(m_ppu, 0.01f) - kMessageSize);
        scrollTo(m_scroll + (key == SDLK_PAGEUP ? -page : page));
        return true;
    }
    // With a field open, Home and End are swallowed without scrolling.
    case SDLK_HOME:
        if (!m_hasField) scrollTo(0);
        return true;
    case SDLK_END:
        if (!m_hasField) scrollTo(m_maxScroll);
        return true;
    case SDLK_v:
        if ((mods & KMOD_CTRL) && m_hasField) {
            // SDL hands over an allocated copy that must be released with SDL_free. Pasted text
            // goes through textInput(), so the same filter and length limit apply.
            if (char* clip = SDL_GetClipboardText()) {
                textInput(clip);
                SDL_free(clip);
            }
        }
        return true;
    default:
        return true;
    }
}

// Committed text replaces whatever was being composed, so the composition is cleared before the
// text is added at the end of the field.
void ModalOverlay::textInput(const char* utf8) {
    syncWithAlerts();
    m_composition.clear();
    if (!m_hasField || !utf8) return;
    for (const char* p = utf8; *p; ++p) {
        // One field holds one line: pasted line breaks and tabs are dropped.
        if (*p == '\n' || *p == '\r' || *p == '\t') continue;
        m_field += *p;
    }
    // The limit counts bytes, so text with multi-byte characters holds fewer characters.
    if (m_field.size() > kMaxFieldBytes) {
        m_field.resize(kMaxFieldBytes);
        // Never leave half a character at the end.
        while (!m_field.empty() && (static_cast<unsigned char>(m_field.back()) & 0xC0) == 0x80)
            m_field.pop_back();
        if (!m_field.empty() && (static_cast<unsigned char>(m_field.back()) & 0x80))
            m_field.pop_back();
    }
}

// Each call replaces the whole composition. It is kept apart from the field: it is drawn after the
// field's text but is not part of the answer until it arrives through textInput().
void ModalOverlay::textEditing(const char* composition) {
    syncWithAlerts();
    m_composition = (m_hasField && composition) ? composition : "";
}

bool ModalOverlay::handleEvent(const SDL_Event& e) {
    if (!isModal()) {
        // Even without an alert the sync is needed, to drop the last field and stop text input.
        syncWithAlerts();
        return false;
    }
    switch (e.type) {
    case SDL_KEYDOWN:
        return key(e.key.keysym.sym, e.key.keysym.mod);
    case SDL_TEXTINPUT:
        textInput(e.text.text);
        return true;
    case SDL_TEXTEDITING:
        textEditing(e.edit.text);
        return true;
    // Pointer and wheel events are not taken here; they have their own methods, which expect frame
    // pixels.
    default:
        return false;
    }
}

// The snapshot is taken after drawing because drawAlert() may clamp the scroll offset. Taken
// earlier, it could differ from the present state and ask for another draw.
void ModalOverlay::draw(double seconds) {
    syncWithAlerts();
    drawAlert(seconds);
    m_drawn = currentState(seconds);
    m_drawnOnce = true;
}

void ModalOverlay::drawAlert(double seconds) {
    const float u = m_ppu;
    Alerts& alerts = Alerts::getInstance();
    // Emptied first, so that once the alert has gone no old rectangle can be hit.
    m_buttons.clear();
    m_thumb = {};
    m_textArea = {};

    // Drawn before the alert, so that an open alert covers it.
    if (alerts.isBusyShown()) {
        const float side = 80 * u;
        const float cx = m_frameW / 2.0f, cy = m_frameH / 2.0f;
        fill(m_renderer, {cx - side / 2, cy - side / 2, side, side}, {0, 0, 0, 150});
        const int spokes = 12;
        // The leading spoke moves on twelve times a second, one full turn per second.
        const int lead = static_cast<int>(seconds * spokes) % spokes;
        for (int i = 0; i < spokes; ++i) {
            // Angles run clockwise from the top: a point at radius r is (cx + s * r, cy - c * r).
            // The corners lie hw to either side of that line.
            const double a = i * 2 * M_PI / spokes;
            const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
            const float r0 = 10 * u, r1 = 22 * u, hw = 1.8f * u;
            const SDL_FPoint p[4] = {{cx + s * r0 - c * hw, cy - c * r0 - s * hw},
                                     {cx + s * r1 - c * hw, cy - c * r1 - s * hw},
                                     {cx + s * r1 + c * hw, cy - c * r1 + s * hw},
                                     {cx + s * r0 + c * hw, cy - c * r0 + s * hw}};
            // The age is how many steps ago the spoke led, wrapped into 0 to 11. With lead 2,
            // spoke 11 has age 3 and alpha 255 - 51 = 204; the oldest gets 68, so the value stays
            // within a byte.
            const int age = (lead - i + spokes) % spokes;
            fillQuad(m_renderer, p, {255, 255, 255, static_cast<Uint8>(255 - age * 17)});
        }
    }

    const auto& open = alerts.openAlerts();
    if (open.empty()) return;
    const Alert& a = open.back().alert;

    fill(m_renderer, {0, 0, static_cast<float>(m_frameW), static_cast<float>(m_frameH)},
         {0, 0, 0, 110});
    // The box shrinks on a narrow frame to leave 10 units on each side. At 2 pixels per unit and
    // 640 pixels it is min(540, 600) = 540 wide.
    const float boxW = std::min(kBoxWidth * u, m_frameW - 20 * u);
    const int wrap = static_cast<int>(boxW - 2 * kPad * u);
    const int titlePx = static_cast<int>(std::lround(kTitleSize * u));
    const int msgPx = static_cast<int>(std::lround(kMessageSize * u));
    const int btnPx = static_cast<int>(std::lround(kButtonTextSize * u));
    // An empty title or message gives a null block, which takes neither height nor gap below.
    const TextRenderer::Block* title =
        a.title.empty() ? nullptr
                        : m_text.render(a.title, kTitleFont, titlePx, wrap, TextAlign::Center);
    const TextRenderer::Block* message =
        a.message.empty() ? nullptr
                          : m_text.render(a.message, kBodyFont, msgPx, wrap, TextAlign::Center);

    // An alert without buttons still needs a way out: it is answered by its "button" 0.
    std::vector<std::string> labels = a.buttons;
    // Exactly two buttons share one row; one, or three and more, are stacked at full width.
    const bool sideBySide = labels.size() == 2;
    const size_t rows = labels.empty() ? 0 : (sideBySide ? 1 : labels.size());

    // Each part adds its height and a gap, and the last gap is taken back where the lower padding
    // is added. At 1 pixel per unit, a title of 20, a message of 32 and two buttons give 16 + 26 +
    // 38 + 10 + 44 = 134.
    float h = kPad * u;
    if (title) h += title->height + kGap * u;
    if (message) h += message->height + kGap * u;
    if (m_hasField) h += kFieldHeight * u + kGap * u;
    h += kPad * u - kGap * u + rows * kButtonHeight * u;
    // A very long message must not push the buttons off the screen: the box is capped and the
    // text is clipped inside it.
    const float maxH = m_frameH - 20 * u;
    const float boxH = std::min(h, maxH);
    const float x0 = (m_frameW - boxW) / 2, y0 = (m_frameH - boxH) / 2;
    fill(m_renderer, {x0, y0, boxW, boxH}, {242, 242, 242, 255});

    // From here the layout runs upwards from the bottom edge, so in a capped box the buttons and
    // the field keep their full height and only the text loses room.
    const float buttonsTop = y0 + boxH - rows * kButtonHeight * u;
    const float fieldTop = buttonsTop - (kPad - kGap) * u - kGap * u - kFieldHeight * u;
    const float textBottom = m_hasField ? fieldTop - kGap * u : buttonsTop - (kPad - kGap) * u;
    // Text taller than its place scrolls inside it, with a bar at the side.
    const float textTop = y0 + kPad * u;
    float contentH = 0;
    if (title) contentH += title->height + kGap * u;
    if (message) contentH += message->height + kGap * u;
    // No gap follows the last block; with neither title nor message the result is held at 0.
    contentH = std::max(0.0f, contentH - kGap * u);
    const float viewH = std::max(0.0f, textBottom - textTop);
    // Kept in design units so that the offset keeps its meaning when the scale changes. Text of
    // 500 pixels in a view of 300 at 2 per unit gives a limit of 100.
    m_maxScroll = u > 0 ? std::max(0.0f, (contentH - viewH) / u) : 0;
    // A larger window or a shorter text can lower the limit below the current offset.
    m_scroll = std::clamp(m_scroll, 0.0f, m_maxScroll);
    m_textArea = {x0, textTop, boxW, viewH};
    const bool scrolls = m_maxScroll > 0;
    // Scrolling text is cut at the top padding; text that fits may use the box from its upper
    // edge.
    const SDL_Rect clip{static_cast<int>(x0), static_cast<int>(scrolls ? textTop : y0),
                        static_cast<int>(boxW),
                        std::max(0, static_cast<int>(textBottom - (scrolls ? textTop : y0)))};
    SDL_RenderSetClipRect(m_renderer, &clip);
    float y = textTop - m_scroll * u;
    // Draws one block centred in the box and moves y down past it, even if it has no texture, so
    // the next block keeps its place. Colour and alpha stay on a texture between uses, hence they
    // are set before each copy.
    auto blit = [&](const TextRenderer::Block* b, SDL_Color c) {
        if (b && b->texture) {
            SDL_SetTextureColorMod(b->texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(b->texture, 255);
            const SDL_FRect dst{x0 + (boxW - b->width) / 2, y, static_cast<float>(b->width),
                                static_cast<float>(b->height)};
            SDL_RenderCopyF(m_renderer, b->texture, nullptr, &dst);
        }
        if (b) y += b->height + kGap * u;
    };
    blit(title, {20, 20, 20, 255});
    blit(message, {40, 40, 40, 255});
    // Null turns clipping off altogether, so the bar, field and buttons are not cut to the text
    // area.
    SDL_RenderSetClipRect(m_renderer, nullptr);
    if (scrolls && contentH > 0) {
        const float barW = std::max(2.0f, 3 * u);
        // The thumb takes the share of the track that the view takes of the text: a view of 300
        // over 500 gives 180, leaving 120 to travel. It is at least 16 units tall so that it stays
        // visible.
        const float thumbH = std::max(viewH * viewH / contentH, 16 * u);
        const float travel = std::max(0.0f, viewH - thumbH);
        const SDL_FRect track{x0 + boxW - barW - 3 * u, textTop, barW, viewH};
        // The division is sound because this branch needs a limit above 0. At the limit the thumb
        // ends at the bottom of the track.
        m_thumb = {track.x, textTop + travel * (m_scroll / m_maxScroll), barW, thumbH};
        fill(m_renderer, track, {0, 0, 0, 25});
        fill(m_renderer, m_thumb, {0, 0, 0, 110});
    }

    if (m_hasField) {
        m_fieldRect = {x0 + kPad * u, fieldTop, boxW - 2 * kPad * u, kFieldHeight * u};
        // The border is a grey rectangle with a white one laid over it, one pixel smaller on each
        // side.
        fill(m_renderer, m_fieldRect, {160, 160, 160, 255});
        const SDL_FRect inner{m_fieldRect.x + 1, m_fieldRect.y + 1, m_fieldRect.w - 2,
                              m_fieldRect.h - 2};
        fill(m_renderer, inner, {255, 255, 255, 255});
        const std::string shown = shownFieldText() + m_composition;
        const int px = static_cast<int>(std::lround(14 * u));
        const TextRenderer::Block* t =
            shown.empty() ? nullptr : m_text.render(shown, kBodyFont, px, 0, TextAlign::Left);
        const float pad = 5 * u;
        const SDL_Rect fclip{static_cast<int>(inner.x), static_cast<int>(inner.y),
                             static_cast<int>(inner.w), static_cast<int>(inner.h)};
        SDL_RenderSetClipRect(m_renderer, &fclip);
        float caretX = inner.x + pad;
        // In a 200 pixel field with padding 10, text 300 wide starts at min(10, -110) = -110 and
        // so ends at 190, just inside the right padding. Short text starts at the left padding.
        if (t && t->texture) {
            // Long text scrolls so that its end (where one types) stays visible.
            const float tx = std::min(inner.x + pad, inner.x + inner.w - pad - t->width);
            SDL_SetTextureColorMod(t->texture, 0, 0, 0);
            SDL_SetTextureAlphaMod(t->texture, 255);
            const SDL_FRect dst{tx, inner.y + (inner.h - t->height) / 2,
                                static_cast<float>(t->width), static_cast<float>(t->height)};
            SDL_RenderCopyF(m_renderer, t->texture, nullptr, &dst);
            caretX = tx + t->width;
        }
        // Visible in the first half of each second, the same phase that currentState() records, so
        // each blink causes one redraw.
        if (static_cast<long>(seconds * 2) % 2 == 0)
            fill(m_renderer, {caretX + 1, inner.y + 5 * u, std::max(1.0f, u), inner.h - 10 * u},
                 {0, 100, 230, 255});
        SDL_RenderSetClipRect(m_renderer, nullptr);
        const SDL_Rect imeRect{static_cast<int>(m_fieldRect.x), static_cast<int>(m_fieldRect.y),
                               static_cast<int>(m_fieldRect.w), static_cast<int>(m_fieldRect.h)};
        // Tells the platform where text is being entered, so that an IME can place its candidate
        // list by the field.
        SDL_SetTextInputRect(&imeRect);
    }

    // One rectangle is stored per label, in order, so an index into m_buttons is also the index
    // given to answer().
    for (size_t i = 0; i < labels.size(); ++i) {
        SDL_FRect r;
        if (sideBySide)
            r = {x0 + i * boxW / 2, buttonsTop, boxW / 2, kButtonHeight * u};
        else
            r = {x0, buttonsTop + i * kButtonHeight * u, boxW, kButtonHeight * u};
        m_buttons.push_back(r);
        // The dividing line is half a unit thick but at least one pixel, or it could vanish at
        // small scales.
        fill(m_renderer, {r.x, r.y, r.w, std::max(1.0f, u * 0.5f)}, {190, 190, 190, 255});
        if (sideBySide && i == 1)
            fill(m_renderer, {r.x, r.y, std::max(1.0f, u * 0.5f), r.h}, {190, 190, 190, 255});
        // Starts one pixel lower to keep the top line visible, and comes before the label so as
        // not to cover it.
        if (static_cast<int>(i) == m_pressed)
            fill(m_renderer, {r.x, r.y + 1, r.w, r.h - 1}, {215, 215, 215, 255});
        const TextRenderer::Block* b =
            m_text.render(labels[i], i == 0 ? kTitleFont : kBodyFont, btnPx, static_cast<int>(r.w),
                          TextAlign::Center);
        if (b && b->texture) {
            SDL_SetTextureColorMod(b->texture, 0, 110, 240);
            SDL_SetTextureAlphaMod(b->texture, 255);
            const SDL_FRect dst{r.x + (r.w - b->width) / 2, r.y + (r.h - b->height) / 2,
                                static_cast<float>(b->width), static_cast<float>(b->height)};
            SDL_RenderCopyF(m_renderer, b->texture, nullptr, &dst);
        }
    }
}

} // namespace platform::sdl
