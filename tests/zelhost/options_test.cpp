// options_test.cpp: the command line of zelhost without running it: every
// title option reaches its own member of the settings record (and no other),
// values outside their range are refused with their message, options that
// do not exist or do not fit are refused, and the help lists every option.
#include "options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "failure.h"
#include "titlefields.h"
#include "titlesettings.h"

namespace {

// Runs the real parser on a command line built from strings. The arguments come in by value
// because argv holds non-const char pointers, which must point into strings this function may
// expose to writing. Those strings die when parse returns, so the tests that read the Options
// afterwards rely on it owning what it keeps.
zh::Options parse(std::vector<std::string> args) {
    // Takes the place of argv[0], so that the first of the given arguments, the command, lands at
    // index 1 as it would from a shell.
    std::string program = "zelhost";
    std::vector<char*> argv{program.data()};
    // The loop variable has to be a reference: data() of a copy would dangle after each round. No
    // null pointer follows the last argument, so only the count passed below bounds the array.
    for (std::string& a : args) argv.push_back(a.data());
    return zh::parseCommandLine(int(argv.size()), argv.data());
}

// Puts the command in front of a case's options. The vector is a copy, so the case's own args stay
// without a command and can be used again.
std::vector<std::string> words(const std::string& command, std::vector<std::string> rest) {
    rest.insert(rest.begin(), command);
    return rest;
}

// A record in which every byte is set, so that a member an option writes
// stands out, also when it writes 0.
TitleSettings patterned() {
    TitleSettings s;
    // Filling by memset rather than member by member also sets any padding between members, which
    // the memcmp checks of whole records below depend on. A 32-bit member then reads 0x11111111,
    // so bit 0 of the text options starts out set.
    std::memset(&s, 0x11, sizeof s);
    return s;
}

// The two formats make the same text mean different numbers: 2s is expected as 100 fields here and
// as 50 in the progressive format below.
const zh::VideoFormat kPal{};  // 720x576@25i: 50 fields a second
const zh::VideoFormat kProgressive{1280, 720, {25, 1}, zh::Scan::Progressive};  // 25 fields a second

// The settings command's options applied over a patterned record.
TitleSettings applied(const std::vector<std::string>& args, const zh::VideoFormat& format = kPal,
                      uint32_t length = 0, zh::TextureFiles* files = nullptr) {
    // A refusal may come from this parse or from applyTitleOptions below; both leave through here
    // as exceptions, which is how the RefusedValue cases catch either. With length 0, durations
    // such as 2s pass in the member cases; the cases about the effect's length hand in 100.
    const zh::Options o = parse(words("settings", args));
    TitleSettings s = patterned();
    // Takes any picture file found when the caller has not asked for it; only the test of the
    // picture file passes a record of its own.
    zh::TextureFiles none;
    zh::applyTitleOptions(o.title, format, length, s, files ? *files : none, zh::kOptionPrefix);
    return s;
}

// Taking the array by reference keeps its size N, which a pointer would lose. The expected field
// is written by writeText as a whole, so whatever that does with the units behind the text is part
// of the expectation too.
template <size_t N>
void setText(char16_t (&field)[N], const std::u16string& text) {
    zh::writeText(field, text);
}

// ---- Every option to its member -----------------------------------------------

struct MemberCase {
    // Also becomes the end of the test's name, so it must be unique within the table and hold only
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    // Options only: applied() puts the settings command in front.
    std::vector<std::string> args;
    std::function<void(TitleSettings&)> expect;  // what the option changes in the record
    // Stands last with a default so that a case can leave it out; a case whose fields depend on
    // another field rate names its format.
    zh::VideoFormat format = kPal;
};

// GoogleTest finds this through the namespace of its argument, so it has to stay beside the type.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const MemberCase& c, std::ostream* os) {
    *os << c.name;
}

// Carries only the parameter type. The instantiation's prefix makes the suite Cases/OptionMember,
// so the plain TESTs named OptionMember further down form a suite of their own and do not use this
// class.
class OptionMember : public ::testing::TestWithParam<MemberCase> {};

