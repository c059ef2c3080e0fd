#pragma once

#include <memory>

namespace platform {

class FileStorage;
class HttpTransport;
class SaveStoreBackend;
class DigestProvider;
class PlistReader;

// The services each backend brings, made on first use. Every build target links exactly one
// definition of these: platform/services/DesktopServices.cpp (POSIX files, curl, SQLite,
// OpenSSL, libplist) or platform/backends/web/WebServices.cpp (the page's fetch, local
// storage and digest, and the build's own sheet reader). Tests and scripted runs replace
// them through the services' own setters or constructors.
std::unique_ptr<FileStorage> makeDefaultFileStorage();
std::unique_ptr<HttpTransport> makeDefaultHttpTransport();
std::unique_ptr<SaveStoreBackend> makeDefaultSaveStoreBackend();
std::unique_ptr<DigestProvider> makeDefaultDigestProvider();
std::unique_ptr<PlistReader> makeDefaultPlistReader();

} // namespace platform
