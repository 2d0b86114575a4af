// How the chooser orders and matches names: case folded, accents dropped, runs of digits by value.
// Locale-independent on purpose, so that the order is the same on every machine and in captures.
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

}  // namespace navigation
