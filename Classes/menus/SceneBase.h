#pragma once

#include "platform/core/KeyDelegate.h"
#include "platform/core/Scene.h"

// Base of the screens that are scenes (settings, ranking, gallery). It takes the phone's keys
// from its creation; the back key presses the screen's own back button once, then the screen
// stops listening so a second press during the change of screen does nothing.
class SceneBase : public platform::Scene, public platform::KeyDelegate {
  public:
    SceneBase();

    // Records the back button (owned by the screen's menu). Every screen passes itself.
    void setClickDelegate(SceneBase* delegate, platform::Node* backButton);
    platform::Node* getBackButton() const { return m_backButton; }

    void keyBackClicked() override;
    void keyMenuClicked() override;
    // The click handler of all the screen's menu buttons.
    virtual void onBtnClick(platform::Ref* sender) = 0;

  protected:
    ~SceneBase() override;

  private:
    SceneBase* m_clickDelegate = nullptr;
    platform::Node* m_backButton = nullptr;
};
