#pragma once

#include "platform/services/SaveStoreBackend.h"

struct sqlite3;

namespace platform {

// The save store in one SQLite file (the desktop's storage). A rollback journal with full
// syncs: a committed write survives power loss, and the store stays one file plus a
// short-lived journal. The file is private to the player (0600). A file that is not a
// database is renamed to "<path>.corrupt-<n>" and an empty store started.
class SqliteSaveStoreBackend : public SaveStoreBackend {
  public:
    SqliteSaveStoreBackend() = default;
    ~SqliteSaveStoreBackend() override;
    SqliteSaveStoreBackend(const SqliteSaveStoreBackend&) = delete;
    SqliteSaveStoreBackend& operator=(const SqliteSaveStoreBackend&) = delete;

    bool open(const std::string& path, SavedValues& values) override;
    bool write(const SavedValues& values, const std::set<std::string>& dirty) override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }
    void failWriteForTesting(int n) override { m_failCountdown = n; }

  private:
    bool openFile(const std::string& path, SavedValues& values, bool retryAfterMovingAside);
    bool moveAside(const std::string& path);
    bool exec(const char* sql);
    bool injectedFailure();

    sqlite3* m_db = nullptr;
    int m_failCountdown = 0;
};

} // namespace platform
