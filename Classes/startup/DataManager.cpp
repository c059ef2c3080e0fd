/*
 * Holds the settings document in memory and looks values up in it by key. The first getInstance()
 * runs load(), which takes the stored copy or, when there is none, the packaged bytes; only the
 * second path goes on to request a download. Stored and downloaded texts are parsed and put to
 * isUsableDocument() before they are adopted, and the converted document and its text change
 * together. The packaged document is parsed apart from these, at most once per manager, and stands
 * in when a stored text cannot be used.
 */
#include "startup/DataManager.h"

#include "platform/services/Files.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Log.h"
#include "platform/services/SaveStore.h"
#include "startup/BuildSettings.h"
#include "startup/Constants.h"
#include "startup/Utils.h"

namespace {

// A function-local static is built at first use, so the slot is ready whatever order the globals
// of other files are initialised in.
platform::RefPtr<DataManager>& instanceSlot() {
    static platform::RefPtr<DataManager> instance;
    return instance;
}

// An absent key and an empty value both come back as empty text, so callers cannot tell them
// apart. With {"setting_drux":{"HP":{"value":"30"}}} the key HP gives "30".
std::string settingOf(const DataDict* document, const std::string& key) {
    if (!document) return {};
    DataDict* settings = document->dictForKey("setting_drux");
    if (!settings) return {};
    DataDict* entry = settings->dictForKey(key);
    if (!entry) return {};
    return entry->stringForKey("value");
}

} // namespace

DataManager* DataManager::getInstance() {
    platform::RefPtr<DataManager>& slot = instanceSlot();
    if (!slot) {
        slot = platform::RefPtr<DataManager>(new DataManager());
        // The slot is filled before load() runs, so a getInstance() call made during loading finds
        // this object instead of creating a second one.
        slot->load();
    }
    return slot.get();
}

DataManager* DataManager::peekInstance() {
    return instanceSlot().get();
}

void DataManager::resetForTesting() {
    instanceSlot().reset();
}

DataManager* DataManager::useDocumentForReplay(const std::string& text) {
    platform::RefPtr<DataManager>& slot = instanceSlot();
    // This drops the slot's reference to the previous manager, so a raw pointer from an earlier
    // getInstance() must not be used afterwards.
    slot = platform::RefPtr<DataManager>(new DataManager());
    slot->useDocumentText(text, "the replayed settings");
    return slot.get();
}

bool DataManager::isUsableDocument(const DataDict* document, std::string* why) {
    // Utils hands back an empty dictionary, not null, for text that does not parse, so the size
    // test is what catches broken JSON.
    if (!document || document->size() == 0) {
        if (why) *why = "not a JSON object";
        return false;
    }
    DataDict* settings = document->dictForKey("setting_drux");
    if (!settings) {
        if (why) *why = "no \"setting_drux\" object";
        return false;
    }
    return true;
}

std::vector<std::string> DataManager::missingNumberKeys(const DataDict* document) {
    std::vector<std::string> missing;
    // Only emptiness is tested: a key with an empty value is listed, one whose text is not a
    // number is not.
    for (const char* key : Constants::requiredNumberKeys())
        if (settingOf(document, key).empty()) missing.push_back(key);
    return missing;
}

void DataManager::useDocumentText(const std::string& text, const char* what) {
    platform::RefPtr<DataDict> document = Utils::getJsonDataFromString(text);
    std::string why;
    if (isUsableDocument(document.get(), &why)) {
        m_document = document;
        m_documentText = text;
        return;
    }
    // A working copy damaged on disk would leave every constant at 0; the packaged copy is
    // the safe stand-in until a good download replaces the file.
    platform::log(platform::LogLevel::Warning,
                  "%s is not a usable settings document (%s); using the packaged one", what,
                  why.c_str());
    getPackagedSetting(""); // reads the packaged document once
    // If there is no packaged document either, the refused one is kept: m_document stays non-null
    // and lookups in it simply give empty text.
    m_document = m_packaged ? m_packaged : document;
    m_documentText = m_packaged ? m_packagedText : text;
}