// Both records start from the same pattern, one changed by the case's lambda and one by the
// option, and must then agree byte for byte. An option that writes nothing fails as surely as one
// that writes a neighbour too. Floats are compared by their bits as well: a rotation of 360 has to
// give plain 0, since -0 would differ.
TEST_P(OptionMember, SetsItsMemberAndNothingElse) {
    const MemberCase& c = GetParam();
    TitleSettings expected = patterned();
    c.expect(expected);
    const TitleSettings got = applied(c.args, c.format);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "the record differs beyond the option's member";
}

// A case states only what changes; all else must keep the pattern. Some expected values are
// derived. A typed backslash and n becomes U+E00E in the title, a doubled backslash becomes a
// single one. Rotations are brought into one turn: -90 gives 270, 360 gives 0. PAL has 50 fields a
// second and two a frame, so 2s is 100 fields and 6f is 12. Directions are stored as movements:
// from-left is 3, the number of right. The depth number 2 is far for the fly-in but near for the
// fly-out.
const MemberCase kMemberCases[] = {
    {"title_lines",
     {"--title", "Evening\\nNews"},
     [](TitleSettings& s) { setText(s.titleText, u"Evening\uE00ENews"); }},
    {"title_backslash", {"--title", "a\\\\n"}, [](TitleSettings& s) { setText(s.titleText, u"a\\n"); }},
    {"title_utf8", {"--title=Grüße"}, [](TitleSettings& s) { setText(s.titleText, u"Grüße"); }},
    {"font", {"--font", "DejaVu Serif"}, [](TitleSettings& s) { setText(s.fontName, u"DejaVu Serif"); }},
    {"size", {"--size", "500"}, [](TitleSettings& s) { s.textSize = 500; }},
    {"depth", {"--depth", "0"}, [](TitleSettings& s) { s.depthTenths = 0; }},
    {"align", {"--align", "right"}, [](TitleSettings& s) { s.alignment = 2; }},
    {"align_centre", {"--align", "Centre"}, [](TitleSettings& s) { s.alignment = 1; }},
    {"line_spacing", {"--line-spacing", "20"}, [](TitleSettings& s) { s.lineSpacing = 20; }},
    // Only its bit of the text options: the others stay as they were.
    {"shaping_on", {"--shaping", "on"}, [](TitleSettings& s) { s.textOptions |= QUILLON_TEXT_SHAPED; }},
    {"shaping_off", {"--shaping=off"}, [](TitleSettings& s) { s.textOptions &= ~QUILLON_TEXT_SHAPED; }},
    {"position",
     {"--position", "1.5,-10,-100"},
     [](TitleSettings& s) { s.restPosition[0] = 1.5f, s.restPosition[1] = -10, s.restPosition[2] = -100; }},
    {"rotation_turns",
     {"--rotation", "-90,360,45.5"},
     [](TitleSettings& s) { s.restRotation[0] = 270, s.restRotation[1] = 0, s.restRotation[2] = 45.5f; }},
    {"face_texture",
     {"--face-texture", "/imagepool/a/b.jpg"},
     [](TitleSettings& s) { zh::setPoolPath(s.faceTexture, "/imagepool/a/b.jpg", "face"); }},
    {"side_texture",
     {"--side-texture", "/imagepool/c.png"},
     [](TitleSettings& s) { zh::setPoolPath(s.sideTexture, "/imagepool/c.png", "side"); }},
    {"bevel_flat",
     {"--bevel", "5"},
     [](TitleSettings& s) { s.reservedVector[0] = 5, s.reservedVector[2] = 1; }},
    {"bevel_round",
     {"--bevel", "2.5,6"},
     [](TitleSettings& s) { s.reservedVector[0] = 2.5f, s.reservedVector[2] = 6; }},
    // Past the ranges: clamped (with a warning on stderr).
    {"bevel_huge",
     {"--bevel", "1e30,-3"},
     [](TitleSettings& s) { s.reservedVector[0] = 50, s.reservedVector[2] = 1; }},
    {"bevel_none",
     {"--bevel", "none"},
     [](TitleSettings& s) { s.reservedVector[0] = -1, s.reservedVector[2] = 1; }},
    {"outline_width", {"--outline", "3"}, [](TitleSettings& s) { s.reservedVector[1] = 3; }},
    {"outline_colour",
     {"--outline", "3,#ff8000"},
     [](TitleSettings& s) {
         // Only the low 24 bits take the colour; the top byte is kept. From the pattern 0x11111111
         // the option must arrive at 0x11FF8000, so writing a whole new colour value would fail
         // the case.
         s.reservedVector[1] = 3, s.reservedColours[1] = (s.reservedColours[1] & 0xFF000000u) | 0xFF8000u;
     }},
    {"shadows_on", {"--shadows", "on"}, [](TitleSettings& s) { s.shadowMode = QUILLON_SHADOW_MODE_ON; }},
    {"shadows_off", {"--shadows", "OFF"}, [](TitleSettings& s) { s.shadowMode = 0; }},
    {"fly_in_from", {"--fly-in", "from-left"}, [](TitleSettings& s) { s.flyInDirection = 3; }},
    {"fly_in_movement", {"--fly-in", "up-left"}, [](TitleSettings& s) { s.flyInDirection = 8; }},
    {"fly_in_number", {"--fly-in", "0"}, [](TitleSettings& s) { s.flyInDirection = 0; }},
    {"fly_in_depth", {"--fly-in-depth", "far"}, [](TitleSettings& s) { s.flyInDepth = 2; }},
    {"fly_in_seconds", {"--fly-in-duration", "2s"}, [](TitleSettings& s) { s.flyInFields = 100; }},
    {"fly_in_progressive",
     {"--fly-in-duration", "2s"},
     [](TitleSettings& s) { s.flyInFields = 50; },
     kProgressive},
    {"fly_out_to", {"--fly-out", "to-bottom"}, [](TitleSettings& s) { s.flyOutDirection = 5; }},
    {"fly_out_depth_near", {"--fly-out-depth", "near"}, [](TitleSettings& s) { s.flyOutDepth = 2; }},
    {"fly_out_frames", {"--fly-out-duration", "6f"}, [](TitleSettings& s) { s.flyOutFields = 12; }},
    {"spin_any_order", {"--spin", "yx"}, [](TitleSettings& s) { s.spinAxes = 5; }},
    {"spin_all", {"--spin", "xyz"}, [](TitleSettings& s) { s.spinAxes = 1; }},
    {"spin_speed", {"--spin-speed", "fast"}, [](TitleSettings& s) { s.spinSpeed = 2; }},
    {"spin_reverse_flag", {"--spin-reverse"}, [](TitleSettings& s) { s.spinReverse = 1; }},
    {"spin_reverse_no", {"--spin-reverse=no"}, [](TitleSettings& s) { s.spinReverse = 0; }},
    {"fade_in_fields", {"--fade-in", "7fields"}, [](TitleSettings& s) { s.fadeInFields = 7; }},
    // Half a second at 25 frames/s is 12.5 frames, rounded to 13: 26 fields.
    {"fade_out_rounded", {"--fade-out", "0.5"}, [](TitleSettings& s) { s.fadeOutFields = 26; }},
    // The letters' fields are their bits of the text options and the
    // letter delay (reserved duration 1).
    {"letters_cascade",
     {"--letters", "cascade"},
     [](TitleSettings& s) { s.textOptions = int32_t((uint32_t(s.textOptions) & ~0xF0u) | 0x10u); }},
    {"letters_wave_turn",
     {"--letters=wave-turn"},
     [](TitleSettings& s) { s.textOptions = int32_t((uint32_t(s.textOptions) & ~0xF0u) | 0x40u); }},
    {"letter_delay_frames", {"--letter-delay", "3f"}, [](TitleSettings& s) { s.reservedDuration1 = 6; }},
    {"letter_order_centre",
     {"--letter-order", "center-out"},
     [](TitleSettings& s) { s.textOptions = int32_t((uint32_t(s.textOptions) & ~0x300u) | 0x200u); }},
    {"wave_amplitude",
     {"--wave-amplitude", "255"},
     [](TitleSettings& s) { s.textOptions = int32_t((uint32_t(s.textOptions) & ~0xFF0000u) | 0xFF0000u); }},
    {"wave_period_seconds",
     {"--wave-period", "1s"},
     [](TitleSettings& s) {
         // The period sits in the top byte of the text options, counted in fields: 1s in PAL is
         // 50, or 0x32, which turns 0x11111111 into 0x32111111. The work is done unsigned because
         // a period of 128 or more reaches the sign bit of the int32_t member.
         s.textOptions = int32_t((uint32_t(s.textOptions) & ~0xFF000000u) | (50u << 24));
     }},
    {"last_one_given_wins", {"--size", "40", "--size=60"}, [](TitleSettings& s) { s.textSize = 60; }},
};

