// spelling_test.cpp: the kit's messages name a field or a directory as the
// front end that called it spells it: zelhost's options ("--fade-in"), the
// frei0r filter's parameters ("fade-in"), each front end's hint for another
// operator directory.
#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "titlefields.h"
#include "titleoperator.h"

namespace {

// One option given as text, applied over an empty record with either
// spelling; the message of the refusal.
std::string refusal(const char* option, const std::string& text, uint32_t length, std::string_view prefix) {
    // An unknown option returns a text in place of a null dereference, so the caller's comparison
    // fails with the option's name in it.
    const zh::TitleField* field = zh::findTitleField(option);
    if (!field) return std::string("no field ") + option;
    zh::TitleOptions options;
    // Parsing happens outside failureOf, so a case needs a text that parses; the refusal under
    // test has to come from applying the options.
    options.set(*field, field->parse(std::string(prefix) + option, text));
    TitleSettings s{};
    zh::TextureFiles files;
    return zhtest::failureOf<zh::UsageError>(
        [&] { zh::applyTitleOptions(options, zh::VideoFormat{}, length, s, files, prefix); });
}

// says with the field's name for each "@".
std::string named(std::string says, const std::string& name) {
    // The search goes on behind the inserted name, so an "@" inside the name itself would not be
    // replaced again.
    for (size_t at = says.find('@'); at != std::string::npos; at = says.find('@', at + name.size()))
        says.replace(at, 1, name);
    return says;
}

TEST(Spelling, RefusalsNameTheFieldAsTheFrontEndSpellsIt) {
    // The prefix has 11 characters and the tail 60, which makes 71 and passes the limit of 64
    // bytes.
    const std::string longPath = "/imagepool/" + std::string(60, 'a');
    const struct {
        const char* option;
        std::string text;
        uint32_t length;
        std::string says;
    } cases[] = {
        {"fade-in", "10s", 100, "@ 10s (500 fields) is longer than the effect (100 fields)"},
        {"fly-out-duration", "3s", 149, "@ 3s (150 fields) is longer than the effect (149 fields)"},
        {"face-texture", "/nonexistent/face.png", 0, "@: no picture file /nonexistent/face.png"},
        {"side-texture", longPath, 0, "the image-pool path '" + longPath + "' for @ is longer than 64 bytes"},
    };
    // Each case runs with both spellings and the rest of the message must be the same. The 3s row
    // sits right at the edge: 150 fields against an effect of 149.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(refusal(c.option, c.text, c.length, "--"), named(c.says, "--" + std::string(c.option)));
        EXPECT_EQ(refusal(c.option, c.text, c.length, ""), named(c.says, c.option));
    }
}

TEST(Spelling, ValueParsersNameWhatTheyAreGiven) {
    const zh::TitleField* size = zh::findTitleField("size");
    ASSERT_NE(size, nullptr);
    // The parser repeats the name it is handed and adds no dashes of its own, so the caller must
    // pass the name as its user knows it.
    EXPECT_EQ(zhtest::failureOf<zh::UsageError>([&] { size->parse("size", "9"); }),
              "bad value '9' for size: expected 10 to 500");
    EXPECT_EQ(zhtest::failureOf<zh::UsageError>([&] { size->parse("--size", "9"); }),
              "bad value '9' for --size: expected 10 to 500");
}

TEST(Spelling, HelpWritesTheOptionsWithThePrefix) {
    const std::string dashed = zh::titleOptionsHelp("--");
    const std::string bare = zh::titleOptionsHelp("");
    EXPECT_NE(dashed.find("\n  --fade-in TIME"), std::string::npos);
    EXPECT_NE(bare.find("\n  fade-in TIME"), std::string::npos);
    // Searches the whole help text, so dashes written into a description would fail here too, not
    // just those before an option.
    EXPECT_EQ(bare.find("--"), std::string::npos);
}

TEST(Spelling, MissingPlugInEndsWithTheFrontEndsHint) {
    const std::string dir = "/nonexistent/operators";
    // The bracket is left open because the hint goes inside it, after a semicolon. Without a hint
    // the message just closes it, which the second check covers.
    const std::string expected =
        "no title plug-in in the operator directory " + dir + " (expected " + dir + "/quillon.so";
    EXPECT_EQ(
        zhtest::failureOf<zh::RunError>([&] { zh::TitleOperator::load(dir, "use --ops DIR or ZELOPS"); }),
        expected + "; use --ops DIR or ZELOPS)");
    EXPECT_EQ(zhtest::failureOf<zh::RunError>([&] { zh::TitleOperator::load(dir); }), expected + ")");
}

}  // namespace
