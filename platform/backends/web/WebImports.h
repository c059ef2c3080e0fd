#pragma once

// What the page's loader (web/loader.js) provides to the game. Strings go in as pointer and
// length of UTF-8 bytes. A call that hands a string back returns its length (-1: none) and
// keeps the bytes until pb_take copies them into memory the caller owns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#define PB_IMPORT(name) __attribute__((import_module("pb"), import_name(#name)))

extern "C" {
PB_IMPORT(take) void pb_take(void* out);

// Drawing: one buffer of commands a frame (see WebRenderer.cpp for the layout).
PB_IMPORT(draw)
void pb_draw(const float* commands, size_t count, const char* strings, size_t stringBytes);
// An image by its resource path: an id the commands name, decoded by the browser.
PB_IMPORT(image_open) int pb_image_open(const char* path, size_t pathLen);
PB_IMPORT(image_close) void pb_image_close(int id);
// A text's size in pixels as the browser lays it out (wrapPx 0: breaks at newlines only).
PB_IMPORT(text_measure)
void pb_text_measure(const char* text, size_t textLen, const char* font, size_t fontLen,
                     float sizePx, float wrapPx, float* outW, float* outH);

// The save store's document and the data directory's files (the browser's local storage).
PB_IMPORT(storage_get) int pb_storage_get(const char* key, size_t keyLen);
PB_IMPORT(storage_set)
int pb_storage_set(const char* key, size_t keyLen, const char* value, size_t valueLen);

// HTTP on the page's fetch; the answer comes back through pb_web_http_done.
PB_IMPORT(http_start)
void pb_http_start(double id, int post, const char* url, size_t urlLen, const char* body,
                   size_t bodyLen, double timeoutMs, double maxBytes);
PB_IMPORT(http_cancel_all) void pb_http_cancel_all();

// Dialogs: the open alert on top (JSON), or none (-1); the busy indicator.
PB_IMPORT(alert_show) void pb_alert_show(int id, const char* json, size_t jsonLen);
PB_IMPORT(alert_hide) void pb_alert_hide();
PB_IMPORT(busy) void pb_busy(int shown);

// WebAudio: op names a call of the audio contract; path may be empty.
PB_IMPORT(audio) void pb_audio(int op, const char* path, size_t pathLen, float value);

// A digest of size bytes (kind 1: MD5, 2: SHA-1, 3: SHA-256) written to out (room for 64
// bytes); returns its length, or 0 when the page could not compute it.
PB_IMPORT(digest) int pb_digest(int kind, const void* data, size_t size, unsigned char* out);

// Hands a string to the page as the answer of the export being called (pb_web_dump).
PB_IMPORT(emit) void pb_emit(const char* bytes, size_t size);
}

namespace platform::web {

// A string the loader handed back after a call that returned its length.
inline std::optional<std::string> takeString(int length) {
    if (length < 0) return std::nullopt;
    std::string s(static_cast<size_t>(length), '\0');
    if (length > 0) pb_take(s.data());
    return s;
}

} // namespace platform::web