// The lambda names each test after its case instead of its index, so a filter or a failure report
// keeps its meaning when cases are added in the middle.
INSTANTIATE_TEST_SUITE_P(Cases, OptionMember, ::testing::ValuesIn(kMemberCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A new field of the table comes with a case above.
TEST(OptionMember, EveryTitleOptionHasACase) {
    // Walks the same field table that the help tests use, so an option added there without a case
    // fails here by name. It proves only that some case gives the option; whether the value
    // arrives is for the cases themselves.
    for (const zh::TitleField& f : zh::titleFields()) {
        // A field may have no command-line option, and then there is nothing to cover.
        if (!f.option) continue;
        const std::string option = std::string("--") + f.option;
        bool covered = false;
        for (const MemberCase& c : kMemberCases) {
            // Options are given either as a word of their own or joined to the value. The equals
            // sign in the second comparison matters: without it, --fly-in-depth would count as a
            // case for --fly-in.
            for (const std::string& a : c.args)
                covered = covered || a == option || a.rfind(option + "=", 0) == 0;
        }
        EXPECT_TRUE(covered) << option << " has no case in kMemberCases";
    }
}

// --shaping switches bit 0 of the text options both ways and keeps the
// other bits (the patterned record above has bit 0 set already).
TEST(OptionMember, ShapingSwitchesOnlyItsBit) {
    // Starting from 6 (binary 110) tells setting the bit from overwriting the member: on must give
    // 7, where a plain assignment of the bit would give 1. Off must bring 7 back to 6. The first
    // entry spells out std::tuple because the list's element type is deduced from it; the other
    // entries convert to that type.
    for (const auto& [value, before, after] : {std::tuple{"on", 6, 7}, {"off", 7, 6}, {"on", 0, 1}}) {
        SCOPED_TRACE(value);
        const zh::Options o = parse(words("settings", {"--shaping", value}));
        TitleSettings s{};
        // Set after the zero fill and before the options are applied, because the switch works on
        // what the record already holds.
        s.textOptions = before;
        zh::TextureFiles files;
        zh::applyTitleOptions(o.title, kPal, 0, s, files, zh::kOptionPrefix);
        EXPECT_EQ(s.textOptions, after);
    }
}

// The counterpart of the pool path cases in the table: a path under /imagepool/ is written into
// the record, while a picture file on disk is handed back through TextureFiles and leaves the
// record alone.
TEST(OptionMember, PictureFileIsKeptBesideTheRecord) {
    zh::TextureFiles files;
    // Joined by literal concatenation, so the build has to define the macro as a quoted string.
    // The file must exist, since a missing one is refused, as the no_picture_file case shows.
    const std::string file = VX_SOURCE_DIR "/README.md";  // any regular file: it is only looked up
    const TitleSettings s = applied({"--side-texture", file}, kPal, 0, &files);
    EXPECT_FALSE(files.face);
    // An ASSERT, because the next check dereferences the optional and the test must stop here if
    // it is empty.
    ASSERT_TRUE(files.side);
    // The path is kept in normalised form, so the expectation is normalised the same way; a source
    // directory with a part such as /../ in it would otherwise fail the comparison.
    EXPECT_EQ(*files.side, std::filesystem::path(file).lexically_normal().string());
    const TitleSettings untouched = patterned();
    EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0) << "a picture file does not go into the record";
}

// ---- Values refused -------------------------------------------------------------

struct RefusedCase {
    const char* name;
    // As in MemberCase without the command, which applied() adds.
    std::vector<std::string> args;
    // The complete message, compared for equality, so any change of wording, range or list of
    // names in the program has to be made here too.
    std::string message;
    uint32_t length = 0;  // of the effect, in fields
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedValue : public ::testing::TestWithParam<RefusedCase> {};

// The whole way from the words to the record is run, so a case need not say whether the parser or
// the applying step refuses the value. Durations are converted in PAL, at 50 fields a second.
TEST_P(RefusedValue, SaysWhy) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(zhtest::failureOf<zh::UsageError>([&] { applied(c.args, kPal, c.length); }), c.message);
}

// The prefix has 11 bytes, and 54 more make it one longer than the 64 allowed. Because of the
// prefix it is taken as a pool path, so its length is refused rather than a missing file.
const std::string kLongPool = "/imagepool/" + std::string(54, 'p');  // 65 bytes

// Numeric cases mostly sit one step outside a limit, such as 9 and 501 for 10 to 500. The spans
// are sums of durations that each fit alone: 1.5s is 37.5 frames, rounded to 38, so 76 fields, and
// 50 + 76 passes 100; 41 + 60 is over by one. That message names the fade-in first although the
// fade-out was given first. The wave period is refused without any effect length, since its limit
// is 255 fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedValue,
    ::testing::Values(
        RefusedCase{"size_low", {"--size", "9"}, "bad value '9' for --size: expected 10 to 500"},
        RefusedCase{"size_high", {"--size", "501"}, "bad value '501' for --size: expected 10 to 500"},
        RefusedCase{
            "size_fraction", {"--size", "1.5"}, "bad value '1.5' for --size: expected a whole number"},
        RefusedCase{"depth", {"--depth", "21"}, "bad value '21' for --depth: expected 0 to 20"},
        RefusedCase{"bevel_nan",
                    {"--bevel", "nan"},
                    "bad value 'nan' for --bevel: expected a width in 1/200 scene units or none"},
        RefusedCase{"bevel_segments",
                    {"--bevel", "4,round"},
                    "bad value '4,round' for --bevel: expected WIDTH[,SEGMENTS] with whole segments"},
        RefusedCase{"outline_colour",
                    {"--outline", "4,red"},
                    "bad value 'red' for --outline: expected a colour #RRGGBB"},
        RefusedCase{"line_spacing",
                    {"--line-spacing", "201"},
                    "bad value '201' for --line-spacing: expected 20 to 200"},
        RefusedCase{"position_z",
                    {"--position", "0,0,1"},
                    "bad value '0,0,1' for --position: z must lie in -100 to 0"},
        RefusedCase{"position_x",
                    {"--position", "10.5,0,0"},
                    "bad value '10.5,0,0' for --position: x must lie in -10 to 10"},
        RefusedCase{"position_two",
                    {"--position", "0,0"},
                    "bad value '0,0' for --position: expected three numbers X,Y,Z"},
        RefusedCase{"rotation",
                    {"--rotation", "0,-361,0"},
                    "bad value '0,-361,0' for --rotation: y must lie in -360 to 360"},
        RefusedCase{"title_long",
                    {"--title", std::string(1001, 'x')},
                    "bad value '" + std::string(1001, 'x') + "' for --title: at most 1000 characters"},
        RefusedCase{
            "title_empty", {"--title", ""}, "bad value '' for --title: a title needs at least one character"},
        RefusedCase{"title_beyond_16_bits",
                    {"--title", "\xF0\x9D\x84\x9E"},
                    "bad value '\xF0\x9D\x84\x9E' for --title: characters beyond U+FFFF cannot be drawn"},
        RefusedCase{"font_long",
                    {"--font", std::string(81, 'f')},
                    "bad value '" + std::string(81, 'f') + "' for --font: at most 80 characters"},
        RefusedCase{"font_empty", {"--font", ""}, "bad value '' for --font: empty"},
        RefusedCase{"align",
                    {"--align", "middle"},
                    "bad value 'middle' for --align: expected left, center, right or 0 to 2"},
        RefusedCase{
            "fly_in_number",
            {"--fly-in", "9"},
            "bad value '9' for --fly-in: expected a movement (none, up, up-right, right, down-right, down, "
            "down-left, left, up-left), from-left, from-top, ... or 0 to 8"},
        RefusedCase{
            "fly_in_exit_name",
            {"--fly-in", "to-left"},
            "bad value 'to-left' for --fly-in: expected a movement (none, up, up-right, right, down-right, "
            "down, down-left, left, up-left), from-left, from-top, ... or 0 to 8"},
        RefusedCase{
            "fly_out_depth",
            {"--fly-out-depth", "3"},
            "bad value '3' for --fly-out-depth: expected none, near (z = 0), far (z = -50) or 0 to 2"},
        RefusedCase{"spin_twice",
                    {"--spin", "xx"},
                    "bad value 'xx' for --spin: expected none, x, y, z, xy, yz, xz, xyz or 0 to 7"},
        RefusedCase{"spin_speed",
                    {"--spin-speed", "3"},
                    "bad value '3' for --spin-speed: expected slow, normal, fast or 0 to 2"},
        RefusedCase{"shadows", {"--shadows", "maybe"}, "bad value 'maybe' for --shadows: expected on or off"},
        RefusedCase{
            "letters",
            {"--letters", "5"},
            "bad value '5' for --letters: expected whole, cascade, typewriter, wave, wave-turn or 0 to 4"},
        RefusedCase{"wave_amplitude_nan",
                    {"--wave-amplitude", "nan"},
                    "bad value 'nan' for --wave-amplitude: expected a whole number"},
        RefusedCase{"wave_amplitude_zero",
                    {"--wave-amplitude", "0"},
                    "bad value '0' for --wave-amplitude: expected 1 to 255"},
        RefusedCase{"wave_period_long",
                    {"--wave-period", "6s"},
                    "--wave-period 6s (300 fields) is not 1 to 255 fields"},
        RefusedCase{"letter_delay_long",
                    {"--letter-delay", "3s"},
                    "--letter-delay 3s (150 fields) is longer than the effect (100 fields)",
                    100},
        RefusedCase{"shadows_empty", {"--shadows="}, "bad value '' for --shadows: expected on or off"},
        RefusedCase{"shaping", {"--shaping", "2"}, "bad value '2' for --shaping: expected on or off"},
        RefusedCase{"spin_reverse",
                    {"--spin-reverse=maybe"},
                    "bad value 'maybe' for --spin-reverse: expected yes or no"},
        RefusedCase{"duration_unit",
                    {"--fade-in", "2x"},
                    "bad value '2x' for --fade-in: expected a duration such as 2.5s (seconds), 50f (frames) "
                    "or 100fields"},
        RefusedCase{"duration_part_frame",
                    {"--fly-in-duration", "1.5f"},
                    "bad value '1.5f' for --fly-in-duration: frames and fields are whole numbers"},
        RefusedCase{"longer_than_effect",
                    {"--fly-out-duration", "3s"},
                    "--fly-out-duration 3s (150 fields) is longer than the effect (100 fields)",
                    100},
        RefusedCase{"fly_span",
                    {"--fly-in-duration", "1s", "--fly-out-duration", "1.5s"},
                    "the fly-in and the fly-out (50 + 76 fields) are longer than the effect (100 fields)",
                    100},
        RefusedCase{"fade_span",
                    {"--fade-out", "60fields", "--fade-in", "41fields"},
                    "the fade-in and the fade-out (41 + 60 fields) are longer than the effect (100 fields)",
                    100},
        // A duration is checked before a texture file is looked up.
        RefusedCase{"duration_before_file",
                    {"--face-texture", "no-such.png", "--fade-in", "3s"},
                    "--fade-in 3s (150 fields) is longer than the effect (100 fields)",
                    100},
        RefusedCase{"no_picture_file",
                    {"--face-texture", "no-such.png"},
                    "--face-texture: no picture file no-such.png"},
        RefusedCase{"pool_path_long",
                    {"--side-texture", kLongPool},
                    "the image-pool path '" + kLongPool + "' for --side-texture is longer than 64 bytes"}),
    [](const auto& p) { return std::string(p.param.name); });

