#pragma once

#include "platform/services/SaveStoreBackend.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

// The persistent key-value store: strings, ints and bools by key, kept between runs by the
// backend's storage (SaveStoreBackend.h: one SQLite file on the desktop, the page's local
// storage in the browser).
//
// Reading a key under another kind than it was written is lenient and predictable:
//   as string:  an int reads as its decimal text, a bool as "true" or "false";
//   as integer: a bool reads as 1 or 0, a string holding a whole decimal number in range as
//               that number, any other string as the default;
//   as bool:    an int reads as (value != 0), a string as true for "true"/"1", false for
//               "false"/"0", and anything else as the default.
// Writes are kept in memory and reach the file at flush() (one durable transaction) or at
// close(). Values stay readable from memory even when the file cannot be written.
class SaveStore {
  public:
    using Kind = SaveKind;
    struct Entry {
        std::string key;
        Kind kind;
        std::string text; // String: the value; Integer/Bool: the text form
        int intValue = 0;
        bool boolValue = false;
    };

    // The backend's storage (see DefaultServices.h), or the one given.
    SaveStore();
    explicit SaveStore(std::unique_ptr<SaveStoreBackend> storage);
    ~SaveStore();
    SaveStore(const SaveStore&) = delete;
    SaveStore& operator=(const SaveStore&) = delete;

    // The process-wide store, opened on first use at <data dir>/savestore.sqlite.
    static SaveStore& getInstance();
    static constexpr const char* kFileName = "savestore.sqlite";
    // open(kInMemory): a store of this process only, that no file holds (a replay's).
    static constexpr const char* kInMemory = ":memory:";

    // Opens (creating it when missing) the store file; an open store is closed first. A file
    // that is not a database is renamed to "<path>.corrupt-<n>" and an empty store started
    // (in the browser: a document that does not read starts an empty store).
    // False, with a log line, when the file cannot be opened: the store then lives in memory.
    [[nodiscard]] bool open(const std::string& path);
    // Commits unflushed writes and closes the file. The values stay readable in memory.
    void close();
    bool isOpen() const { return m_storage && m_storage->isOpen(); }

    std::string getStringForKey(const std::string& key, const std::string& def = "");
    int getIntegerForKey(const std::string& key, int def = 0);
    bool getBoolForKey(const std::string& key, bool def = false);
    void setStringForKey(const std::string& key, const std::string& value);
    void setIntegerForKey(const std::string& key, int value);
    void setBoolForKey(const std::string& key, bool value);
    // Writes every change since the last flush in one transaction and waits until it is on
    // disk. False, with a log line, when it could not be written; the changes are kept and
    // tried again at the next flush.
    [[nodiscard]] bool flush();

    // Every key with its kind and value, sorted by key.
    std::vector<Entry> entries();

    // Keys whose values are secrets (the game names them): a dump shows "(hidden)" for them.
    void markSecret(const std::string& key) { m_secrets.insert(key); }
    bool isSecret(const std::string& key) const { return m_secrets.count(key) > 0; }

    // Test hook: the n-th write (1-based, counted from now) to the storage fails as a full
    // disk would (SQLite: each statement that writes; the browser: each flush); 0 turns it off.
    void failWriteForTesting(int n) {
        if (m_storage) m_storage->failWriteForTesting(n);
    }

  private:
    void ensureOpen();
    void put(const std::string& key, Kind kind, const std::string& text, int intValue);

    std::unique_ptr<SaveStoreBackend> m_storage;
    SavedValues m_values;
    std::set<std::string> m_dirty;
    std::string m_path;
    bool m_openAttempted = false;
    bool m_lazy = false; // the process-wide store opens itself in the data directory
    std::set<std::string> m_secrets;
};

} // namespace platform
