// The browser build's services: the page's fetch, local storage (files and the save store)
// and digest, and our own reader of the sheets' XML property lists (see
// platform/services/DefaultServices.h).
#include "platform/services/DefaultServices.h"

#include "platform/backends/web/LocalStorageFileStorage.h"
#include "platform/backends/web/LocalStorageSaveStoreBackend.h"
#include "platform/backends/web/PageDigest.h"
#include "platform/backends/web/WebFetchTransport.h"
#include "platform/backends/web/WebPlistReader.h"

namespace platform {

std::unique_ptr<FileStorage> makeDefaultFileStorage() {
    return std::make_unique<LocalStorageFileStorage>();
}

std::unique_ptr<HttpTransport> makeDefaultHttpTransport() {
    return std::make_unique<WebFetchTransport>();
}

std::unique_ptr<SaveStoreBackend> makeDefaultSaveStoreBackend() {
    return std::make_unique<LocalStorageSaveStoreBackend>();
}

std::unique_ptr<DigestProvider> makeDefaultDigestProvider() {
    return std::make_unique<PageDigest>();
}

std::unique_ptr<PlistReader> makeDefaultPlistReader() {
    return std::make_unique<WebPlistReader>();
}

} // namespace platform
