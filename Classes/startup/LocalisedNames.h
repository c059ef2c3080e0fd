#pragma once

#include <string>

// The localised image-name rule. Screens name every image in its Chinese form; when the saved
// language is English ("2") the two sprite-creation operations load the English form instead.

// Replaces every occurrence of `from` in `text` by `to`, in place, left to right; a
// replacement is never searched again. An empty `from` changes nothing.
void StringReplace(std::string& text, const std::string& from, const std::string& to);

// True when the saved `Language` value selects the English images.
bool isEnglishImages(const std::string& language);

// The image file to load for `name` under `language`: "_cn.png" becomes "_en.png" in English.
std::string localisedFileName(const std::string& name, const std::string& language);

// The frame to try first for `name` under `language`: in English "_cn.png" becomes "_en.png"
// and "(chi)" becomes "(eng)"; the caller falls back to `name` when no such frame is loaded.
std::string localisedFrameName(const std::string& name, const std::string& language);

// The same two rules with the language read from the save store. The file form writes the
// changed name to the log, so a missing English file is easy to spot.
std::string imageFileForCurrentLanguage(const std::string& name);
std::string frameCandidateForCurrentLanguage(const std::string& name);
