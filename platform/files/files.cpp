#include "platform/files/files.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace files {
namespace {

constexpr size_t kMaxLeaf = 63;
constexpr size_t kMaxStandInExtension = 15;
constexpr SInt32 kFirstDirectoryId = 2;  // ids 0 and 1 never name a directory

struct Table {
  std::mutex lock;
  // Directory ids: index (id - kFirstDirectoryId) holds the directory prefix, trailing '/'
  // included ("" for a bare leaf, "/" for the root).
  std::vector<std::string> directories;
  std::map<std::string, SInt32> idOfDirectory;
  // Stand-in leaves, per directory: "#<n>[.ext]" <-> the real leaf.
  std::map<std::pair<SInt32, std::string>, std::string> leafOfStandIn;
  std::map<std::pair<SInt32, std::string>, std::string> standInOfLeaf;
  unsigned nextStandIn = 1;
};

// Never destroyed: made at its first use, which may come after a worker that uses it was started
// (the chooser's preview), it would otherwise go before that worker is stopped at the exit.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

SInt32 DirectoryIdLocked(Table& t, const std::string& directory) {
  auto found = t.idOfDirectory.find(directory);
  if (found != t.idOfDirectory.end()) return found->second;
  auto id = SInt32(t.directories.size()) + kFirstDirectoryId;
  t.directories.push_back(directory);
  t.idOfDirectory.emplace(directory, id);
  return id;
}

// The extension a stand-in keeps so that its name still tells the file's type.
std::string ShortExtension(const std::string& leaf) {
  size_t dot = leaf.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = leaf.substr(dot);
  if (ext.size() > kMaxStandInExtension + 1) return {};
  for (unsigned char c : ext) {
    if (c >= 0x80) return {};  // keeps the stand-in plain ASCII
  }
  return ext;
}

std::string StandInLocked(Table& t, SInt32 dirId, const std::string& leaf) {
  auto key = std::make_pair(dirId, leaf);
  auto found = t.standInOfLeaf.find(key);
  if (found != t.standInOfLeaf.end()) return found->second;
  std::string standIn = "#" + std::to_string(t.nextStandIn++) + ShortExtension(leaf);
  t.standInOfLeaf.emplace(key, standIn);
  t.leafOfStandIn.emplace(std::make_pair(dirId, standIn), leaf);
  return standIn;
}

}  // namespace

OSErr MakeFSSpec(const std::string& path, FSSpec* file) {
  if (!file || path.empty() || path.find('\0') != std::string::npos) return paramErr;
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);

  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  SInt32 dirId = DirectoryIdLocked(t, directory);
  // A leaf that starts with '#' also goes through the table, so a stored name beginning with '#'
  // is always a stand-in and never clashes with a real file called "#1.png".
  if (leaf.size() > kMaxLeaf || (!leaf.empty() && leaf[0] == '#')) leaf = StandInLocked(t, dirId, leaf);

  std::memset(file, 0, sizeof(*file));
  file->vRefNum = kVolumeRefNum;
  file->parID = dirId;
  file->name[0] = UInt8(leaf.size());
  std::memcpy(file->name + 1, leaf.data(), leaf.size());
  return noErr;
}

OSErr PathOfFSSpec(const FSSpec& file, std::string* path) {
  if (!path) return paramErr;
  if (file.vRefNum != kVolumeRefNum || file.name[0] > kMaxLeaf) return paramErr;
  std::string leaf(reinterpret_cast<const char*>(file.name + 1), file.name[0]);

  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  SInt64 index = SInt64(file.parID) - kFirstDirectoryId;
  if (index < 0 || index >= SInt64(t.directories.size())) return fnfErr;
  if (!leaf.empty() && leaf[0] == '#') {
    auto found = t.leafOfStandIn.find(std::make_pair(SInt32(file.parID), leaf));
    if (found == t.leafOfStandIn.end()) return fnfErr;
    leaf = found->second;
  }
  *path = t.directories[size_t(index)] + leaf;
  return noErr;
}

OSType TypeOfPath(const std::string& path) {
  struct Entry {
    const char* extension;
    OSType type;
  };
  static const Entry kTypes[] = {
      {"jpg", 'JPEG'},  {"jpeg", 'JPEG'}, {"jpe", 'JPEG'},  {"gif", 'GIFf'},  {"tif", 'TIFF'},
      {"tiff", 'TIFF'}, {"bmp", 'BMPp'},  {"psd", '8BPS'},  {"sgi", 'SGI '},  {"rgb", 'SGI '},
      {"rgba", 'SGI '}, {"bw", 'SGI '},   {"pict", 'PICT'}, {"pct", 'PICT'},  
      {"mac", 'PNTG'},  {"pntg", 'PNTG'}, {"qtif", 'qtif'}, {"qti", 'qtif'},  {"txt", 'TEXT'},
      {"text", 'TEXT'}, {"pdf", 'PDF '},  {"mov", 'MooV'},  {"mp4", 'mpg4'},
      {"m4v", 'M4V '},  {"zip", 'ZIP '},  {"mp3", 'MPG3'},  {"aif", 'AIFF'},  {"aiff", 'AIFF'},
      {"wav", 'WAVE'},  {"mid", 'Midi'},  {"html", 'html'}, {"htm", 'html'},  {"rtf", 'RTF '},
      {"sit", 'SIT!'},  {"hqx", 'TEXT'},  {"eps", 'EPSF'},  {"ps", 'TEXT'},   {"c", 'TEXT'},
      {"h", 'TEXT'},    {"cpp", 'TEXT'},  {"md", 'TEXT'},   {"csv", 'TEXT'},  {"xml", 'TEXT'},
      {"gz", 'Gzip'},   {"tar", 'TARF'},  {"dmg", 'devi'},  {"swf", 'SWFL'},  {"avi", 'VfW '},
  };
  size_t slash = path.rfind('/');
  size_t leafStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= leafStart) return kUnknownType;
  std::string ext = path.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return kUnknownType;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  for (const Entry& e : kTypes) {
    if (ext == e.extension) return e.type;
  }
  return kUnknownType;
}

void ResetForTesting() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  t.directories.clear();
  t.idOfDirectory.clear();
  t.leafOfStandIn.clear();
  t.standInOfLeaf.clear();
  t.nextStandIn = 1;
}

}  // namespace files
