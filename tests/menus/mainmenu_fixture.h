/*
 * Writes generated assets and stored settings before each test, then gives the tests short ways to
 * run the main menu and see what a tap did. SetUp() prepares files and global objects, showMenu()
 * builds the scene and steps one frame, buttons() and tapOn() find and press, and sounds(),
 * sentUrls() and alerts() report the results. Director, Audio, Alerts and HttpClient are single
 * shared objects, so what one step leaves in them is seen by the next. sounds() and sentUrls()
 * take their entries out as they read them.
 */
#pragma once

// The shared ground of the menu, settings, login and ranking tests: the headless game with a
// small hand-made asset set (the three screens' sheets and images, in both languages), the
// game's image-name rule, a stored settings document, and helpers to find and press buttons.

#include "../platform/services_TestFiles.h"
#include "../startup/GameFixture.h"

#include "menus/MainMenuScene.h"
#include "startup/LocalisedNames.h"

#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Scene.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

// A subclass that overrides SetUp() or TearDown() has to call the one here as well: the screens
// find their images through the name rule and the files that SetUp() puts in place.
class MenuFixture : public GameFixture {
  protected:
    struct Frame {
        std::string name;
        uint32_t w, h; // pixels; the content scale is 2
    };

    void SetUp() override {
        GameFixture::SetUp();
        // Images are sized in pixels but laid out in units: at scale 2 a 640 x 960 image covers
        // 320 x 480 units.
        platform::Director::getInstance().setContentScaleFactor(2.0f);
        // A stored settings copy, so that no settings request joins the ones under test.
        writeFile(dataPath("data.txt"), readFile(resourcePath("data.txt")));
        (void)DataManager::getInstance();
        // The rule works out the name at each lookup, so a test can change the stored language
        // after SetUp() and the next menu it builds shows the other images.
        platform::Sprite::setNameRule([](const std::string& name, platform::Sprite::NameKind kind) {
            return kind == platform::Sprite::NameKind::File
                       ? imageFileForCurrentLanguage(name)
                       : frameCandidateForCurrentLanguage(name);
        });
        writeAssets();
        store().setStringForKey("Language", "1");
        store().setStringForKey("Music", "1");
        store().setStringForKey("sound", "1");
        // Audio is shared by all tests, so music and volumes go back to a known state here. Music
        // found playing later was started after this point.
        platform::Audio::getInstance().stopBackgroundMusic();
        platform::Audio::getInstance().setBackgroundMusicVolume(1.0f);
        platform::Audio::getInstance().setEffectsVolume(1.0f);
    }
    void TearDown() override {
        // These hooks are static and can hold a lambda that captured the finished test's this
        // pointer, so they are cleared before the fixture is destroyed.
        MainMenuScene::setBriefingFactory(nullptr);
        MainMenuScene::setGalleryFactory(nullptr);
        MainMenuScene::setWinNumSink(nullptr);
        GameFixture::TearDown();
    }

