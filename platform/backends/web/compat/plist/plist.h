// The browser build has no libplist. Sprite sheets are our own XML property lists, so the
// handful of calls the sheet loader makes are served by a small reader of that XML
// (WebPlist.cpp) under the same names and types; the loader builds unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void* plist_t;
typedef void* plist_dict_iter;

typedef enum {
    PLIST_BOOLEAN,
    PLIST_UINT,
    PLIST_REAL,
    PLIST_STRING,
    PLIST_ARRAY,
    PLIST_DICT,
    PLIST_DATE,
    PLIST_DATA,
    PLIST_KEY,
    PLIST_UID,
    PLIST_NULL,
    PLIST_NONE
} plist_type;

// Parses an XML property list; *plist is null when the text is not one.
void plist_from_memory(const char* data, uint32_t length, plist_t* plist);
void plist_free(plist_t plist);
plist_type plist_get_node_type(plist_t node);
plist_t plist_dict_get_item(plist_t node, const char* key);
uint32_t plist_dict_get_size(plist_t node);
// The iterator is released with free(); each key handed out too.
void plist_dict_new_iter(plist_t node, plist_dict_iter* iter);
void plist_dict_next_item(plist_t node, plist_dict_iter iter, char** key, plist_t* val);
const char* plist_get_string_ptr(plist_t node, uint64_t* length);
void plist_get_bool_val(plist_t node, uint8_t* val);
void plist_get_uint_val(plist_t node, uint64_t* val);
void plist_get_real_val(plist_t node, double* val);
}
