#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

// One row of the collection: an item or a character the player unlocks by winning battles.
// What is open follows from the win count alone; nothing else about the collection is saved.
struct CollectionEntry {
    enum class Kind { Item, Character };

    const char* key;         // stem of the description keys: key + "-ch" / key + "-en"
    Kind kind;               // decides the heading of the detail popup
    int opensAt;             // smallest win count at which the entry is open
    const char* buttonImage; // gallery button; the new-item popup shows the same image
    const char* picture;     // frame of the large picture in the detail popup
    const char* nameImage;   // file of the written name ("_cn.png"; English through the rule)

    // The player's own character is open from the start, whatever the count says.
    bool isUnlocked(int winCount) const { return opensAt == 0 || winCount >= opensAt; }
    bool isCharacter() const { return kind == Kind::Character; }
    // The settings key of the description: "-en" when `english`, else "-ch".
    std::string descriptionKey(bool english) const;
    // The description in the saved language (read from the store on every call, so a change
    // of language shows in the next popup).
    std::string description() const;
};

inline constexpr int kCollectionEntries = 16;
// The progress figure's fixed total: one entry opens with each of the first twelve wins.
inline constexpr int kCollectionWinsTotal = 12;

// The sixteen rows, in the order in which they open.
const std::array<CollectionEntry, kCollectionEntries>& collectionCatalogue();
// The row of that key, or null.
const CollectionEntry* findCollectionEntry(std::string_view key);
// The entry that opens on its own at exactly this win count (1..12), or null: the first row
// with that threshold, the characters that open beside it being extra.
const CollectionEntry* entryOpenedByWin(int winCount);

// The process-wide count of won battles the collection reads: the battle's GameLayer::winNum
// unless a source is plugged in (tests, tools). An empty function restores the default.
int collectionWinCount();
void setCollectionWinCountSource(std::function<int()> source);