// The durations of a span are checked together only when one of them is
// given: a record from a file with a long fly-in and fly-out is the
// plug-in's to shorten.
TEST(RefusedValue, SpanOfTheRecordAloneIsLeftToThePlugin) {
    // Parsed here rather than through applied(), because the record needs chosen durations instead
    // of the byte pattern.
    const zh::Options o = parse({"settings", "--fade-in", "10fields"});
    TitleSettings s{};
    // Each fits the effect of 100 fields, but together they make 160. Had either fly option been
    // given, the span would be refused as in the fly_span case.
    s.flyInFields = s.flyOutFields = 80;
    zh::TextureFiles files;
    // The given fade-in does have its own span checked: 10 fields plus the record's fade-out of 0
    // stay within 100.
    EXPECT_NO_THROW(zh::applyTitleOptions(o.title, kPal, 100, s, files, zh::kOptionPrefix));
    // Shows that the option was really applied, so the absence of an exception is not just the
    // result of nothing having been done; the next line shows that the fly-in was not shortened on
    // the way.
    EXPECT_EQ(s.fadeInFields, 10);
    EXPECT_EQ(s.flyInFields, 80);
}

// ---- The command line ------------------------------------------------------------

struct LineCase {
    const char* name;
    // The full command line with the command first, unlike the args of the other two case types,
    // since it goes to parse() unchanged.
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedCommandLine : public ::testing::TestWithParam<LineCase> {};

// Only the parser runs here. These refusals must come before there is any record to apply options
// to, so a check moved into applyTitleOptions would make its case fail.
TEST_P(RefusedCommandLine, SaysWhy) {
    const LineCase& c = GetParam();
    EXPECT_EQ(zhtest::failureOf<zh::UsageError>([&] { parse(c.args); }), c.message);
}

// Several cases fix fine distinctions. An abbreviation such as --fly is unknown even though longer
// options begin with it. A title option on pattern or probe is recognised and refused as not
// applying, not as unknown. --spin-reverse takes a value only when joined by an equals sign, so a
// separate no is a stray argument, whereas --quiet refuses even a joined value.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        LineCase{"unknown_command",
                 {"draw"},
                 "unknown command 'draw' (commands: render, settings, pattern, probe, edit, batch, "
                 "templates, plan, join, help)"},
        LineCase{
            "unknown_option", {"settings", "--bogus"}, "unknown option --bogus (see zelhost help settings)"},
        LineCase{"unknown_prefix", {"render", "--fly"}, "unknown option --fly (see zelhost help render)"},
        LineCase{"title_option_on_pattern",
                 {"pattern", "--size", "40"},
                 "--size does not apply to zelhost pattern"},
        LineCase{"title_option_on_probe",
                 {"probe", "--spin-reverse"},
                 "--spin-reverse does not apply to zelhost probe"},
        LineCase{"missing_value", {"render", "--title"}, "--title needs a value"},
        LineCase{"flag_with_value", {"render", "--quiet=1"}, "--quiet takes no value"},
        LineCase{"flag_then_word",
                 {"settings", "--spin-reverse", "no"},
                 "unexpected argument 'no' (options start with --; see zelhost help settings)"},
        LineCase{"pattern_format_with_input",
                 {"render", "--in", "a.mkv", "--format", "pal"},
                 "--format is for the test pattern; the input file has its own"}),
    [](const auto& p) { return std::string(p.param.name); });

