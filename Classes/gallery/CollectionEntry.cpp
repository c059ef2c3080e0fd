#include "gallery/CollectionEntry.h"

#include "battle/GameLayer.h"
#include "startup/Constants.h"
#include "startup/SaveKeys.h"

#include "platform/services/SaveStore.h"

namespace {

using Kind = CollectionEntry::Kind;

// The file names are the art's own and are kept exactly, quirks included: "coffee11abc.png"
// and "gorilla11abc.png" carry "11", "CD1abc.png" is upper case beside the picture "cd.png",
// and several name images contain blanks.
constexpr std::array<CollectionEntry, kCollectionEntries> kCatalogue = {{
    {"isir", Kind::Character, 0, "isir1abc.png", "isir.png", "Isirabc_cn.png"},
    {"coffee", Kind::Item, 1, "coffee11abc.png", "coffee.png", "coffeeabc_cn.png"},
    // A character in the gallery, although it opens in the one-per-win sequence.
    {"bear", Kind::Character, 2, "rabbit1abc.png", "rabbit.png", "Gddabc_cn.png"},
    {"trophy", Kind::Item, 3, "pot1abc.png", "trophy.png", "Tripod of Trustabc_cn.png"},
    {"truck", Kind::Item, 4, "truck1abc.png", "truck.png", "DRUX Exhibition Carabc_cn.png"},
    {"4eyes", Kind::Character, 4, "4eyes1abc.png", "foureyes.png", "fourAabc_cn.png"},
    {"desk", Kind::Item, 5, "table1abc.png", "desk.png", "Triangular Tableabc_cn.png"},
    {"egg", Kind::Item, 6, "eggs1abc.png", "egg.png", "eggabc_cn.png"},
    {"cellphone", Kind::Item, 7, "iphone1abc.png", "phone.png", "Mobile Phoneabc_cn.png"},
    {"cd", Kind::Item, 8, "CD1abc.png", "cd.png", "Recording Discabc_cn.png"},
    {"girl", Kind::Character, 8, "cc1abc.png", "cici.png", "ciciabc_cn.png"},
    {"convex", Kind::Item, 9, "fdj1abc.png", "lens.png", "Magnifierabc_cn.png"},
    {"monster", Kind::Item, 10, "monster1abc.png", "monster.png", "haitaiabc_cn.png"},
    {"board", Kind::Item, 11, "board1abc.png", "board.png", "Glowing Ballotabc_cn.png"},
    {"shield", Kind::Item, 12, "shield1abc.png", "shield.png", "Shield of Justiceabc_cn.png"},
    {"gorilla", Kind::Character, 12, "gorilla11abc.png", "gorilla.png", "Big Cabc_cn.png"},
}};

std::function<int()>& winCountSource() {
    static std::function<int()> source;
    return source;
}

} // namespace

std::string CollectionEntry::descriptionKey(bool english) const {
    return std::string(key) + (english ? "-en" : "-ch");
}

std::string CollectionEntry::description() const {
    // Only "2" is English; a missing or unknown value reads the Chinese text.
    const bool english =
        platform::SaveStore::getInstance().getStringForKey(SaveKeys::Language) == "2";
    return Constants::getInstance()->text(descriptionKey(english));
}

const std::array<CollectionEntry, kCollectionEntries>& collectionCatalogue() {
    return kCatalogue;
}

const CollectionEntry* findCollectionEntry(std::string_view key) {
    for (const CollectionEntry& entry : kCatalogue)
        if (key == entry.key) return &entry;
    return nullptr;
}

const CollectionEntry* entryOpenedByWin(int winCount) {
    if (winCount < 1 || winCount > kCollectionWinsTotal) return nullptr;
    for (const CollectionEntry& entry : kCatalogue)
        if (entry.opensAt == winCount) return &entry;
    return nullptr;
}

int collectionWinCount() {
    if (const auto& source = winCountSource()) return source();
    // The in-memory count: the main menu loads it from the store on every press and the
    // battle raises it together with the saved one.
    return GameLayer::winNum;
}

void setCollectionWinCountSource(std::function<int()> source) {
    winCountSource() = std::move(source);
}
