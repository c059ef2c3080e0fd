#pragma once

#include "platform/core/Layer.h"

#include <functional>

// Base of the screens that are layers (main menu, battle, briefing). The phone's back key runs
// the callback the screen records; the menu key only logs. Keys arrive while the layer's scene
// is the running one.
class LayerBase : public platform::Layer {
  public:
    using BackHandler = std::function<void(platform::Ref* sender)>;

    LayerBase();

    // Records the back-key callback: setCallBack(this, &MainMenuScene::onBtnClick2).
    template <class T> void setCallBack(T* target, void (T::*handler)(platform::Ref*)) {
        setCallBack(static_cast<platform::Ref*>(target),
                    [target, handler](platform::Ref* sender) { (target->*handler)(sender); });
    }
    // The target is not owned; it is always the screen itself.
    void setCallBack(platform::Ref* target, BackHandler handler);

    void keyBackClicked() override;
    void keyMenuClicked() override;
    // The click handler of the screen's menu buttons; the base does nothing.
    virtual void onBtnClick(platform::Ref* sender);

  protected:
    ~LayerBase() override = default;

  private:
    BackHandler m_backHandler;
    platform::Ref* m_backTarget = nullptr;
};
