// letters_bench: the time of one 720x288 field (a PAL project) of a title
// of 100 letters (four lines of 25) flying in from the left with a spin and
// a fade-in, out to the right with a fade-out, rendered as a whole and as a
// cascade (one field from letter to letter; each letter fades on its own,
// so up to 60 letters draw at alphas of their own), through quillon.so's
// two exports. The two runs take
// turns, ROUNDS times each, in one process; printed are the median times of
// a field in which the title moves (the whole title's flights, the
// cascade's 99 delays longer) and their ratio (the cascade's goal: at most
// 1.2 times the whole title's), and of a standing field.
//
//   letters_bench [ROUNDS]   (default 5; LP_NUM_THREADS from the environment)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pluginload.h"
#include "quillon.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelproject.h"

namespace {

constexpr uint32_t kLength = 400;  // fields: room for 99 delays in and out

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: letters_bench [ROUNDS > 0]\n");
        return 2;
    }
    opKeepFreedMemory();
    vxbench::Plugin plugin;
    if (!vxbench::loadPlugin("letters_bench", plugin)) return 1;
    std::vector<unsigned char> work(plugin.workSize);
    vxbench::FieldHost host;
    TitleSettings& settings = host.settings;

    OperatorActionRecord r{};
    r.length = kLength;
    r.operatorHandle = &host.handle;
    r.workArea = reinterpret_cast<OperatorWorkArea*>(work.data());
    r.action = OP_ACTION_PANEL;
    r.panelDisabled = 1;
    plugin.action(&r);  // the defaults
    r.panelDisabled = 0;
    // 100 letters: four lines of 25 capitals.
    std::fill(std::begin(settings.titleText), std::end(settings.titleText), u'\0');
    size_t at = 0;
    for (int line = 0; line < 4; ++line) {
        if (line > 0) settings.titleText[at++] = QUILLON_LINE_BREAK;
        for (int i = 0; i < 25; ++i) settings.titleText[at++] = char16_t(u'A' + (i + line) % 26);
    }
    settings.textSize = 40;
    settings.flyInDirection = 3;
    settings.flyInFields = 60;
    settings.flyOutDirection = 3;
    settings.flyOutFields = 60;
    settings.spinAxes = 3;
    settings.fadeInFields = 60;
    settings.fadeOutFields = 60;

    using Clock = std::chrono::steady_clock;
    // Fields in which the title (or one of its letters) moves: the whole
    // title's fly-in and fly-out; the cascade's, 99 delays longer each.
    // Standing fields use the layer of the field before in both runs and
    // are timed apart.
    constexpr uint32_t kDelay = 1, kLetters = 100;
    auto moving = [&](bool cascade, uint32_t n) {
        const uint32_t spread = cascade ? (kLetters - 1) * kDelay : 0;
        return n < uint32_t(settings.flyInFields) + spread || n > kLength - settings.flyOutFields - spread;
    };
    struct Times {
        double moving = 0, standing = 0, all = 0;
        uint32_t movingFields = 0;
    };
    auto runOnce = [&](bool cascade) {
        settings.textOptions = cascade ? QUILLON_LETTERS_CASCADE << QUILLON_LETTER_MODE_SHIFT : 0;
        settings.reservedDuration1 = cascade ? int32_t(kDelay) : 0;
        r.action = OP_ACTION_PREPARE;
        if (plugin.action(&r) != 0) {
            std::fprintf(stderr, "letters_bench: prepare failed\n");
            std::exit(1);
        }
        if (cascade && settings.reservedDuration1 != int32_t(kDelay)) {
            std::fprintf(stderr, "letters_bench: the delay did not fit (%d)\n", settings.reservedDuration1);
            std::exit(1);
        }
        r.action = OP_ACTION_RENDER;
        r.fieldNumber = 0;
        plugin.action(&r);  // the first field makes the merged meshes
        double sum[2] = {};
        uint32_t count[2] = {};
        for (uint32_t n = 1; n < kLength; ++n) {
            r.fieldNumber = n;
            const auto t0 = Clock::now();
            plugin.action(&r);
            const int k = moving(cascade, n) ? 0 : 1;
            sum[k] += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            ++count[k];
        }
        r.action = OP_ACTION_FINISH;
        plugin.action(&r);
        return Times{sum[0] / std::max(count[0], 1u), sum[1] / std::max(count[1], 1u),
                     (sum[0] + sum[1]) / (kLength - 1), count[0]};
    };
    uint32_t wholeFields = 0, cascadeFields = 0;
    std::vector<double> wholeMoving, wholeStanding, cascadeMoving, cascadeStanding, wholeAll, cascadeAll;
    for (int i = 0; i < rounds; ++i) {
        const Times w = runOnce(false), c = runOnce(true);
        wholeMoving.push_back(w.moving);
        wholeStanding.push_back(w.standing);
        cascadeMoving.push_back(c.moving);
        cascadeStanding.push_back(c.standing);
        wholeAll.push_back(w.all);
        cascadeAll.push_back(c.all);
        wholeFields = w.movingFields;
        cascadeFields = c.movingFields;
    }
    const char* lp = std::getenv("LP_NUM_THREADS");
    const double w = median(wholeMoving), c = median(cascadeMoving);
    std::printf(
        "letters_bench 720x288 fields, LP_NUM_THREADS=%s, 100 letters in 4 lines, flights and fades of 60 "
        "fields, %u fields, %d rounds each (medians)\n"
        "  moving field:   whole title %.2f ms, cascade %.2f ms; cascade / whole %.3f (goal <= 1.2)\n"
        "  standing field: whole title %.2f ms, cascade %.2f ms\n"
        "  every field:    whole title %.2f ms, cascade %.2f ms (the cascade moves in %u fields, the whole "
        "title in %u)\n",
        lp ? lp : "(default)", kLength, rounds, w, c, c / w, median(wholeStanding), median(cascadeStanding),
        median(wholeAll), median(cascadeAll), cascadeFields, wholeFields);
    return 0;
}
