// Every text of ours stays inside its panel and clear of what is drawn over it, on each screen
// that shows text, in both languages and at the three frame sizes the game is looked at in:
// the real asset set and settings document, measured by the window's own fonts (SDL text on
// the dummy video driver), so the figures are the ones a player sees.
//
// Panels are parts of our pictures; where a panel is painted inside a larger picture (the
// briefing's notes card), its rectangle comes from the art generator (tools/artgen) and is
// given here in the picture's own units.
#include "../startup/GameFixture.h"

#include "briefing/BossInfoScene.h"
#include "gallery/CollectionEntry.h"
#include "gallery/CollectionGalleryScene.h"
#include "menus/SettingScene.h"
#include "online/RankingScene.h"
#include "startup/AppDelegate.h"
#include "startup/SaveKeys.h"

#include "platform/backends/sdl/SdlWindowBackend.h"
#include "platform/core/Label.h"
#include "platform/core/Menu.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/Scene.h"
#include "platform/core/TableView.h"
#include "platform/core/TableViewCell.h"
#include "platform/services/Random.h"

#include <sstream>
#include <tuple>

using namespace platform;

namespace {

struct FrameSize {
    int width, height;
};
struct Language {
    const char* name;
    const char* value; // saved "Language"
};
constexpr FrameSize kSizes[] = {{640, 960}, {768, 1024}, {720, 1280}};
constexpr Language kLanguages[] = {{"zh", "1"}, {"en", "2"}};

void PrintTo(const FrameSize& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}
void PrintTo(const Language& l, std::ostream* os) {
    *os << l.name;
}

// A rectangle in the window's design units.
struct Box {
    float x0, y0, x1, y1;
    bool inside(const Box& o, float slack = 0.05f) const {
        return x0 >= o.x0 - slack && y0 >= o.y0 - slack && x1 <= o.x1 + slack && y1 <= o.y1 + slack;
    }
    bool overlaps(const Box& o) const {
        constexpr float kTouch = 0.05f; // edges that only touch do not cover
        return x0 < o.x1 - kTouch && o.x0 < x1 - kTouch && y0 < o.y1 - kTouch && o.y0 < y1 - kTouch;
    }
    Box inset(float d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

// A rectangle in a node's own space, in the window.
Box toWindow(const Node* node, const Rect& r) {
    const AffineTransform t = node->nodeToWorldTransform();
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (Vec2 c : {Vec2(r.minX(), r.minY()), Vec2(r.maxX(), r.minY()), Vec2(r.minX(), r.maxY()),
                   Vec2(r.maxX(), r.maxY())}) {
        const Vec2 p = t.apply(c);
        b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
    }
    return b;
}
Box textBox(const Label* label) {
    return toWindow(label, label->getTextRect());
}
Box boundsOf(const Node* node) {
    const Size s = node->getContentSize();
    return toWindow(node, Rect(0, 0, s.width, s.height));
}

template <class T> void collect(Node* node, std::vector<T*>& out) {
    if (!node->isVisible()) return;
    if (auto* hit = dynamic_cast<T*>(node)) out.push_back(hit);
    for (const auto& child : node->getChildren())
        collect(child.get(), out);
}
template <class T> std::vector<T*> all(Node* root) {
    std::vector<T*> out;
    collect(root, out);
    return out;
}
Sprite* spriteShowing(Node* root, const std::string& fragment) {
    for (Sprite* s : all<Sprite>(root))
        if (s->imageName().find(fragment) != std::string::npos) return s;
    return nullptr;
}

class TextFit : public GameFixture,
                public ::testing::WithParamInterface<std::tuple<FrameSize, Language>> {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        platform::FileUtils::getInstance().setResourceRoot(PB_RESOURCE_ROOT);
        const auto [size, language] = GetParam();
        sdl::WindowOptions options;
        options.frameWidth = size.width;
        options.frameHeight = size.height;
        options.hidden = true;
        options.forceSoftware = true;
        std::string error;
        m_window = sdl::WindowBackend::create(options, &error);
        ASSERT_TRUE(m_window) << error;
        SaveStore::getInstance().setStringForKey(SaveKeys::Language, language.value);
        Director::getInstance().setFrameSize(
            Size(static_cast<float>(size.width), static_cast<float>(size.height)));
        m_app = std::make_unique<AppDelegate>(GameOptions{});
        ASSERT_TRUE(m_app->applicationDidFinishLaunching());
        m_window->syncDesignSize();
        Constants::getInstance()->init();
        setCollectionWinCountSource([] { return kCollectionWinsTotal; });
        m_where = std::string(language.name) + " " + std::to_string(size.width) + "x" +
                  std::to_string(size.height);
    }
    void TearDown() override {
        setCollectionWinCountSource(nullptr);
        Director::getInstance().reset();
        m_app.reset();
        m_window.reset();
        GameFixture::TearDown();
    }

    // Makes the scene the running one.
    void show(const RefPtr<Scene>& scene) {
        ASSERT_TRUE(scene);
        Director::getInstance().replaceScene(scene);
        advance(0.1);
    }

    // The label's text lies inside `panel`, clear of every cover.
    void expectClear(const Label* label, const Box& panel, const std::vector<const Node*>& covers,
                     const std::string& what) {
        SCOPED_TRACE(m_where + ": " + what + " \"" + label->getString().substr(0, 40) + "\"");
        const Box text = textBox(label);
        EXPECT_TRUE(text.inside(boundsOf(label))) << "text " << text << " out of its box";
        EXPECT_TRUE(text.inside(panel)) << "text " << text << " out of its panel " << panel;
        for (const Node* cover : covers) {
            if (!cover || !cover->isVisible()) continue;
            const Box c = boundsOf(cover);
            EXPECT_FALSE(text.overlaps(c))
                << "text " << text << " under " << cover->className() << " " << c;
        }
        // Drawn readable: never below the smallest share the label shrinks to.
        EXPECT_GE(label->getDrawnFontSize(), label->getFontSize() * Label::kSmallestShare);
    }

    std::unique_ptr<sdl::WindowBackend> m_window;
    std::unique_ptr<AppDelegate> m_app;
    std::string m_where;
};

// A seed whose first draw gives that enemy on the briefing.
uint64_t seedFor(int enemy) {
    for (uint64_t seed = 1;; ++seed) {
        Random::seed(seed);
        if (Random::rand31() % 3 + 1 == enemy) return seed;
    }
}

TEST_P(TextFit, TheBriefingTextStaysOnItsCardAboveTheButtons) {
    for (int enemy = 1; enemy <= 3; ++enemy) {
        Random::seed(seedFor(enemy));
        show(BossInfoScene::scene());
        Scene* scene = Director::getInstance().getRunningScene();
        const std::vector<Label*> labels = all<Label>(scene);
        ASSERT_EQ(labels.size(), 1u);
        // The notes card of the background (tools/artgen scenes.py, "briefing"): x 22..355,
        // y 312..560 from the top of its first 377 x 636 picture, inside a 2-unit outline (the
        // rows drawn above that picture for tall screens leave its lower part where it was).
        Sprite* background = spriteShowing(scene, "target_background");
        ASSERT_TRUE(background);
        const Box card = toWindow(background, Rect(22, 636 - 560, 333, 248)).inset(2 * 0.85f);
        std::vector<const Node*> covers;
        for (MenuItem* item : all<MenuItem>(scene))
            covers.push_back(item);
        for (const char* caption :
             {"btn_icon_", "backtext_", "btn_text_instruction_", "btn_go_", "txt_target_"})
            covers.push_back(spriteShowing(scene, caption));
        expectClear(labels[0], card, covers, "enemy " + std::to_string(enemy));
    }
}

TEST_P(TextFit, EveryGalleryDescriptionStaysOnItsPaperBelowItsName) {
    RefPtr<CollectionGalleryScene> gallery = CollectionGalleryScene::create();
    ASSERT_TRUE(gallery);
    show(gallery);
    for (const CollectionEntry& entry : collectionCatalogue()) {
        MenuItemSprite* button = gallery->entryButton(entry.key);
        ASSERT_TRUE(button) << entry.key;
        gallery->onBtnClick(button);
        ColorLayer* popup = gallery->popup();
        ASSERT_TRUE(popup) << entry.key;
        const std::vector<Label*> labels = all<Label>(popup);
        ASSERT_EQ(labels.size(), 1u) << entry.key;
        // Inside the paper's inner border (tools/artgen recipes.py, panel "paper_collection":
        // drawn 15 units in from the sides, 21 from the bottom, 1.8 wide).
        Sprite* paper = spriteShowing(popup, "paper_collection");
        ASSERT_TRUE(paper);
        const Size p = paper->getContentSize();
        const Box inner = toWindow(paper, Rect(17, 23, p.width - 34, p.height - 40));
        std::vector<const Node*> covers;
        for (Sprite* s : all<Sprite>(popup))
            if (s != paper) covers.push_back(s);
        expectClear(labels[0], inner, covers, entry.key);
        MenuItemSprite* close = nullptr;
        for (MenuItemSprite* item : all<MenuItemSprite>(popup))
            close = item;
        ASSERT_TRUE(close);
        gallery->onBtnClick(close);
    }
}

TEST_P(TextFit, RanksIdsAndPointsOfAnyLengthStayInTheirColumns) {
    show(Scene::create());
    // The settings document's refresh, asked for at launch, goes unanswered.
    while (transport().fail()) {
    }
    advance(0.1);
    RefPtr<RankingScene> ranking = RankingScene::create();
    ASSERT_TRUE(ranking);
    show(ranking);
    // Short and long figures: the long ones are longer than any column holds at full size.
    ASSERT_TRUE(transport().respond(
        200, R"({"ranking":[{"ranking":"1","id":"7","point":"5"},)"
             R"({"ranking":"123456","id":"98765432101","point":"1234567890"}],)"
             R"("self":{"ranking":"123456","id":"98765432101","point":"1234567890"}})"));
    advance(0.2);
    TableView* table = ranking->table();
    ASSERT_TRUE(table);
    const Box screen{0, 0, Director::getInstance().getWinSize().width,
                     Director::getInstance().getWinSize().height};

    // A label between two neighbours: the frame it sits in, or the frame and divider
    // beside it.
    auto between = [&](const Label* label, const Node* left, const Node* right, bool within) {
        const Box l = boundsOf(left), r = boundsOf(right);
        const Box lane = within ? l : Box{l.x1, l.y0 - 40, r.x0, l.y1 + 40};
        expectClear(label, lane, {}, within ? "in its frame" : "between its neighbours");
    };
    // The own row: the rank in its frame, the id between the frame and the divider, the
    // points inside the ring.
    Sprite* ownFrame = spriteShowing(ranking.get(), "photobg3");
    Sprite* ring = spriteShowing(ranking.get(), "circle.png");
    ASSERT_TRUE(ownFrame && ring);
    Sprite* ownLine = nullptr;
    for (const auto& child : ranking->getChildren())
        if (auto* s = dynamic_cast<Sprite*>(child.get()); s && s->imageName() == "line.png")
            ownLine = s;
    ASSERT_TRUE(ownLine);
    std::vector<Label*> own;
    for (const auto& child : ranking->getChildren())
        if (auto* l = dynamic_cast<Label*>(child.get())) own.push_back(l);
    ASSERT_EQ(own.size(), 3u); // rank, id, points
    for (Label* label : own) {
        const float x = label->getPosition().x;
        if (x < 100)
            between(label, ownFrame, ownFrame, true);
        else if (x < 235)
            between(label, ownFrame, ownLine, false);
        else
            expectClear(label, boundsOf(ring).inset(2), {}, "inside the ring");
        EXPECT_TRUE(textBox(label).inside(screen));
    }
    // The rows of the table.
    const std::vector<TableViewCell*> cells = table->visibleCells();
    ASSERT_EQ(cells.size(), 2u);
    for (TableViewCell* cell : cells) {
        Sprite *frame = nullptr, *line = nullptr;
        std::vector<Label*> labels;
        for (const auto& child : cell->getChildren()) {
            if (auto* s = dynamic_cast<Sprite*>(child.get()))
                (s->imageName() == "line.png" ? line : frame) = s;
            if (auto* l = dynamic_cast<Label*>(child.get())) labels.push_back(l);
        }
        ASSERT_TRUE(frame && line);
        ASSERT_EQ(labels.size(), 3u);
        between(labels[0], frame, frame, true);
        between(labels[1], frame, line, false);
        const Box l = boundsOf(line);
        const float cellRight = toWindow(cell, Rect(0, 0, RankingScene::kCellWidth, 1)).x1;
        expectClear(labels[2], Box{l.x1, l.y0 - 40, cellRight, l.y1 + 40}, {},
                    "right of the divider");
    }
}

TEST_P(TextFit, TheSettingsHintStandsBesideItsButtonOnThePanel) {
    show(Scene::create());
    RefPtr<SettingScene> settings = SettingScene::create();
    ASSERT_TRUE(settings);
    show(settings);
    Sprite* hint = spriteShowing(settings.get(), "click_");
    Sprite* background = spriteShowing(settings.get(), "setting_kw");
    ASSERT_TRUE(hint && background);
    // The panel of the background (tools/artgen scenes.py, "settings"): x 20..357, y 150..516
    // from the top of its first 377 x 636 picture (rows drawn above it for tall screens), inside
    // a 2-unit outline.
    const Box panel = toWindow(background, Rect(20, 636 - 516, 337, 366)).inset(2 * 0.85f);
    SCOPED_TRACE(m_where);
    EXPECT_TRUE(boundsOf(hint).inside(panel)) << boundsOf(hint) << " out of " << panel;
    for (MenuItem* item : all<MenuItem>(settings.get()))
        EXPECT_FALSE(boundsOf(hint).overlaps(boundsOf(item)))
            << "the hint under the button at " << boundsOf(item);
}

std::string nameOf(const ::testing::TestParamInfo<std::tuple<FrameSize, Language>>& info) {
    const auto& [size, language] = info.param;
    std::ostringstream s;
    s << language.name << "_" << size.width << "x" << size.height;
    return s.str();
}

INSTANTIATE_TEST_SUITE_P(ScreensLanguagesSizes, TextFit,
                         ::testing::Combine(::testing::ValuesIn(kSizes),
                                            ::testing::ValuesIn(kLanguages)),
                         nameOf);

} // namespace
