/*
 * Keeps a non-owning pointer to the one living Application: the constructor sets it, the
 * destructor clears it, getInstance returns it.
 */
#include "platform/core/Application.h"

#include <cassert>

namespace platform {

namespace {
Application* g_application = nullptr;
}

Application::Application() {
    assert(!g_application && "only one Application may exist at a time");
    g_application = this;
}

Application::~Application() {
    if (g_application == this) g_application = nullptr;
}

Application* Application::getInstance() {
    return g_application;
}

} // namespace platform
