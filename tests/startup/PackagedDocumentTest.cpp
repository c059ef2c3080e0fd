#include "startup/GameFixture.h"
#include "startup/Utils.h"

namespace {

// The settings document the game ships with must be usable on its own: a player whose
// download never arrives plays with it for good.
class PackagedDocumentTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        std::string shipped = readFile(std::string(PB_SOURCE_DIR) + "/resources/data.txt");
        ASSERT_FALSE(shipped.empty());
        writeResource("data.txt", shipped);
    }
};

TEST_F(PackagedDocumentTest, ShippedDocumentIsCompleteAndInRange) {
    DataManager* data = DataManager::getInstance();
    std::string why;
    EXPECT_TRUE(DataManager::isUsableDocument(data->getDocument(), &why)) << why;
    EXPECT_EQ(DataManager::missingNumberKeys(data->getDocument()), std::vector<std::string>{});
    Constants& c = *Constants::getInstance();
    c.init();
    EXPECT_FALSE(logMentions("is out of range")); // no value needed a fallback
    EXPECT_EQ(c.cellsHorizontal, 8);
    EXPECT_EQ(c.cellWidth, 35);
    EXPECT_EQ(c.time, 60);
    for (const std::string& key : Constants::textKeys()) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(c.text(key).empty());
    }
}

} // namespace
