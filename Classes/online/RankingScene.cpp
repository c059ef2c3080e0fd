#include "online/RankingScene.h"

#include "menus/ImageButton.h"
#include "online/GameServerRequest.h"
#include "results/PendingBest.h"
#include "startup/AppDelegate.h"
#include "startup/DataManager.h"
#include "startup/SaveKeys.h"
#include "startup/Screens.h"
#include "startup/Utils.h"

#include "platform/core/Director.h"
#include "platform/core/Menu.h"
#include "platform/core/Sprite.h"
#include "platform/core/SpriteFrameCache.h"
#include "platform/services/Audio.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"

#include <climits>

using namespace platform;

namespace {

constexpr const char* kFont = "Helvetica-Bold";
const Color3B kBrown{146, 88, 26};
const Color3B kCoral{224, 105, 82};

bool rankingOpen() {
    DataManager* data = DataManager::peekInstance();
    return data && data->getRankingOpen();
}

void setRankingOpen(bool open) {
    DataManager::getInstance()->setRankingOpen(open);
}

RefPtr<Label> brownLabel(const std::string& text, float size, Vec2 at) {
    RefPtr<Label> label = Label::create(text, kFont, size);
    label->setColor(kBrown);
    label->setPosition(at);
    return label;
}

// The widest a label centred at x may be between the edges left and right. Ranks, ids and
// points come from the server and may be any length; a long one is drawn smaller instead of
// running over the frame or the divider next to it.
float widthBetween(float left, float x, float right) {
    constexpr float kGap = 4;
    return std::max(1.0f, 2 * (std::min(x - left, right - x) - kGap));
}

float rightOf(const Node* node, float otherwise) {
    return node ? node->boundingBox().maxX() : otherwise;
}

float leftOf(const Node* node, float otherwise) {
    return node ? node->boundingBox().minX() : otherwise;
}

} // namespace

RefPtr<RankingScene> RankingScene::create() {
    RefPtr<RankingScene> scene(new RankingScene());
    if (!scene->init()) {
        // No board is shown, so none is open.
        setRankingOpen(false);
        return nullptr;
    }
    return scene;
}

