// failure.h: the message of a refusal, for tests that compare it whole.
#pragma once

#include <string>

namespace zhtest {

// What the Error that run throws says, or "accepted" when it throws none.
template <typename Error, typename Run>
std::string failureOf(Run&& run) {
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "accepted";
}

}  // namespace zhtest
