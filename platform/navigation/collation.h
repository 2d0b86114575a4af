// How the chooser orders, matches and shows names: case folded, accents dropped, runs of digits by
// value. Locale-independent on purpose, so that the order is the same on every machine and in
// captures.
#pragma once

#include <string>

namespace navigation {

// The key names are compared and searched by: case folded and without accents, so "Été" sits
// with the e's. Names are bytes; anything that is not UTF-8 is made so first.
std::string Folded(const std::string& s);

// <0, 0, >0 like strcmp, with runs of digits compared by value ("img2" before "img10").
int NaturalCompare(const std::string& a, const std::string& b);

// Orders names as the list shows them.
bool NameBefore(const std::string& a, const std::string& b);

// A name as the chooser shows it: valid UTF-8, with every bidirectional control (marks, embeddings,
// overrides, isolates) shown as its abbreviation in angle quotes ("‹RLO›"), so that a name cannot
// look like another (a ".txt" named with a right-to-left override cannot pass for a ".png").
std::string DisplayName(const std::string& bytes);
// The last part of a path, shown in quotes inside a sentence and isolated from it, so that a
// right-to-left name does not reorder the words around it.
std::string QuotedName(const std::string& path);

}  // namespace navigation
