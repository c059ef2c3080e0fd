#pragma once

namespace platform {

// The game's application object: the three entry points the engine calls. The game derives
// one class from it; the backend creates it, calls applicationDidFinishLaunching once and then
// the background/foreground pair whenever the app is hidden and shown again.
class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Returns true when the app has launched.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    // The application object that exists, or null.
    static Application* getInstance();
};

} // namespace platform
