#include "menus/LayerBase.h"

#include "platform/services/Log.h"

LayerBase::LayerBase() {
    setKeypadEnabled(true);
}

void LayerBase::setCallBack(platform::Ref* target, BackHandler handler) {
    m_backTarget = target;
    m_backHandler = std::move(handler);
}

void LayerBase::keyBackClicked() {
    platform::logLine("BACK clicked!");
    if (m_backTarget && m_backHandler) {
        platform::logLine("BACK clicked!3");
        // The handler may take the screen off the stage; keep it alive until we return.
        platform::RefPtr<platform::Ref> keep(this);
        BackHandler handler = m_backHandler;
        handler(nullptr);
    }
    platform::logLine("BACK clicked!5");
}

void LayerBase::keyMenuClicked() {
    platform::logLine("MENU clicked!");
}

void LayerBase::onBtnClick(platform::Ref*) {}
