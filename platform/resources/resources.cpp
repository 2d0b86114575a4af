/*
 * Turns line-based resource text into typed, numbered records and serves them as parsed fields or
 * as a memory handle on a block's raw lines. GetResource goes through Find, which loads the
 * embedded files on first use, then copies the block's text into a handle kept under its type and
 * id. Both share one store; loading again empties it, so pointers from Find and handles given out
 * earlier do not outlive a reload.
 */
#include "platform/resources/resources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/memory/memory.h"
#include "platform/resources/embedded.h"

namespace resources {
namespace {

struct Store {
  bool loaded = false;
  std::vector<Resource> all;
  std::map<std::pair<ResType, ResID>, Handle> handles;
};

// Built on the first call, so it does not depend on the order in which static objects are set up.
Store& TheStore() {
  static Store store;
  return store;
}

// Set on each way out of GetResource; Find and ReleaseResource leave it as it was.
OSErr gResError = noErr;

// Splits one line into words and quoted strings. False with a message on a fault.
bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
  // Quotes are dropped as words are collected, so `item "Quit" key Q` gives the four words item,
  // Quit, key and Q, and a quoted word reads the same as a bare one.
  size_t k = 0;
  while (k < line.size()) {
    char c = line[k];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++k;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++k;
      bool closed = false;
      while (k < line.size()) {
        char d = line[k++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash that ends the line leaves `closed` false, so it is reported as an
          // unterminated string.
          if (k >= line.size()) break;
          char e = line[k++];
          if (e == 'n') word.push_back('\n');
          else if (e == '"' || e == '\\') word.push_back(e);
          else {
            *error = std::string("unknown escape \\") + e;
            return false;
          }
        } else {
          word.push_back(d);
        }
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
      // Pushed even when empty, so that "" still holds its place among the arguments.
      words->push_back(word);
    } else {
      size_t start = k;
      while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != '\r' && line[k] != '"' &&
             line[k] != '#') {
        ++k;
      }
      words->push_back(line.substr(start, k - start));
    }
  }
  return true;
}

// strtol stops at the first character it can't use, so `*end` rejects "12x"; errno is cleared
// first because strtol sets it only on failure. `*value` is untouched when this returns false.
bool ParseNumber(const std::string& s, long low, long high, long* value) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < low || v > high) return false;
  *value = v;
  return true;
}

void LoadFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  Store& store = TheStore();
  // Handles hold copies of the old text, so they go before the records are replaced; one a caller
  // still keeps is dead after this.
  for (auto& entry : store.handles) DisposeHandle(entry.second);
  store.handles.clear();
  store.all.clear();
  for (const auto& [name, text] : files) {
    std::string error;
    // Files share one list, so a file repeating a type and id from an earlier one fails as a
    // whole, and the earlier one stands.
    if (!Parse(text, name, &store.all, &error)) std::fprintf(stderr, "resources: %s\n", error.c_str());
  }
  store.loaded = true;
}

void LoadEmbedded() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const EmbeddedFile* f = kEmbeddedFiles; f->name; ++f) {
    files.emplace_back(f->name, std::string(reinterpret_cast<const char*>(f->data), f->size));
  }
  LoadFiles(files);
}

}  // namespace