// Mixes both kinds of option in one line to show that they are sorted apart: those of the run go
// to members of Options, those of the title are collected in title.values until applyTitleOptions
// is called.
TEST(CommandLine, RunOptionsAndTitleOptionsTogether) {
    const zh::Options o =
        parse({"render", "--in", "clip.mov", "--title", "x", "--frames", "10:", "--quiet", "--spin-reverse"});
    EXPECT_EQ(o.command, zh::Command::Render);
    EXPECT_EQ(o.input, "clip.mov");
    EXPECT_EQ(o.firstFrame, 10);
    // The range 10: has a start but nothing behind the colon, which leaves the end unset rather
    // than at 0.
    EXPECT_FALSE(o.endFrame);
    EXPECT_TRUE(o.quiet);
    // The two are --title and --spin-reverse; a run option that slipped into the title's list
    // would raise the count.
    EXPECT_EQ(o.title.values.size(), 2u);
}

// ---- Help ---------------------------------------------------------------------------

// The help of the commands that take title options lists every one of
// them with its help text; the other commands list none.
TEST(Help, ListsEveryTitleOption) {
    // These are the commands whose help must carry the title options; a further command that
    // accepts them belongs in this list, or its help goes unchecked.
    for (const char* topic : {"render", "settings"}) {
        const std::string help = zh::helpText(topic);
        for (const zh::TitleField& f : zh::titleFields()) {
            if (!f.option) continue;
            // The line break and the two spaces tie the match to the start of an option's entry,
            // so a mention of the option inside another one's help text does not count.
            const std::string usage = std::string("\n  --") + f.option;
            EXPECT_NE(help.find(usage), std::string::npos) << topic << " lacks --" << f.option;
            // Only the first line is looked for, because the help output indents the lines after
            // it and the raw text would no longer match. Without a line break, find gives npos and
            // substr takes the whole text; an empty help text is found anywhere and so passes.
            const std::string firstLine = f.help.substr(0, f.help.find('\n'));
            EXPECT_NE(help.find(firstLine), std::string::npos)
                << topic << " lacks the help of --" << f.option;
        }
    }
    // The reverse check, which keeps the help in step with the parser's refusals: pattern and
    // probe do not take title options, so offering them there would mislead. The empty topic must
    // list none either.
    for (const char* topic : {"pattern", "probe", ""}) {
        const std::string help = zh::helpText(topic);
        for (const zh::TitleField& f : zh::titleFields()) {
            if (!f.option) continue;
            EXPECT_EQ(help.find(std::string("\n  --") + f.option), std::string::npos) << topic;
        }
    }
}

