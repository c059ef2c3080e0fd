/*
 * Pairs key registration in the constructor with removal in the destructor, and routes the back
 * key through the screen's own onBtnClick.
 */
#include "menus/SceneBase.h"

#include "platform/core/Director.h"
#include "platform/services/Log.h"

namespace {
platform::KeyDispatcher& keys() {
    return platform::Director::getInstance().getKeyDispatcher();
}
} // namespace

SceneBase::SceneBase() {
    keys().addDelegate(this);
}

SceneBase::~SceneBase() {
    keys().removeDelegate(this);
}

void SceneBase::setClickDelegate(SceneBase* delegate, platform::Node* backButton) {
    m_clickDelegate = delegate;
    m_backButton = backButton;
}

void SceneBase::keyBackClicked() {
    platform::logLine("BACK clicked!");
    if (!m_backButton) return;
    // The click may replace the scene and drop its last reference; this one keeps the object valid
    // until the removal below.
    platform::RefPtr<platform::Ref> keep(this);
    onBtnClick(m_backButton);
    keys().removeDelegate(this);
}

void SceneBase::keyMenuClicked() {
    platform::logLine("MENU clicked!");
}
