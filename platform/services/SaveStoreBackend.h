#pragma once

#include <map>
#include <set>
#include <string>

namespace platform {

// The kinds a save-store value is written with; the storage keeps each value's kind.
enum class SaveKind { String, Integer, Bool };

struct SavedValue {
    SaveKind kind;
    std::string text; // String: the value; Integer/Bool: the text form
    int intValue;     // Integer: the value; Bool: 1 or 0
};
using SavedValues = std::map<std::string, SavedValue>;

// Where the save store's values are kept between runs: SqliteSaveStoreBackend on the desktop,
// LocalStorageSaveStoreBackend in the browser. The store keeps every value in memory and
// hands the storage the whole set at each flush.
class SaveStoreBackend {
  public:
    virtual ~SaveStoreBackend() = default;
    // Opens the storage at `path` (creating it when missing) and reads every stored value into
    // `values` (empty on entry). False, with a log line, when it cannot be opened: `values` is
    // left empty and the store lives in memory.
    [[nodiscard]] virtual bool open(const std::string& path, SavedValues& values) = 0;
    // Writes the `dirty` keys of `values` durably, all or nothing. False, with a log line,
    // when they could not be written.
    [[nodiscard]] virtual bool write(const SavedValues& values,
                                     const std::set<std::string>& dirty) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The n-th write (counted from now, 1-based) fails as a full disk would; 0: none.
    virtual void failWriteForTesting(int n) = 0;
};

} // namespace platform