// Fixes the layout with samples, each matched from the line break before it to the one after it,
// so extra or missing spaces fail. Help text starts after 25 characters: two spaces, the option
// with its value name, then padding.
TEST(Help, TitleLinesKeepTheirColumns) {
    const std::string help = zh::titleOptionsHelp(zh::kOptionPrefix);
    EXPECT_NE(help.find("\n  --size N               height of a capital M in 1/200 scene units, 10..500\n"),
              std::string::npos);
    // A second line of help is indented by the same 25 spaces, which puts it right under the
    // first.
    EXPECT_NE(help.find("\n  --face-texture IMAGE   picture on the faces: a JPEG or PNG file, or an image\n"
                        "                         pool path /imagepool/...\n"),
              std::string::npos);
    // The tightest fit of these samples: indent and option take 24 characters, which leaves a
    // single space before the help.
    EXPECT_NE(help.find("\n  --line-spacing PERCENT 20..200\n"), std::string::npos);
    // An entry with nothing after the option must end right there, without padding spaces at the
    // end of the line.
    EXPECT_NE(help.find("\n  --spin-reverse[=no]\n"), std::string::npos);
    // Matches across the block's end: one blank line, then the next heading. A field added after
    // shadows in the same block breaks this and needs the expectation moved to the new last entry.
    EXPECT_NE(help.find("\n  --shadows on|off\n\nMotion ("), std::string::npos)
        << "shadows ends the title block";
}

}  // namespace