    // --- assets ---
    void image(const std::string& path, uint32_t w = 40, uint32_t h = 40) {
        writeResource("iphoneHD/" + path, testfiles::makePng(w, h));
    }
    // A sheet whose frames sit side by side on one texture.
    void sheet(const std::string& plist, const std::string& texture,
               const std::vector<Frame>& frames) {
        // Builds the plist as plain text. Frame names go in unescaped, so they must not contain
        // characters such as & or <.
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "<key>frames</key>\n<dict>\n";
        // x is the left edge of the next frame and ends as the texture's width; height ends as
        // that of the tallest frame. Frames of 20 x 20 and 60 x 40 start at x = 0 and x = 20 and
        // need an 80 x 40 texture.
        uint32_t x = 0, height = 1;
        for (const Frame& f : frames) {
            xml << "<key>" << f.name << "</key><dict><key>frame</key><string>{{" << x << ",0},{"
                << f.w << "," << f.h << "}}</string><key>offset</key><string>{0,0}</string>"
                << "<key>sourceSize</key><string>{" << f.w << "," << f.h << "}</string></dict>\n";
            x += f.w;
            height = std::max(height, f.h);
        }
        xml << "</dict>\n<key>metadata</key><dict><key>format</key><integer>2</integer>"
               "<key>textureFileName</key><string>"
            << texture << "</string></dict>\n</dict>\n</plist>\n";
        writeResource("iphoneHD/" + plist, xml.str());
        // With no frames x stays 0 and height stays 1, so the texture is still a 1 x 1 image.
        image(texture, std::max(1u, x), height);
    }
    static std::vector<Frame> frames(std::initializer_list<const char*> names, uint32_t w = 20,
                                     uint32_t h = 20) {
        std::vector<Frame> out;
        for (const char* n : names)
            out.push_back({n, w, h});
        return out;
    }
    static std::vector<Frame> join(std::vector<Frame> a, const std::vector<Frame>& b) {
        // a is passed by value, so the caller's list stays as it was. The frames of b follow in
        // order and lie to the right of a's in the sheet.
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    void writeAssets() {
        const std::string cover = "20131007_graphic/02_cover/";
        sheet("mainMenu.plist", "mainMenu.png",
              join(frames({"bg1.png", "bg3.jpg", "cloud1.png", "cloud2.png", "cloud5.png",
                           "cloud6.png", "cloud7.png", "cloud8.png", "cloud9.png", "cloud10.png",
                           "cloud11.png", "mobile_light.png", "light.png", "rabbit.png"}),
                   frames({"ranking(chi).png", "ranking(eng).png"}, 60, 40)));
        for (const char* c : {"gorilla.png", "4eye.png", "girl.png", "isir.png"})
            image(cover + c, 60, 80);
        // Both languages are written up front, so a test can switch language and build another
        // menu without writing assets again.
        for (const char* lang : {"cn", "en"}) {
            const std::string l = lang;
            image(cover + "logo_" + l + ".png", 120, 60);
            for (const char* b : {"start_", "gallery_", "setting_", "login_", "logout_", "terms_"})
                image(cover + b + l + ".png", 80, 40);
            image(cover + "title_setting_" + l + ".png", 100, 30);
            image("20131007_graphic/backtext_" + l + ".png", 40, 20);
            image("20131007_graphic/11_ranking/player_rank_" + l + ".png", 100, 20);
        }
        sheet("setting.plist", "setting.png",
              join(frames({"back_up.png", "back_down.png", "select.png", "stroke.png"}),
                   frames({"sound_cn.png",
                           "sound_en.png",
                           "bgmusic_cn.png",
                           "bgmusic_en.png",
                           "lang_cn.png",
                           "lang_en.png",
                           "click_cn.png",
                           "click_en.png",
                           "onoff_on_cn.png",
                           "onoff_on_en.png",
                           "onoff_on_dim_cn.png",
                           "onoff_on_dim_en.png",
                           "onoff_off_cn.png",
                           "onoff_off_en.png",
                           "onoff_off_dim_cn.png",
                           "onoff_off_dim_en.png",
                           "cnen.png",
                           "cnen_dim.png",
                           "cnen_en.png",
                           "cnen_dim_en.png"},
                          80, 40)));
        image("20131007_graphic/09_intro/setting_kw.png", 640, 960);
        sheet("ranking.plist", "ranking.png",
              join(frames({"add.png", "back_up.png", "back_down.png", "bg.png", "line.png",
                           "ranking_title_cn.png", "ranking_title_en.png"}),
                   frames({"photobg1.png", "photobg2.png", "photobg3.png"}, 120, 60)));
        image("20131007_graphic/11_ranking/bg_top.png", 640, 120);
        image("20131007_graphic/11_ranking/circle.png", 40, 40);
        // These two texts are copied from the source tree rather than made up, and go in without
        // the iphoneHD/ prefix that image() and sheet() add.
        for (const char* text : {"text/disclaimer_zh.txt", "text/disclaimer_en.txt"})
            writeResource(text, readFile(std::string(PB_SOURCE_DIR) + "/resources/" + text));
    }

    // --- screens ---
    platform::Scene* running() { return platform::Director::getInstance().getRunningScene(); }
    // Runs a fresh main menu and returns its layer.
    MainMenuScene* showMenu() {
        platform::RefPtr<platform::Scene> scene = MainMenuScene::scene();
        platform::Director::getInstance().runWithScene(scene);
        // One frame lets the new scene start. The effects played up to then are thrown away, so a
        // later sounds() holds only what the test itself caused.
        advance(1.0 / 60);
        (void)platform::Audio::getInstance().takePlayedEffects();
        return menuLayer();
    }
    MainMenuScene* menuLayer() {
        platform::Scene* scene = running();
        // Gives null when no scene runs, when it is empty, or when its first child is some other
        // class, as after a change to another screen.
        if (!scene || scene->getChildren().empty()) return nullptr;
        return dynamic_cast<MainMenuScene*>(scene->getChildren().front().get());
    }
    // The menu's items in their order (the buttons of a screen's one menu).
    static std::vector<platform::MenuItemSprite*> buttons(const platform::Node* screen) {
        // Looks only at menus directly under the screen and skips items of other classes, so an
        // index counts MenuItemSprites alone. The pointers are not owned and die with the screen.
        std::vector<platform::MenuItemSprite*> out;
        for (const auto& child : screen->getChildren())
            if (auto* menu = dynamic_cast<platform::Menu*>(child.get()))
                for (const auto& item : menu->getChildren())
                    if (auto* b = dynamic_cast<platform::MenuItemSprite*>(item.get()))
                        out.push_back(b);
        return out;
    }
    static std::string shownImage(const platform::MenuItemSprite* button) {
        // The cast also gives null when there is no normal image, and the result is then an empty
        // string. button itself must not be null.
        auto* s = dynamic_cast<platform::Sprite*>(button->getNormalImage());
        return s ? s->imageName() : std::string();
    }
    static platform::Vec2 centreOf(const platform::Node* node) {
        // Starts from the node's own space, so anchor, position and parents are all accounted for:
        // an 80 x 40 pixel image has its centre at (20, 10) in its own units.
        platform::Size s = node->getContentSize();
        return node->convertToWorldSpace({s.width / 2, s.height / 2});
    }
    void tapOn(const platform::Node* node) {
        platform::Vec2 at = centreOf(node);
        tap(at.x, at.y);
    }
    std::vector<std::string> sounds() { return platform::Audio::getInstance().takePlayedEffects(); }
    const std::vector<platform::Alerts::OpenAlert>& alerts() {
        return platform::Alerts::getInstance().openAlerts();
    }
    const platform::Alert* topAlert() {
        // Points into the live list of alerts, so the pointer must not be kept across an answer()
        // or anything that opens an alert.
        return alerts().empty() ? nullptr : &alerts().back().alert;
    }
    // index is the button's place in the alert, from 0; text is what was typed, for alerts that
    // ask for input.
    bool answer(int index, const std::string& text = std::string()) {
        return platform::Alerts::getInstance().answer(index, text);
    }
    // Image names of every sprite under a node, recursively.
    static void collectImages(const platform::Node* node, std::set<std::string>& out) {
        // The starting node's own image is left out. Hidden sprites are included, and a name used
        // twice is kept once, so count() on the result gives 0 or 1.
        for (const auto& child : node->getChildren()) {
            if (auto* s = dynamic_cast<const platform::Sprite*>(child.get()))
                out.insert(s->imageName());
            collectImages(child.get(), out);
        }
    }
    static std::set<std::string> imagesUnder(const platform::Node* node) {
        std::set<std::string> out;
        collectImages(node, out);
        return out;
    }
    std::vector<std::string> sentUrls() {
        std::vector<std::string> out;
        for (auto& r : platform::HttpClient::getInstance().takeSentRequests())
            out.push_back(r.url);
        return out;
    }
};
