// messages.h: the filter's one line on stderr per problem.
//
// A bad parameter or a title that cannot be built would otherwise repeat
// on every frame, from every instance (MLT makes one per worker thread):
// a message is printed unless it is the one printed last.
#pragma once

#include <string>

namespace f0r {

// Prints "frei0r quillon: <text>" on stderr unless text was the last one.
void reportProblem(const std::string& text);

// The text of the last message printed (for tests); empty before any.
std::string lastProblem();

}  // namespace f0r
