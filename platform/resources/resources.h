// Resource Manager over the program's own resources: the files resources/*.rsrc, built into the
// executable and read on first use.
//
// The files are text, one resource per block:
//
//   # comment to the end of the line
//   resource MENU 128 "optional name"
//     title "Rotalune"
//     item "About Rotalune…"
//     separator
//     item "Quit Rotalune" key Q
//   end
//
// A block opens with `resource TYPE ID [NAME]` (TYPE four characters, quoted when it holds a
// space; ID a signed 16-bit number) and closes with `end`. Every line between is one field: a
// name and its arguments, separated by blanks. Strings are double-quoted UTF-8 with the escapes
// \" \\ and \n. What fields a type has is its manager's business (menus: MBAR, MENU; dialogs:
// ALRT, DITL).
#pragma once

#include <string>
#include <vector>

#include "platform/types/types.h"

// The handle holds the resource's block as text (its field lines). It stays the Resource
// Manager's until ReleaseResource; asking again gives the same handle.
Handle GetResource(ResType theType, ResID theID);
Handle Get1Resource(ResType theType, ResID theID);
void ReleaseResource(Handle theResource);
// resNotFound after a GetResource that found nothing, else noErr.
OSErr ResError();

namespace resources {

struct Field {
  std::string name;
  std::vector<std::string> args;
  int line = 0;
};

struct Resource {
  ResType type = 0;
  ResID id = 0;
  std::string name;
  std::vector<Field> fields;
  std::string text;  // the field lines as written
  std::string file;
};

// Parses one file's text into `out` (appending). False with "FILE:LINE: what" in `error` on the
// first fault; `out` then holds nothing of this file.
bool Parse(const std::string& text, const std::string& fileName, std::vector<Resource>* out, std::string* error);

// The resource of this type and id, or NULL.
const Resource* Find(ResType type, ResID id);

// The first field named `name`, or NULL.
const Field* FindField(const Resource& resource, const char* name);
// Argument `index` as a number; false when it is missing or not a whole number in range.
bool IntArg(const Field& field, size_t index, long* value);
// True when some argument after the first `from` equals `word` (flags such as `disabled`).
bool HasWord(const Field& field, const char* word, size_t from = 0);
// The argument after `word`, or NULL (such as `key Q`).
const std::string* ValueAfter(const Field& field, const char* word, size_t from = 0);

// "MENU" for 'MENU'.
std::string TypeName(ResType type);

// Replaces every resource with those parsed from `files` (name, text); a file that fails to
// parse is reported on stderr and skipped. With no files, the embedded ones come back.
void LoadForTesting(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace resources
