// The location field: a path typed in place of the folder's title.
#pragma once

#include <cstdint>
#include <string>

namespace navigation {

struct ChooserState;
enum class ChooserOutcome;

// `~` and `~/...` expanded with `home`; a relative path taken from `folder`.
std::string ExpandLocation(const std::string& typed, const std::string& folder, const char* home);
// Tab in the location field: the longest completion of its last part among the folder's entries;
// a single folder gets its "/". The text as it was when nothing completes.
std::string CompleteLocation(const std::string& typed, const std::string& folder, const char* home);
// A key while the field is open.
ChooserOutcome ChooserLocationKey(ChooserState* s, uint32_t character, bool cmd, std::string* chosenPath);

}  // namespace navigation