bool Parse(const std::string& text, const std::string& fileName, std::vector<Resource>* out, std::string* error) {
  // Blocks gather here and move to `out` only after the whole text has parsed, which keeps a fault
  // from leaving half a file behind.
  std::vector<Resource> parsed;
  // Points into `parsed`, which grows only while no block is open, so reallocation never leaves it
  // dangling during a block.
  Resource* open = nullptr;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    *error = fileName + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  size_t pos = 0;
  // With `<=`, text ending in a newline yields one more empty line, which is skipped as having no
  // words.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    std::vector<std::string> words;
    std::string why;
    if (!Tokenize(line, &words, &why)) return fail(why);
    if (words.empty()) continue;
    if (words[0] == "resource") {
      if (open) return fail("resource inside a resource (missing end?)");
      if (words.size() < 3 || words.size() > 4) return fail("expected: resource TYPE ID [NAME]");
      if (words[1].size() != 4) return fail("type must be four characters: " + words[1]);
      long id = 0;
      if (!ParseNumber(words[2], -32768, 32767, &id)) return fail("bad resource id: " + words[2]);
      Resource r;
      // The first character lands in the top byte: MENU becomes 0x4D454E55. The UInt8 cast keeps a
      // byte above 127 from sign-extending over the ones before it.
      for (char c : words[1]) r.type = (r.type << 8) | UInt8(c);
      r.id = ResID(id);
      if (words.size() == 4) r.name = words[3];
      r.file = fileName;
      for (const Resource& other : *out) {
        if (other.type == r.type && other.id == r.id) return fail("duplicate resource " + words[1] + " " + words[2]);
      }
      for (const Resource& other : parsed) {
        if (other.type == r.type && other.id == r.id) return fail("duplicate resource " + words[1] + " " + words[2]);
      }
      parsed.push_back(std::move(r));
      open = &parsed.back();
    } else if (words[0] == "end") {
      if (!open) return fail("end without resource");
      if (words.size() != 1) return fail("end takes nothing");
      open = nullptr;
    } else {
      if (!open) return fail("field outside a resource: " + words[0]);
      Field f;
      f.name = words[0];
      f.args.assign(words.begin() + 1, words.end());
      f.line = lineNo;
      open->fields.push_back(std::move(f));
      // The raw line is kept, indentation and trailing comment included; blank and comment-only
      // lines never get this far.
      open->text += line;
      open->text += '\n';
    }
  }
  if (open) return fail("missing end of resource " + TypeName(open->type) + " " + std::to_string(open->id));
  for (Resource& r : parsed) out->push_back(std::move(r));
  return true;
}

// The pointer leads into the store's list and holds until the next load.
const Resource* Find(ResType type, ResID id) {
  Store& store = TheStore();
  if (!store.loaded) LoadEmbedded();
  for (const Resource& r : store.all) {
    if (r.type == type && r.id == id) return &r;
  }
  return nullptr;
}

const Field* FindField(const Resource& resource, const char* name) {
  for (const Field& f : resource.fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool IntArg(const Field& field, size_t index, long* value) {
  if (index >= field.args.size()) return false;
  // The lower bound is written as a subtraction because 2147483648 does not fit a 32-bit long.
  return ParseNumber(field.args[index], -2147483647L - 1, 2147483647L, value);
}

bool HasWord(const Field& field, const char* word, size_t from) {
  for (size_t k = from; k < field.args.size(); ++k) {
    if (field.args[k] == word) return true;
  }
  return false;
}

const std::string* ValueAfter(const Field& field, const char* word, size_t from) {
  // Stops one short of the end, so `word` as the last argument finds no value.
  for (size_t k = from; k + 1 < field.args.size(); ++k) {
    if (field.args[k] == word) return &field.args[k + 1];
  }
  return nullptr;
}

std::string TypeName(ResType type) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((type >> shift) & 0xFF));
  return s;
}

void LoadForTesting(const std::vector<std::pair<std::string, std::string>>& files) {
  if (files.empty()) {
    LoadEmbedded();
  } else {
    LoadFiles(files);
  }
}

}  // namespace resources

Handle GetResource(ResType theType, ResID theID) {
  const resources::Resource* r = resources::Find(theType, theID);
  if (!r) {
    resources::gResError = resNotFound;
    return nullptr;
  }
  // Looked up only after Find, whose first call may load the store and clear this map.
  auto& handles = resources::TheStore().handles;
  auto it = handles.find({theType, theID});
  if (it != handles.end()) {
    resources::gResError = noErr;
    return it->second;
  }
  Handle h = NewHandle(Size(r->text.size()));
  if (!h) {
    resources::gResError = memFullErr;
    return nullptr;
  }
  // A block without fields gets a handle of size zero and nothing to copy.
  if (!r->text.empty()) std::memcpy(*h, r->text.data(), r->text.size());
  handles[{theType, theID}] = h;
  resources::gResError = noErr;
  return h;
}

Handle Get1Resource(ResType theType, ResID theID) { return GetResource(theType, theID); }

void ReleaseResource(Handle theResource) {
  if (!theResource) return;
  auto& handles = resources::TheStore().handles;
  // The map is keyed by type and id, so the handle is sought by value; one not found here is left
  // alone. The parsed record stays, and a later GetResource makes a fresh copy.
  for (auto it = handles.begin(); it != handles.end(); ++it) {
    if (it->second == theResource) {
      DisposeHandle(theResource);
      handles.erase(it);
      return;
    }
  }
}

OSErr ResError() { return resources::gResError; }
