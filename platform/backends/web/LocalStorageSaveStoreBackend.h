#pragma once

#include "platform/services/SaveStoreBackend.h"

namespace platform {

// The save store in the browser: one JSON document in the page's local storage under
// "pb.store:<path>". Each value keeps its kind ({"key": ["s"|"i"|"b", value]}), so a reload
// reads back exactly what was written; one setItem replaces the whole document, so a write
// is all-or-nothing.
class LocalStorageSaveStoreBackend : public SaveStoreBackend {
  public:
    bool open(const std::string& path, SavedValues& values) override;
    bool write(const SavedValues& values, const std::set<std::string>& dirty) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void failWriteForTesting(int n) override { m_failCountdown = n; }

  private:
    std::string m_path;
    bool m_open = false;
    int m_failCountdown = 0;
};

} // namespace platform
