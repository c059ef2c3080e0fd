#pragma once

#include "menus/SceneBase.h"
#include "startup/DataDict.h"

#include "platform/core/Label.h"
#include "platform/core/MenuItemSprite.h"
#include "platform/core/TableView.h"

#include <optional>
#include <string>

namespace platform {
class HttpClient;
class HttpResponse;
} // namespace platform

// The ranking board: asks the game server for the list as soon as it is built and shows it in
// a scrolling table, the player's own row highlighted, with the player's rank, id and points
// above it. The first reply also teaches the game its player id.
class RankingScene : public SceneBase,
                     public platform::TableViewDataSource,
                     public platform::TableViewDelegate {
  public:
    static constexpr const char* kSheet = "ranking.plist";
    static constexpr const char* kWaitingText = "你的成績";
    static constexpr float kCellWidth = 300;
    static constexpr float kCellHeight = 70;

    // A new board that has sent its request, or null when its set-up fails.
    static platform::RefPtr<RankingScene> create();
    const char* className() const override { return "RankingScene"; }

    // The back button (the phone's back key presses it).
    void onBtnClick(platform::Ref* sender) override;

    // Sends the ranking request with this board as the reply's target.
    void loadListData();
    void onHttpRequestCompleted(platform::HttpClient* sender, platform::HttpResponse* response);
    // Builds the table and the own row from the kept reply.
    void addListView();

    platform::Size cellSizeForTable(platform::TableView* table) override;
    platform::TableViewCell* tableCellAtIndex(platform::TableView* table, unsigned idx) override;
    unsigned numberOfCellsInTableView(platform::TableView* table) override;
    void tableCellTouched(platform::TableView*, platform::TableViewCell*) override {}
    void scrollViewDidScroll(platform::TableView*) override {}
    void scrollViewDidZoom(platform::TableView*) override {}

    // The board shows no alerts.
    void alertAnswered(int, const std::string&) {}
    virtual void onQuit() {}

    platform::Label* scoreLabel() const { return m_scoreLabel; }
    // The line that tells the player the list could not be fetched; null until then.
    platform::Label* failureLabel() const { return m_failureLabel; }
    // Shows that line (once) in the saved language.
    void showFailure();
    platform::TableView* table() const { return m_table; }
    platform::MenuItemSprite* backButton() const { return m_backButton; }
    int ownRank() const { return m_ownRank; }

    // Whether a rank text reads as a number: optional blanks and sign, then a digit.
    static bool isNumericText(const std::string& text);

  protected:
    RankingScene() = default;
    ~RankingScene() override;

  private:
    bool init();
    // The reply's rows, or null when the reply cannot be listed (then the list is empty).
    platform::RefPtr<DataList> usableRows() const;

    platform::Size m_winSize;
    float m_dy = 0;
    platform::MenuItemSprite* m_backButton = nullptr;
    platform::Label* m_scoreLabel = nullptr;
    platform::Label* m_failureLabel = nullptr;
    platform::TableView* m_table = nullptr;
    platform::RefPtr<DataDict> m_reply;
    // Cleared when the reply cannot be listed, so the table stays empty.
    platform::RefPtr<DataList> m_rows;
    int m_ownRank = 0;
    std::string m_ownId; // "self"."id" of the reply, empty when it names none
    // Where the own row's frame ends and its divider begins: the own id keeps between them.
    float m_ownFrameRight = 110, m_ownLineLeft = 233, m_ownLineRight = 237;
    // The ring round the own points, with a margin: the points keep inside it.
    static constexpr float kRingWidth = 4;
};
