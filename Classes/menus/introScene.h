#pragma once

#include "platform/core/Layer.h"
#include "platform/core/Scene.h"
#include "platform/core/Sprite.h"

#include <functional>

// True while a tap may still skip the intro; the first skip clears it for the rest of the run.
extern bool touchBool;

// The story shown when the game starts: intro music, a picture that comes out of darkness and
// two images of story text rising from below the screen. It ends by itself when the text has
// risen far enough, or at the release of any tap, and gives way to the main menu. A plain
// layer, so the phone's back and menu keys do nothing here.
class introScene : public platform::Layer {
  public:
    using SceneFactory = std::function<platform::RefPtr<platform::Scene>()>;

    // A new scene holding a new intro. When the intro cannot be built (an image is missing)
    // the scene that follows it is returned instead, so the player is never left on a blank
    // screen.
    static platform::RefPtr<platform::Scene> scene();
    // A new intro, set up and scrolling; null when an image is missing.
    static platform::RefPtr<introScene> create();

    // What the intro gives way to (the main menu); a plain empty scene until it is set.
    static void setNextSceneFactory(SceneFactory factory);
    // Back to a fresh run: a tap may skip again, the brightening counter at 0, the default
    // next scene.
    static void resetForTesting();

    const char* className() const override { return "introScene"; }

    // The scroll step, every 0.1 s from the set-up until the intro ends.
    void dtMove(float dt);

    // Single touches at priority 1, kept from the handlers after it.
    void registerWithTouchDispatcher() override;
    bool onTouchBegan(platform::Touch* touch) override;
    void onTouchEnded(platform::Touch* touch) override;

    platform::Sprite* firstText() const { return m_txt1.get(); }
    platform::Sprite* secondText() const { return m_txt2.get(); }
    platform::Sprite* background() const { return m_bg.get(); }
    platform::Sprite* frontPicture() const { return m_frnt.get(); }
    platform::Sprite* skipHint() const { return m_skip.get(); }

  private:
    bool init();
    // Music off, no more steps or touches, and the next scene in place of this one.
    void endIntro();

    platform::RefPtr<platform::Sprite> m_txt1, m_txt2, m_bg, m_frnt, m_skip;
};
