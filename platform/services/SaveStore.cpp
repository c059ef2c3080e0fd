// The save store's life, the same for every backend: it opens lazily (the process-wide one in
// the data directory), keeps every value in memory and hands the changed keys to its storage
// at flush() and close().
#include "platform/services/SaveStore.h"

#include "platform/services/DefaultServices.h"
#include "platform/services/Files.h"
#include "platform/services/Log.h"

namespace platform {

SaveStore::SaveStore() : SaveStore(makeDefaultSaveStoreBackend()) {}

SaveStore::SaveStore(std::unique_ptr<SaveStoreBackend> storage) : m_storage(std::move(storage)) {}

SaveStore& SaveStore::getInstance() {
    // Destroyed at exit, which commits whatever was not flushed.
    static SaveStore instance;
    instance.m_lazy = true;
    return instance;
}

SaveStore::~SaveStore() {
    close();
}

void SaveStore::ensureOpen() {
    // One attempt only: after a failed open, an explicit open() or a close(), the default file is
    // not tried again. Callers run this before they touch m_values, because open() clears the map.
    if (m_lazy && !m_openAttempted) {
        Files& files = Files::getInstance();
        (void)open(files.dataDir() + "/" + kFileName); // a failure is logged; memory still works
    }
}

bool SaveStore::open(const std::string& path) {
    close();
    m_openAttempted = true;
    m_path = path;
    m_values.clear();
    m_dirty.clear();
    if (!m_storage) return false;
    if (m_storage->open(path, m_values)) return true;
    m_values.clear();
    return false;
}

void SaveStore::close() {
    if (!isOpen()) return;
    if (!m_dirty.empty()) (void)flush(); // logged when it fails
    m_storage->close();
}

bool SaveStore::flush() {
    ensureOpen();
    if (!isOpen()) {
        logWarning("save store: not saved (no store file)");
        return false;
    }
    if (m_dirty.empty()) return true;
    if (!m_storage->write(m_values, m_dirty)) return false; // the storage says why
    m_dirty.clear();
    return true;
}

std::vector<SaveStore::Entry> SaveStore::entries() {
    ensureOpen();
    std::vector<Entry> out;
    out.reserve(m_values.size());
    for (const auto& [key, v] : m_values) // std::map: already sorted by key
        out.push_back({key, v.kind, v.text, v.intValue, v.intValue != 0});
    return out;
}

} // namespace platform
