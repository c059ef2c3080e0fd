#pragma once

#include "platform/core/Ref.h"
#include "startup/DataDict.h"

#include <string>
#include <vector>

namespace platform {
class HttpClient;
class HttpResponse;
} // namespace platform

// Owns the settings document "data.txt": the working copy in private storage, copied from the
// packaged one on the first run and then refreshed once from the settings endpoint. Also
// carries the ranking board's open flag.
class DataManager : public platform::Ref {
  public:
    static constexpr const char* kFileName = "data.txt";

    // The manager; the first call creates it and loads the document.
    static DataManager* getInstance();
    // The manager if it exists, without creating it.
    static DataManager* peekInstance();

    // The text under "setting_drux" -> key -> "value"; empty when any step is missing.
    std::string getSetting(const std::string& key) const;
    // The same lookup in the packaged document (the fallback for broken values).
    std::string getPackagedSetting(const std::string& key);

    // Sends the one GET of the settings document.
    void updateData();
    // Completion of that GET: a usable 200 reply replaces the stored file and the document.
    void onLoaded(platform::HttpClient* sender, platform::HttpResponse* response);

    // The save store's string for the key ("" when missing), and a write without flush.
    std::string getSaveData(const std::string& key) const;
    void setSaveData(const std::string& key, const std::string& value);

    bool getRankingOpen() const { return m_rankingOpen; }
    void setRankingOpen(bool open) { m_rankingOpen = open; }

    // The text the document was converted from (the packaged text when that stood in).
    const std::string& getDocumentText() const { return m_documentText; }

    // A manager whose document is `text`, with no file read or written and no download: a
    // battle replayed from its record plays with the settings it names. Replaces the one
    // that exists.
    static DataManager* useDocumentForReplay(const std::string& text);

    // The converted document; null until loaded.
    DataDict* getDocument() const { return m_document.get(); }

    // Whether a converted document can serve as the settings: it is an object with a
    // "setting_drux" object. On false, *why says what is wrong. A number it lacks does not
    // refuse it: Constants takes that one number from the packaged document.
    static bool isUsableDocument(const DataDict* document, std::string* why);
    // The numbers the rules use that the document gives no value for, in their usual order.
    static std::vector<std::string> missingNumberKeys(const DataDict* document);

    // Drops the singleton so that the next getInstance() loads again (tests only).
    static void resetForTesting();

  protected:
    ~DataManager() override = default;

  private:
    DataManager() = default;
    void load();
    void useDocumentText(const std::string& text, const char* what);

    platform::RefPtr<DataDict> m_document;
    platform::RefPtr<DataDict> m_packaged;
    bool m_packagedRead = false;
    std::string m_documentText;
    std::string m_packagedText;
    bool m_rankingOpen = false;
};
