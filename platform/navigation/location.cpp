#include "platform/navigation/location.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/navigation/dialog_model.h"
#include "platform/navigation/listing.h"
#include "platform/navigation/places.h"

namespace navigation {

std::string ExpandLocation(const std::string& typed, const std::string& folder, const char* home) {
  std::string path = typed;
  std::string homeDir = HomeOf(home);
  if (!homeDir.empty() && (path == "~" || path.rfind("~/", 0) == 0)) path = homeDir + path.substr(1);
  if (path.empty()) return folder;
  if (path.front() != '/') path = JoinPath(folder, path);
  return path;
}

std::string CompleteLocation(const std::string& typed, const std::string& folder, const char* home) {
  std::string expanded = ExpandLocation(typed, folder, home);
  size_t slash = typed.rfind('/');
  if (typed == "~") return IsFolderPath(expanded) ? typed + "/" : typed;
  std::string typedPart = slash == std::string::npos ? typed : typed.substr(slash + 1);
  std::string within = expanded.substr(0, expanded.size() - typedPart.size());
  std::vector<ChooserEntry> entries;
  if (!ListFolder(within.empty() ? "/" : within, nullptr, nullptr, nullptr, &entries,
                  !typedPart.empty() && typedPart[0] == '.'))
    return typed;
  std::string common;
  bool any = false, isFolder = false;
  for (const ChooserEntry& e : entries) {
    if (e.name.rfind(typedPart, 0) != 0) continue;
    if (!any) {
      common = e.name;
      isFolder = e.isFolder;
      any = true;
    } else {
      size_t n = 0;
      while (n < common.size() && n < e.name.size() && common[n] == e.name[n]) ++n;
      common.resize(n);
      isFolder = false;
    }
  }
  if (!any) return typed;
  std::string out = typed.substr(0, typed.size() - typedPart.size()) + common;
  if (isFolder) out += "/";
  return out;
}


namespace {

// UTF-8 text without its last character.
void DropLastCharacter(std::string* text) {
  if (text->empty()) return;
  size_t i = text->size() - 1;
  while (i > 0 && (static_cast<unsigned char>((*text)[i]) & 0xC0) == 0x80) --i;
  text->resize(i);
}


}  // namespace

ChooserOutcome ChooserLocationKey(ChooserState* s, uint32_t character, bool cmd, std::string* chosenPath) {
  const char* home = std::getenv("HOME");
  switch (character) {
    case 27: s->locationOpen = false; return ChooserOutcome::Continue;
    case 9: s->location = CompleteLocation(s->location, s->folder, home); return ChooserOutcome::Continue;
    case 8:
    case 127: DropLastCharacter(&s->location); return ChooserOutcome::Continue;
    case 13:
    case 3: {
      std::string path = ExpandLocation(s->location, s->folder, home);
      if (IsFolderPath(path)) {
        if (ChooserShowFolder(s, path)) s->locationOpen = false;
        return ChooserOutcome::Continue;
      }
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        s->notice = "There is no file or folder at " + DisplayName(path) + ".";
        return ChooserOutcome::Continue;
      }
      if (s->recognises && !s->recognises(path)) {
        s->notice = QuotedName(path) + " is not a picture Rotalune can open.";
        return ChooserOutcome::Continue;
      }
      s->locationOpen = false;
      if (chosenPath) *chosenPath = NormalizedPath(path);
      return ChooserOutcome::Chosen;
    }
    default:
      if (!cmd && character >= 32 && character != 127) s->location += Utf8OfMacRoman(character);
      return ChooserOutcome::Continue;
  }
}

}  // namespace navigation
