/*
 * Splits file access by path: names under the data directory become items in the page's storage,
 * and all others go to the packaged resources, which can be read here but not written. exists,
 * readWhole and writeAtomic each make that choice through inDataDir and share storageKey, so a
 * written file is found again under the same path.
 */
#include "platform/backends/web/LocalStorageFileStorage.h"

#include "platform/backends/web/WebImports.h"
#include "platform/services/FileRead.h"
#include "platform/services/Log.h"

namespace platform {

namespace {

std::string storageKey(const std::string& path) {
    return "pb.file:" + path;
}

// The added slash keeps siblings out: with data directory /data, /data/a matches but /database/a
// does not.
bool inDataDir(Files& files, const std::string& path) {
    return path.rfind(files.dataDir() + "/", 0) == 0;
}

} // namespace

bool LocalStorageFileStorage::prepareDataDir(const std::string& dir) {
    // Any absolute name will do: there are no folders to make.
    return !dir.empty() && dir.front() == '/';
}

bool LocalStorageFileStorage::exists(Files& files, const std::string& path) {
    if (inDataDir(files, path)) {
        const std::string key = storageKey(path);
        return pb_storage_get(key.data(), key.size()) >= 0;
    }
    // The leading slash is dropped for the lookup: /img/a.png is searched as img/a.png.
    return FileUtils::getInstance().fullPathForFilename(path.substr(1)).has_value();
}

std::optional<std::string> LocalStorageFileStorage::readWhole(Files& files, const std::string& path,
                                                              size_t maxBytes) {
    if (inDataDir(files, path)) {
        const std::string key = storageKey(path);
        std::optional<std::string> text = web::takeString(pb_storage_get(key.data(), key.size()));
        // Text of exactly maxBytes passes; one byte more reads as nullopt.
        if (text && text->size() > maxBytes) return std::nullopt;
        return text;
    }
    return readFileWhole(path, maxBytes);
}

bool LocalStorageFileStorage::writeAtomic(Files& files, const std::string& path,
                                          std::string_view bytes, int failStep) {
    if (!inDataDir(files, path)) {
        logWarning("refused to write a file with an unsafe name");
        return false;
    }
    // A positive step fails before storage is touched, so the earlier contents stay.
    if (failStep > 0) {
        logError("cannot write " + path + ": writing failed (injected)");
        return false;
    }
    const std::string key = storageKey(path);
    if (!pb_storage_set(key.data(), key.size(), bytes.data(), bytes.size())) {
        logError("cannot write " + path + ": the browser's storage refused it");
        return false;
    }
    return true;
}

} // namespace platform