RankingScene::~RankingScene() {
    // The table outlives this body for a moment (children go with the base class).
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

bool RankingScene::isNumericText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

bool RankingScene::init() {
    setRankingOpen(true);
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(kSheet);
    m_winSize = Director::getInstance().getWinSize();
    const float w = m_winSize.width;
    const float h = m_winSize.height;
    m_dy = (h - 480) / 2;
    const float dy = m_dy;

    auto add = [this](RefPtr<Sprite> s, Vec2 at, float scale = 1.0f, int z = 0) {
        if (!s) return;
        s->setPosition(at);
        s->setScale(scale);
        addChild(s, z);
    };
    add(Sprite::createWithSpriteFrameName("bg.png"), {w / 2, h / 2});
    add(Sprite::create("20131007_graphic/11_ranking/bg_top.png"), {w / 2, 420 + dy}, 0.9f);
    add(Sprite::createWithSpriteFrameName("ranking_title_cn.png"), {w / 2 + 55, 454 + dy}, 0.8f);
    RefPtr<Sprite> ownFrame = Sprite::createWithSpriteFrameName("photobg3.png");
    RefPtr<Sprite> ownLine = Sprite::createWithSpriteFrameName("line.png");
    add(ownFrame, {60, 315 + dy});
    add(ownLine, {235, 310 + dy});
    add(Sprite::createWithSpriteFrameName("add.png"), {35, 350 + dy});
    add(Sprite::create("20131007_graphic/11_ranking/player_rank_cn.png"), {w / 2 + 20, 345 + dy},
        0.85f);

    logLine("setup your score label");
    RefPtr<Label> score = Label::create(kWaitingText, kFont, 14);
    score->setColor(kCoral);
    score->setPosition(60, 315 + dy);
    if (ownFrame)
        score->setMaxWidth(
            widthBetween(leftOf(ownFrame.get(), 10), 60, rightOf(ownFrame.get(), 110)));
    m_ownFrameRight = rightOf(ownFrame.get(), 110);
    m_ownLineLeft = leftOf(ownLine.get(), 233);
    m_ownLineRight = rightOf(ownLine.get(), 237);
    addChild(score, 1);
    m_scoreLabel = score.get();

    add(Sprite::create("20131007_graphic/backtext_cn.png"), {65, 445 + dy}, 1.0f, 2);

    RefPtr<MenuItemSprite> back =
        ImageButton::create("back_up.png", this, &RankingScene::onBtnClick);
    if (!back) return false;
    if (RefPtr<Sprite> pressed = Sprite::createWithSpriteFrameName("back_down.png"))
        back->setSelectedImage(pressed.get());
    back->setPosition(65, 445 + dy);
    RefPtr<Menu> menu = Menu::create({back.get()});
    menu->setAnchorPoint({0, 0});
    menu->setPosition(0, 0);
    addChild(menu, 1);
    m_backButton = back.get();
    setClickDelegate(this, m_backButton);

    loadListData();
    return true;
}

void RankingScene::loadListData() {
    if (!GameServerRequest::loadRanking(
            this, GameServerRequest::bind(this, &RankingScene::onHttpRequestCompleted)))
        showFailure(); // no server to ask: the board would wait for ever
}

void RankingScene::onHttpRequestCompleted(HttpClient*, HttpResponse* response) {
    bool failed = false;
    RefPtr<DataDict> reply = GameServerRequest::handleRankingReply(this, response, &failed);
    if (failed) showFailure();
    if (!reply) return;
    m_reply = reply;
    addListView();
}

void RankingScene::showFailure() {
    if (m_failureLabel) return;
    const bool english = SaveStore::getInstance().getStringForKey(SaveKeys::Language) == "2";
    RefPtr<Label> line =
        brownLabel(english ? GameServerRequest::kUnreachableEn : GameServerRequest::kUnreachableZh,
                   16, {m_winSize.width / 2, 150 + m_dy});
    line->setMaxWidth(kCellWidth - 20); // inside the list's frame, in either language
    addChild(line, 3);
    m_failureLabel = line.get();
}

RefPtr<DataList> RankingScene::usableRows() const {
    if (!m_reply) return nullptr;
    DataList* rows = m_reply->listForKey("ranking");
    DataDict* self = m_reply->dictForKey("self");
    if (!rows || !self || !isNumericText(self->stringForKey("ranking"))) return nullptr;
    for (size_t i = 0; i < rows->size(); ++i) {
        DataDict* row = rows->dictAt(i);
        if (!row || !isNumericText(row->stringForKey("ranking"))) return nullptr;
    }
    return rows;
}

void RankingScene::addListView() {
    if (!rankingOpen()) return;
    // A reply that cannot be listed (no rows, no own entry, ranks that are no numbers) shows
    // an empty list and leaves the own row waiting.
    m_rows = usableRows();
    if (!m_rows) {
        logWarning("ranking reply unusable; empty list");
        showFailure();
    }
    DataDict* self = m_rows ? m_reply->dictForKey("self") : nullptr;
    if (self) {
        m_ownRank = Utils::toInt(self->stringForKey("ranking"));
        m_ownId = self->stringForKey("id");
    }

    if (m_table) m_table->removeFromParent();
    RefPtr<TableView> table = TableView::create(this, {300, 270});
    table->setVerticalFillOrder(TableView::FillOrder::TopDown);
    table->setPosition(15, 5 + m_dy);
    table->setDelegate(this);
    addChild(table, 0);
    m_table = table.get();

    if (!self) return;
    RefPtr<Label> ownId = brownLabel(self->stringForKey("id"), 16, {160, 310 + m_dy});
    ownId->setMaxWidth(widthBetween(m_ownFrameRight, 160, m_ownLineLeft));
    addChild(ownId);
    // The server's word on who this player is wins: after a restore of the server the stored
    // id may belong to somebody else. A new player's reply also hands out the key that signs
    // for the id. A reply that names no usable id changes nothing.
    GameServerRequest::keepPlayer(self->stringForKey("id"), m_reply->stringForKey("key"));
    // A best the server has not taken yet goes out now that the game knows its id.
    (void)PendingBest::resendIfDue();
    RefPtr<Label> ownPoints = brownLabel(self->stringForKey("point"), 16, {270, 310 + m_dy});
    // The ring is drawn round the points: they keep inside it (and inside the screen).
    float pointsRight = std::min(m_winSize.width, 270 + (270 - m_ownLineRight));
    RefPtr<Sprite> circle = Sprite::create("20131007_graphic/11_ranking/circle.png");
    if (circle) {
        circle->setPosition(270, 310 + m_dy);
        pointsRight = std::min(pointsRight, rightOf(circle.get(), pointsRight) - kRingWidth);
    }
    ownPoints->setMaxWidth(widthBetween(m_ownLineRight, 270, pointsRight));
    addChild(ownPoints);
    if (circle) addChild(circle);
    log("label text is %s", m_scoreLabel->getString().c_str());
    m_scoreLabel->setString(self->stringForKey("ranking"));
    logLine("save myranking");
}

Size RankingScene::cellSizeForTable(TableView*) {
    return {kCellWidth, kCellHeight};
}

unsigned RankingScene::numberOfCellsInTableView(TableView*) {
    return m_rows ? static_cast<unsigned>(m_rows->size()) : 0;
}

TableViewCell* RankingScene::tableCellAtIndex(TableView*, unsigned idx) {
    if (!rankingOpen() || !m_rows) return nullptr;
    DataDict* row = m_rows->dictAt(idx);
    if (!row) return nullptr;
    log("check idx %u", idx);
    // The table takes the new cell; rows are made afresh each time they come into view.
    TableViewCell* cell = new TableViewCell();
    const float x = m_winSize.width / 7;
    // Players with equal bests share a rank, so the rank alone would light other players'
    // rows too: when the reply names the player, the row must also carry the player's id.
    const bool own = Utils::toInt(row->stringForKey("ranking")) == m_ownRank &&
                     (m_ownId.empty() || row->stringForKey("id") == m_ownId);
    RefPtr<Sprite> bg = Sprite::createWithSpriteFrameName(own ? "photobg2.png" : "photobg1.png");
    if (bg) {
        bg->setPosition(x, 0);
        cell->addChild(bg);
    }
    RefPtr<Sprite> line = Sprite::createWithSpriteFrameName("line.png");
    if (line) {
        line->setPosition(225, 0);
        cell->addChild(line);
    }
    const float frameRight = rightOf(bg.get(), x + 40);
    const float lineLeft = leftOf(line.get(), 223), lineRight = rightOf(line.get(), 227);
    RefPtr<Label> rank = brownLabel(row->stringForKey("ranking"), 32, {x, 0});
    rank->setMaxWidth(widthBetween(leftOf(bg.get(), x - 40), x, frameRight));
    cell->addChild(rank);
    RefPtr<Label> id = brownLabel(row->stringForKey("id"), 16, {145, 0});
    id->setMaxWidth(widthBetween(frameRight, 145, lineLeft));
    cell->addChild(id);
    RefPtr<Label> points = brownLabel(row->stringForKey("point"), 16, {255, 0});
    points->setMaxWidth(widthBetween(lineRight, 255, kCellWidth));
    cell->addChild(points);
    return cell;
}

void RankingScene::onBtnClick(Ref* sender) {
    Audio::getInstance().playEffect(AppDelegate::kButtonSound);
    onQuit();
    if (sender && sender == m_backButton) {
        setRankingOpen(false);
        Director& director = Director::getInstance();
        director.getTouchDispatcher().removeAllDelegates();
        (void)Screens::show(ScreenId::MainMenu);
    }
}
