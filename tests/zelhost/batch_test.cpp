// batch_test.cpp: zelhost batch, --set and the shipped templates with the
// real title plug-in. A batch with bad rows renders the others and names
// the bad ones; outputs that exist are skipped until --force; names that
// leave the output folder are refused; a batch stopped by a signal leaves no
// partial file and, run again, ends with what an unbroken batch makes;
// --set lands in the record as the same value in a settings file; every
// shipped template renders and its slots change what it draws; a job file of
// a million rows reads with flat memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

// Small and short: the plug-in builds a real scene per row.
const std::vector<std::string> kSmall = {"--format", "192x144@25p", "--duration", "0.4s", "--codec", "ffv1"};

// The options in more go on the end of the command words, so each test spells out what it varies
// and shares the clip's shape. With kSmall a row makes 0.4 s at 25 pictures a second, which is the
// 10 frames the tests count later; change the duration there and those counts must follow.
std::vector<std::string> args(std::vector<std::string> a, const std::vector<std::string>& more = kSmall) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// gtest builds a new fixture for each test, so each has its own scratch folder. That matters here
// because an output left by another test would turn a render into a skip.
class Batch : public ::testing::Test {
  protected:
    // The unnamed stream is destroyed at the end of its statement, so the text is flushed and the
    // file closed before the path goes to a zelhost process. Binary mode keeps line ends as given.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    ScratchDir dir;
};

// Looks at the names directly in d and does not go down into its folders; a name starting with a
// dot is taken for an unfinished output left behind.
bool hasHidden(const std::string& d) {
    for (const std::string& n : listDir(d)) {
        if (n[0] == '.') return true;
    }
    return false;
}

