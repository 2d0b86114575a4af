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
// Tab's whole answer: the text, and where the candidates are when there are several.
struct LocationCompletion {
  std::string text;
  int candidates = 0;
  std::string folder;  // the folder the last part is completed in
  std::string prefix;  // the last part as typed
};
LocationCompletion CompleteLocationFully(const std::string& typed, const std::string& folder, const char* home);

// Opens the field holding `text`, all of it selected (typing replaces it) or the caret at its end.
void ChooserOpenLocation(ChooserState* s, const std::string& text, bool selected);
// A key while the field is open: editing as desktop text fields do (caret keys, Home, End,
// Delete, Ctrl+A, Ctrl+U, Ctrl+W and Ctrl+Backspace, Shift to select), Tab to complete (an
// ambiguous one lists the candidates), Return to go, Escape to close.
ChooserOutcome ChooserLocationKey(ChooserState* s, uint32_t character, uint16_t modifiers, std::string* chosenPath);

}  // namespace navigation
