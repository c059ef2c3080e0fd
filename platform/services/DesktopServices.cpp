// The desktop's services (the window and the headless runs): POSIX files, libcurl, SQLite,
// libcrypto and libplist. The browser build links platform/backends/web/WebServices.cpp instead.
#include "platform/services/DefaultServices.h"

#include "platform/services/CurlTransport.h"
#include "platform/services/LibplistReader.h"
#include "platform/services/OpenSslDigest.h"
#include "platform/services/PosixFileStorage.h"
#include "platform/services/SqliteSaveStoreBackend.h"

namespace platform {

std::unique_ptr<FileStorage> makeDefaultFileStorage() {
    return std::make_unique<PosixFileStorage>();
}

std::unique_ptr<HttpTransport> makeDefaultHttpTransport() {
    return std::make_unique<CurlTransport>();
}

std::unique_ptr<SaveStoreBackend> makeDefaultSaveStoreBackend() {
    return std::make_unique<SqliteSaveStoreBackend>();
}

std::unique_ptr<DigestProvider> makeDefaultDigestProvider() {
    return std::make_unique<OpenSslDigest>();
}

std::unique_ptr<PlistReader> makeDefaultPlistReader() {
    return std::make_unique<LibplistReader>();
}

} // namespace platform