TEST_F(Batch, BadRowsAreReportedAndTheOthersRender) {
    // Rows count from 0 after the header and lines from 1 with it, so row n is line n + 2. Rows 0
    // and 4 are good: row 0 leaves its size cell empty, and row 4 holds doubled quotes, a comma
    // inside quotes and a subfolder. Row 1 has a size that is no number, rows 2 and 3 name places
    // outside the output folder, and row 5 has a role of 2000 letters.
    const std::string jobs = write("jobs.csv",
                                   "out,name,role,size\n"
                                   "ada.mkv,Ada Quill,Reporter,\n"
                                   "bad-size.mkv,Bo,Camera,abc\n"
                                   "../escape.mkv,Eve,Edit,\n"
                                   "/tmp/absolute-zelhost-test.mkv,Abe,Edit,\n"
                                   "sub/ivo.mkv,\"Ivo \"\"the\"\" Lark\",\"Camera, Solvane\",90\n"
                                   "bad-slot.mkv,\"Ann\",\"" +
                                       std::string(2000, 'r') + "\",\n");
    const std::string out = dir.path("clips");
    const RunResult r = runZelhost(args({"batch", jobs, "--template", "name-role", "--out-dir", out}));
    // One failed row is enough for status 1, even though two others rendered.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("row 1 (line 3) " + out +
                         "/bad-size.mkv: failed: --set size=abc: expected a whole number"),
              std::string::npos)
        << r.err;
    // A refused name yields no output path, so the report has a dash where the path would stand.
    EXPECT_NE(r.err.find("row 2 (line 4) -: failed: out: ../escape.mkv leads out of the output folder"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("row 3 (line 5) -: failed: out: /tmp/absolute-zelhost-test.mkv is an absolute path"),
              std::string::npos)
        << r.err;
    // The reason itself is left open here; the test pins the row, its line and that it failed.
    EXPECT_NE(r.err.find("row 5 (line 7) " + out + "/bad-slot.mkv: failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("6 rows: 2 rendered, 0 skipped, 4 failed (rows 1, 2, 3, 5)"), std::string::npos)
        << r.err;
    // The whole listing is compared, so a file left by a failed row (bad-size.mkv or bad-slot.mkv)
    // breaks the test as surely as a missing good one.
    EXPECT_EQ(listDir(out), (std::vector<std::string>{"ada.mkv", "sub"}));
    EXPECT_EQ(listDir(out + "/sub"), std::vector<std::string>{"ivo.mkv"});
    EXPECT_FALSE(fs::exists(dir.path("escape.mkv")));
    EXPECT_FALSE(fs::exists("/tmp/absolute-zelhost-test.mkv"));
    for (const char* name : {"/ada.mkv", "/sub/ivo.mkv"}) {
        const Decoded d = decodeFile(out + name);
        ASSERT_TRUE(d.ok) << name;
        EXPECT_EQ(d.frames.size(), 10u) << name;
    }

    // Run again: what exists is skipped, and --allow-outside lets ../ out.
    const RunResult again = runZelhost(args(
        {"batch", jobs, "--template", "name-role", "--out-dir", out, "--rows", "0:3", "--allow-outside"}));
    // The range 0:3 leaves out its end, so rows 0, 1 and 2 run. Row 0 exists and is skipped, row 1
    // fails again because its size is still wrong, and row 2 may now be written. Row 3 stays out
    // of the range, or --allow-outside could let it write to /tmp.
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("row 0 (line 2) " + out + "/ada.mkv: skipped"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("3 rows: 1 rendered, 1 skipped, 1 failed (rows 1)"), std::string::npos)
        << again.err;
    EXPECT_TRUE(fs::exists(dir.path("escape.mkv")));
}

TEST_F(Batch, ForceRendersAgainAndJsonLinesWork) {
    // The two lines carry different keys, and the second sets a nested value (flyIn.direction),
    // which a flat CSV cell does not show.
    const std::string jobs =
        write("jobs.jsonl",
              "{\"out\": \"a.mkv\", \"name\": \"Ada\"}\n"
              "{\"out\": \"b.mkv\", \"name\": \"Bo\", \"size\": 90, \"flyIn\": {\"direction\": "
              "\"from-top\"}}\n");
    const std::string out = dir.path("o");
    ASSERT_EQ(runZelhost(args({"batch", jobs, "--template", "lower-third", "--out-dir", out})).status, 0);
    // The time of the first render is kept to show that the second run left the file alone, beyond
    // what its summary claims.
    const auto first = fs::last_write_time(out + "/a.mkv");
    const RunResult skip = runZelhost(args({"batch", jobs, "--template", "lower-third", "--out-dir", out}));
    EXPECT_EQ(skip.status, 0);
    EXPECT_NE(skip.err.find("2 rows: 0 rendered, 2 skipped, 0 failed"), std::string::npos) << skip.err;
    EXPECT_EQ(fs::last_write_time(out + "/a.mkv"), first);
    const RunResult force =
        runZelhost(args({"batch", jobs, "--template", "lower-third", "--out-dir", out, "--force"}));
    EXPECT_EQ(force.status, 0) << force.err;
    EXPECT_NE(force.err.find("2 rows: 2 rendered"), std::string::npos) << force.err;
}

// A row whose output cannot take its name (a folder stands there) fails
// when its file is put in place, which happens while the next row renders:
// that row alone is reported failed, in its turn, and leaves nothing.
TEST_F(Batch, AnOutputThatCannotBePutInPlaceFailsItsRowAlone) {
    const std::string jobs = write("jobs.csv", "out,name\na.mkv,Ada\nblocked.mkv,Bo\nc.mkv,Cy\n");
    const std::string out = dir.path("o");
    // The folder is not empty, so no file can replace it by a rename. The run uses --force so that
    // the existing name is not simply skipped.
    fs::create_directories(out + "/blocked.mkv/inside");
    const RunResult r =
        runZelhost(args({"batch", jobs, "--template", "lower-third", "--out-dir", out, "--force"}));
    EXPECT_EQ(r.status, 1) << r.err;
    const size_t a = r.err.find("row 0 (line 2) " + out + "/a.mkv: rendered");
    const size_t b =
        r.err.find("row 1 (line 3) " + out + "/blocked.mkv: failed: cannot write " + out + "/blocked.mkv");
    const size_t c = r.err.find("row 2 (line 4) " + out + "/c.mkv: rendered");
    // These must stop the test before the order is compared: npos is the largest size_t, so a
    // missing line for row 2 would otherwise pass as coming after row 1.
    ASSERT_NE(a, std::string::npos) << r.err;
    ASSERT_NE(b, std::string::npos) << r.err;
    ASSERT_NE(c, std::string::npos) << r.err;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(r.err.find("3 rows: 2 rendered, 0 skipped, 1 failed (rows 1)"), std::string::npos) << r.err;
    EXPECT_FALSE(hasHidden(out));
    EXPECT_EQ(listDir(out + "/blocked.mkv"), std::vector<std::string>{"inside"});
    for (const char* name : {"/a.mkv", "/c.mkv"})
        EXPECT_EQ(decodeFile(out + name).frames.size(), 10u) << name;
}

// Every frame's luma of a file.
std::vector<std::vector<uint8_t>> lumaOf(const std::string& path) {
    std::vector<std::vector<uint8_t>> out;
    for (const Picture& p : decodeFile(path).frames) out.push_back(p.y);
    return out;
}

TEST_F(Batch, StoppedBySignalLeavesNoPartialOutputAndResumesToTheSameResult) {
    std::string csv = "out,name\n";
    for (int i = 0; i < 8; ++i) csv += "t" + std::to_string(i) + ".mkv,Name " + std::to_string(i) + "\n";
    const std::string jobs = write("jobs.csv", csv);
    // Rows of 3 s (75 frames) in a larger picture take longer to render, which leaves time for the
    // signal to land before the batch ends.
    const std::vector<std::string> longer = {"--format", "320x240@25p", "--duration",
                                             "3s",       "--codec",     "ffv1"};
    const std::string out = dir.path("stopped"), whole = dir.path("whole");
    fs::create_directories(out);

    // This start does not wait for the process to end, and its output goes to files that are read
    // after it has exited.
    const pid_t pid =
        startZelhost(args({"batch", jobs, "--template", "lower-third", "--out-dir", out}, longer), {},
                     dir.path("out.txt"), dir.path("err.txt"));
    // Stop it once the first row is in place, in the middle of a later one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The deadline keeps a batch that makes nothing from hanging the test. If it passes, the
    // signal is sent all the same and the check for at least one kept file fails.
    while (!fs::exists(out + "/t0.mkv") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by it.
    EXPECT_EQ(waitStatusWithin(pid, 60), 130) << readText(dir.path("err.txt"));
    const std::string err = readText(dir.path("err.txt"));
    EXPECT_NE(err.find("batch interrupted at row"), std::string::npos) << err;
    EXPECT_FALSE(hasHidden(out));
    const std::vector<std::string> kept = listDir(out);
    ASSERT_GE(kept.size(), 1u);
    // With all 8 files there, nothing was interrupted and the resumed run would prove nothing.
    ASSERT_LT(kept.size(), 8u) << "the batch ended before the signal";
    // Each file under its final name must be whole: 3 s at 25 pictures a second is 75 frames.
    for (const std::string& name : kept) EXPECT_EQ(decodeFile(out + "/" + name).frames.size(), 75u) << name;

    // The same command without --force: finished rows are skipped and the rest render. With 3
    // files kept, the summary has to say "3 skipped".
    const RunResult resumed =
        runZelhost(args({"batch", jobs, "--template", "lower-third", "--out-dir", out}, longer));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find(std::to_string(kept.size()) + " skipped"), std::string::npos) << resumed.err;
    ASSERT_EQ(
        runZelhost(args({"batch", jobs, "--template", "lower-third", "--out-dir", whole}, longer)).status, 0);
    // The names must agree before the pictures are compared pair by pair. The comparison is of
    // decoded luma, not of file bytes, and needs equal frame counts as well as equal samples.
    ASSERT_EQ(listDir(out), listDir(whole));
    for (const std::string& name : listDir(whole))
        EXPECT_TRUE(lumaOf(out + "/" + name) == lumaOf(whole + "/" + name)) << name;
}

TEST_F(Batch, SetLandsAsTheSameValueFromASettingsFile) {
    const std::string json =
        write("s.json", R"({"size": 90, "flyIn": {"direction": "from-top", "fields": "1s"},
        "position": [1, -2, -20], "title": "Two\nlines"})");
    const RunResult fromFile =
        runZelhost({"settings", "--settings-json", json, "--save-settings", dir.path("a.rec")});
    // Each --set mirrors one value of the file: a dot in the key reaches into the nested object,
    // the array is written as JSON, and the quoted title carries the same backslash-n escape that
    // the raw string above holds.
    const RunResult fromSet =
        runZelhost({"settings", "--set", "size=90", "--set", "flyIn.direction=from-top", "--set",
                    "flyIn.fields=1s", "--set", "position=[1, -2, -20]", "--set", "title=\"Two\\nlines\"",
                    "--save-settings", dir.path("b.rec")});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    ASSERT_EQ(fromSet.status, 0) << fromSet.err;
    // The records are compared as whole text, so a difference in a key nobody set would show too.
    EXPECT_EQ(readText(dir.path("a.rec")), readText(dir.path("b.rec")));
    // Over the file and under the options.
    const RunResult order =
        runZelhost({"settings", "--settings-json", json, "--set", "size=100", "--size", "110"});
    EXPECT_NE(order.out.find("\"size\": 110"), std::string::npos) << order.out;
    const RunResult over = runZelhost({"settings", "--settings-json", json, "--set", "size=100"});
    EXPECT_NE(over.out.find("\"size\": 100"), std::string::npos) << over.out;

    const RunResult bad = runZelhost({"settings", "--set", "nmae=Ada"});
    // A wrong command line ends with 2, apart from the 1 of a batch whose rows failed.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "zelhost: --set nmae: nmae is no settings key (and a slot needs --template)\n");
    const RunResult badSlot = runZelhost({"settings", "--template", "lower-third", "--set", "nmae=Ada"});
    // With a template given, the key could also have been a slot, so the message rules out both
    // and names the template.
    EXPECT_EQ(badSlot.err,
              "zelhost: --set nmae: nmae is neither a settings key nor a slot of the template lower-third\n");
}

// How far the pictures of two files are apart: the mean absolute luma
// difference over every frame.
double lumaDistance(const std::string& a, const std::string& b) {
    const auto x = lumaOf(a), y = lumaOf(b);
    // Files with different frame counts, or with no frames, give -1. That is below the thresholds
    // the callers test with EXPECT_GT, so a failed decode cannot pass as a difference.
    if (x.size() != y.size() || x.empty()) return -1;
    double sum = 0;
    size_t n = 0;
    for (size_t f = 0; f < x.size(); ++f) {
        // n counts the samples compared, up to the shorter plane. Two samples that differ by 10
        // and 0 give 10 / 2 = 5.
        for (size_t i = 0; i < x[f].size() && i < y[f].size(); ++i, ++n)
            sum += std::abs(int(x[f][i]) - int(y[f][i]));
    }
    return n ? sum / double(n) : -1;
}

TEST_F(Batch, EveryShippedTemplateRendersAndItsSlotsFill) {
    const RunResult list = runZelhost({"templates"});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> shape = {"--format", "320x240@25p", "--duration", "2s", "--codec", "ffv1"};
    // The pattern without a title is the baseline. It needs the same shape as the renders below,
    // since lumaDistance gives -1 when frame counts differ.
    ASSERT_EQ(runZelhost(args({"pattern", "--out", dir.path("plain.mkv")}, shape)).status, 0);
    int templates = 0;
    // The list of templates comes from the source folder, so a new one is tested without a change
    // here. Its file name without the extension is the name zelhost must know it by.
    for (const fs::directory_entry& e :
         fs::directory_iterator(std::string(VX_SOURCE_DIR) + "/titlekit/templates")) {
        const std::string name = e.path().stem().string();
        SCOPED_TRACE(name);
        ++templates;
        EXPECT_NE(list.out.find(name + "\n"), std::string::npos) << list.out;
        // Each text slot of the template gets a value of its own.
        std::vector<std::string> sets;
        const std::string text = readText(e.path());
        // A slot counts as present when its name stands in braces in the template's text. A
        // template that uses none of these five fails the ASSERT below, so a new slot name may
        // have to be added here.
        for (const char* slot : {"name", "role", "headline", "heading", "credits"}) {
            if (text.find(std::string("{") + slot + "}") != std::string::npos)
                sets.insert(sets.end(), {"--set", std::string(slot) + "=WWWWWWWWWW MMMMM"});
        }
        ASSERT_FALSE(sets.empty());
        const RunResult byDefault =
            runZelhost(args({"render", "--template", name, "--out", dir.path(name + "-default.mkv")}, shape));
        ASSERT_EQ(byDefault.status, 0) << byDefault.err;
        std::vector<std::string> filled = {"render", "--template", name, "--out",
                                           dir.path(name + "-filled.mkv")};
        filled.insert(filled.end(), sets.begin(), sets.end());
        const RunResult withSlots = runZelhost(args(filled, shape));
        ASSERT_EQ(withSlots.status, 0) << withSlots.err;
        // The mean runs over every sample, so a small title gives a small number. In a frame of
        // 320 x 240 = 76800 samples, 39 samples moved by 100 levels give 3900 / 76800, about
        // 0.051, just over the limit.
        EXPECT_GT(lumaDistance(dir.path("plain.mkv"), dir.path(name + "-default.mkv")), 0.05)
            << "no title drawn: " << lumaDistance(dir.path("plain.mkv"), dir.path(name + "-default.mkv"));
        EXPECT_GT(lumaDistance(dir.path(name + "-default.mkv"), dir.path(name + "-filled.mkv")), 0.05)
            << "the slots changed nothing: "
            << lumaDistance(dir.path(name + "-default.mkv"), dir.path(name + "-filled.mkv"));
    }
    // Without a lower bound, an empty folder would pass with nothing rendered.
    EXPECT_GE(templates, 4);
}

TEST_F(Batch, AMillionRowsReadWithFlatMemory) {
    // Each name has a comma inside its quotes, so the reader has to parse quoting on every row and
    // cannot just split. The stream closes when the lambda returns, before zelhost opens the file.
    const auto jobFile = [&](const std::string& name, int rows) {
        std::ofstream f(dir.path(name));
        f << "out,name\n";
        for (int i = 0; i < rows; ++i) f << "t" << i << ".mkv,\"Name, " << i << "\"\n";
        return dir.path(name);
    };
    const std::string small = jobFile("small.csv", 10), large = jobFile("large.csv", 1000000);
    // Only the last row renders; every row before it is read (twice: counted, then run).
    const RunResult a = runZelhost(
        args({"batch", small, "--template", "lower-third", "--out-dir", dir.path("a"), "--rows", "9:"}));
    const RunResult b = runZelhost(
        args({"batch", large, "--template", "lower-third", "--out-dir", dir.path("b"), "--rows", "999999:"}));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The 1/1 counts the rows chosen by --rows, while the row and line numbers still refer to the
    // whole file: 999999 + 2 = 1000001.
    EXPECT_NE(b.err.find("[1/1] row 999999 (line 1000001)"), std::string::npos) << b.err;
    // Both runs render one row of the same shape, so the difference in peak memory comes from the
    // job file. Most of its rows take 27 bytes, over 24 million in all, so even holding the bare
    // text would pass the 16 MB limit.
    EXPECT_LT(b.maxRssKb - a.maxRssKb, 16 * 1024) << a.maxRssKb << " kB against " << b.maxRssKb << " kB";
    // The header is not counted, and counting needs neither a template nor an output folder.
    const RunResult count = runZelhost({"batch", large, "--count-rows"});
    EXPECT_EQ(count.out, "rows=1000000\n");
}

}  // namespace