void DataManager::load() {
    platform::Files& files = platform::Files::getInstance();
    if (files.exists(kFileName)) {
        std::optional<std::string> text = platform::Files::readWhole(files.fullPath(kFileName));
        if (text) {
            useDocumentText(*text, "the stored data.txt");
            // Returning here skips updateData() below.
            return;
        }
        platform::log(platform::LogLevel::Warning,
                      "the stored data.txt cannot be read; using the packaged one");
        getPackagedSetting("");
        // An empty dictionary rather than null, so getDocument() has something to return after
        // every path through load().
        m_document = m_packaged ? m_packaged : DataDict::create();
        m_documentText = m_packaged ? m_packagedText : std::string();
        return;
    }

    // First run: the working copy starts as a byte-for-byte copy of the packaged document.
    std::optional<std::string> packaged = platform::Files::readResource(kFileName);
    if (!packaged) {
        platform::logError("the packaged data.txt is missing");
        m_document = DataDict::create();
    } else {
        platform::log("data.txt - - %ld", static_cast<long>(packaged->size()));
        std::optional<std::string> copy;
        if (files.writeAtomic(kFileName, *packaged))
            copy = platform::Files::readWhole(files.fullPath(kFileName));
        // Without a copy on disk the next launch simply tries again; this run uses the bytes
        // it has.
        useDocumentText(copy ? *copy : *packaged, "the packaged data.txt");
    }
    // Comes last, when each branch above has set m_document, so a reply replaces a document that
    // is already in place.
    updateData();
}

std::string DataManager::getSetting(const std::string& key) const {
    return settingOf(m_document.get(), key);
}

std::string DataManager::getPackagedSetting(const std::string& key) {
    if (!m_packagedRead) {
        // Set before the read, so a missing resource is not tried again on every lookup;
        // m_packaged then stays null and settingOf() answers with empty text.
        m_packagedRead = true;
        if (std::optional<std::string> text = platform::Files::readResource(kFileName)) {
            m_packaged = Utils::getJsonDataFromString(*text);
            m_packagedText = *text;
        }
    }
    return settingOf(m_packaged.get(), key);
}

void DataManager::updateData() {
    std::string url = BuildSettings::current().settingsEndpoint();
    if (url.empty()) {
        platform::logInfo("no settings endpoint; the settings document is not downloaded");
        return;
    }
    platform::RefPtr<platform::HttpRequest> request = platform::makeRef<platform::HttpRequest>();
    request->setUrl(url);
    request->setMethod(platform::HttpMethod::GET);
    request->setTag("settings");
    // The lambda captures a bare this, so it relies on the reference passed beside it to keep the
    // manager alive until the reply comes, even if the slot is reset meanwhile.
    request->setResponseCallback(
        platform::RefPtr<platform::Ref>(this),
        [this](platform::HttpClient* client, platform::HttpResponse* response) {
            onLoaded(client, response);
        });
    platform::HttpClient::getInstance().send(request);
}

void DataManager::onLoaded(platform::HttpClient*, platform::HttpResponse* response) {
    if (!response || response->responseCode() != 200) return;
    const std::string& body = response->body();
    platform::RefPtr<DataDict> document = Utils::getJsonDataFromString(body);
    std::string why;
    if (!isUsableDocument(document.get(), &why)) {
        platform::log(platform::LogLevel::Warning, "settings download not used: %s", why.c_str());
        return;
    }
    // Only a body that passed the test above gets here, so an unusable reply leaves the stored
    // file alone. The received text is written as it came, not rebuilt from the converted
    // document.
    if (!platform::Files::getInstance().writeAtomic(kFileName, body))
        platform::logWarning("settings download not stored; this run still uses it");
    m_document = document;
    m_documentText = body;
}

std::string DataManager::getSaveData(const std::string& key) const {
    return platform::SaveStore::getInstance().getStringForKey(key);
}

void DataManager::setSaveData(const std::string& key, const std::string& value) {
    platform::SaveStore::getInstance().setStringForKey(key, value);
}
