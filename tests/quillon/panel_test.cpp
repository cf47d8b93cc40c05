// panel_test.cpp: the title's control panel through the plug-in's exports
// and the scripted GUI toolkit: what the gadgets and requesters do to the
// settings, the preview on screen and on the external monitor, the failures
// of opening, and that a closed panel holds nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "panelhost.h"
#include "zel/zelsym.h"
#include "zel/zelwide.h"

namespace {

using namespace paneltest;

// The directory lies in the build tree. Creating it again does nothing, so tests may call this in
// any order.
std::string snapshotDir() {
    const std::string dir = std::string(VX_BINARY_DIR) + "/snapshots/panel";
    std::filesystem::create_directories(dir);
    return dir;
}

// Cuts a fixed-size array down to its text, so that comparisons ignore what lies behind the
// terminator. max is the array's capacity in characters and bounds the search.
std::u16string text(const char16_t* s, size_t max) {
    return std::u16string(s, xcsnlen(s, max));
}

// The whole array is cleared first, which removes a longer earlier title and supplies the
// terminator, as the copy writes none. The text must therefore be shorter than the array.
void setTitle(TitleSettings& s, const std::u16string& t) {
    std::memset(s.titleText, 0, sizeof s.titleText);
    std::copy(t.begin(), t.end(), s.titleText);
}

// Fixture that opens the panel through the host and measures what is held before and after. SetUp
// takes the baselines and TearDown compares with them, so each test here also checks that a closed
// panel has released what it took, without asking for it.
class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes the framework skip the test body, so no test runs on a
        // plug-in that did not load.
        ASSERT_TRUE(host_.ready()) << host_.loadError();
        host_.defaults();
        host_.run(0);  // every later action stores 1 in the reserved count, as this one does
        // Taken after the first action, so that what this action leaves held belongs to the
        // baseline and is not reported as a leak.
        before_ = holdings();
        keepValid_ = zelmainKeepValidCount();
        loggerClear();
    }
    void TearDown() override {
        // The host's images go before the count is compared, so that they are not mistaken for
        // something the panel kept.
        host_.dropImages();
        EXPECT_EQ(holdings(), before_);
        EXPECT_TRUE(libraryHasNoInstance());
        // Both switches outlive the fixture, so they are put back here for tests that hid the
        // requester or took the resources away.
        zelsymSetHidden("askKeyRequestExt", 0);
        zelassetsSetAvailable(1);
    }
    // Whether the panel reported its settings as unchanged.
    bool keptValid() const { return zelmainKeepValidCount() > keepValid_; }
    // Plays a script in the panel and returns the panel's result. A script error is added as a
    // failure without ending the test, so the caller's own checks still run. Tests that expect
    // opening to fail call host_.panel directly.
    int32_t openPanel(const std::string& script, uint32_t field = 0) {
        const int32_t r = host_.panel(script, field);
        if (const char* why = zeluiScriptError()) ADD_FAILURE() << why;
        return r;
    }

    PanelHost host_;
    Holdings before_{};
    // The counter's value before the test; keptValid looks at its growth, as other tests may have
    // raised it.
    int64_t keepValid_ = 0;
};

// ---- the gadgets and requesters, case by case --------------------------------------------------

struct PanelCase {
    const char* name;
    // Runs before the panel opens. It may also register hooks, which the script calls by name to
    // look at gadgets while the panel is still open.
    std::function<void(TitleSettings&, PanelHost&)> setUp;
    std::string script;
    std::function<void(const TitleSettings&)> check;
    // False also demands that the record be unchanged byte for byte, apart from the alignment.
    bool changed;
    int32_t messageText;  // string number of the one message shown, 0 for none
};

const char* kBitmapFont = VX_TEST_FONT_DIR "/vx_test_bitmap.ttf";

// Gadget numbers are reused between pages: 97 is the alignment on page one and the x rotation on
// page two, 115 the text size on page one and the spin speed on page three. A script must
// therefore be on the right page first; a click on 0xE008 goes one page on. The names become test
// names, so they must be unique and made of letters and digits.
const PanelCase kCases[] = {
    {"SingleLineTitleRefusesRightAlignment",
     [](TitleSettings& s, PanelHost&) {
         // The stored alignment of 0 does not suit a single line and becomes 1 when the page is
         // built. Asking for 2 is then refused with message 41, and the record still counts as
         // unchanged.
         setTitle(s, u"Solo");
         s.alignment = 0;
     },
     "set 97 2\nok\nclose\n", [](const TitleSettings& s) { EXPECT_EQ(s.alignment, 1); }, false, 41},
    {"TitleEndingInLineBreakIsOneLine", [](TitleSettings& s, PanelHost&) { setTitle(s, u"Solo\xE00E"); },
     "set 97 0\nok\nclose\n", [](const TitleSettings& s) { EXPECT_EQ(s.alignment, 1); }, false, 41},
    {"SeveralLinesTakeRightAlignment", nullptr, "set 97 2\nclose\n",
     [](const TitleSettings& s) { EXPECT_EQ(s.alignment, 2); }, true, 0},
    {"SizeDepthAndSpacingSliders", nullptr, "set 115 40\nset 100 12\nset 103 15\nclose\n",
     [](const TitleSettings& s) {
         // The size slider moves in steps of 5, so 40 gives 200; the spacing slider moves in steps
         // of 10, so 15 gives 150.
         EXPECT_EQ(s.textSize, 200);
         EXPECT_EQ(s.depthTenths, 12u);
         EXPECT_EQ(s.lineSpacing, 150u);
     },
     true, 0},
    {"DepthZeroDisablesTheSideTexture",
     [](TitleSettings&, PanelHost& h) {
         // At depth 0 the side texture's button and its thumbnail are both disabled, while the
         // face texture's button, 112, stays usable. The script then clicks the disabled button
         // and goes straight on to a slider, which works only if no requester opened.
         h.hooks["flat"] = [&h] {
             EXPECT_EQ(gadget(0x10070).disabled, 1);
             ZelUiGadgetInfo thumb{};
             ASSERT_EQ(zeluiGadgetInfo(static_cast<UiGadget*>(h.work()->panel.sideThumbnail), &thumb), 0);
             EXPECT_EQ(thumb.disabled, 1);
             EXPECT_EQ(gadget(112).disabled, 0);
         };
         h.hooks["deep"] = [] { EXPECT_EQ(gadget(0x10070).disabled, 0); };
     },
     "set 100 0\nhook flat\nclick 0x10070\nset 100 3\nhook deep\nclose\n",
     [](const TitleSettings& s) { EXPECT_EQ(s.depthTenths, 3u); }, true, 0},
    {"FlatTitleOpensWithTheSideTextureDisabled",
     [](TitleSettings& s, PanelHost& h) {
         // Here the depth is 0 before opening, so the state must come from building the page and
         // not from a slider movement.
         s.depthTenths = 0;
         h.hooks["look"] = [] { EXPECT_EQ(gadget(0x10070).disabled, 1); };
     },
     "hook look\nclose\n", nullptr, false, 0},
    {"FlyInClampsFlyOut",
     [](TitleSettings& s, PanelHost& h) {
         // The sliders count frames and the record counts fields. 100 fields allow 50 frames; an
         // entry of 30 frames takes 60 fields and leaves 40, so the exit falls from 60 fields to
         // 40 and its slider shows 20.
         h.length = 100;
         s.flyInFields = 40;
         s.flyOutFields = 60;
         h.hooks["look"] = [] {
             EXPECT_EQ(gadget(53).maximum, 50);
             EXPECT_EQ(gadget(56).value, 20);
         };
     },
     "click 0xE008\nclick 0xE008\nset 53 30\nhook look\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(s.flyInFields, 60);
         EXPECT_EQ(s.flyOutFields, 40);
     },
     true, 0},
    {"FadeOutClampsFadeIn",
     [](TitleSettings& s, PanelHost& h) {
         // An odd length: a fade-out of 30 frames takes 60 of the 101 fields and leaves 41. The
         // record keeps all 41, while the slider can show no more than 41 / 2 = 20 whole frames.
         h.length = 101;
         s.fadeInFields = 80;
         h.hooks["look"] = [] {
             EXPECT_EQ(gadget(105).maximum, 50);  // an effect of 101 fields: 50 frames
             EXPECT_EQ(gadget(105).value, 20);
         };
     },
     "click 0xE008\nclick 0xE008\nset 111 30\nhook look\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(s.fadeOutFields, 60);
         EXPECT_EQ(s.fadeInFields, 41);
     },
     true, 0},
    {"MotionPopupsAndReverse", nullptr,
     "click 0xE008\nclick 0xE008\nset 51 3\nset 52 2\nset 54 7\nset 55 1\nset 114 4\nset 115 2\nset 116 "
     "1\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(s.flyInDirection, 3);
         EXPECT_EQ(s.flyInDepth, 2);
         EXPECT_EQ(s.flyOutDirection, 7);
         EXPECT_EQ(s.flyOutDepth, 1);
         EXPECT_EQ(s.spinAxes, 4);
         EXPECT_EQ(s.spinSpeed, 2);
         EXPECT_EQ(s.spinReverse, 1);
     },
     true, 0},
    {"NegativeRotationIsStoredPlus360", nullptr, "click 0xE008\nset 97 -90\nset 99 45\nclose\n",
     [](const TitleSettings& s) {
         // -90 + 360 = 270; an angle that is not negative, such as 45, is stored as it is.
         EXPECT_FLOAT_EQ(s.restRotation[0], 270.0f);
         EXPECT_FLOAT_EQ(s.restRotation[2], 45.0f);
     },
     true, 0},
    {"StoredRotationsShowFromMinus180To180",
     [](TitleSettings& s, PanelHost& h) {
         // The way back: 270 shows as 270 - 360 = -90, while 180 is the upper end of the range and
         // keeps its sign.
         s.restRotation[0] = 270;
         s.restRotation[1] = 180;
         h.hooks["look"] = [] {
             EXPECT_EQ(gadget(97).value, -90);
             EXPECT_EQ(gadget(98).value, 180);
         };
     },
     "click 0xE008\nhook look\nclose\n", nullptr, false, 0},
    {"FirstUseZLiesBelowTheSlider",
     [](TitleSettings&, PanelHost& h) {
         // The slider stands for z = -5 + value / 200, so the default z of -15 shows as -2000,
         // below the minimum of -1000. Merely showing the page must not pull z into the slider's
         // range, so the record counts as unchanged.
         h.hooks["look"] = [] {
             EXPECT_EQ(gadget(122).value, -2000);
             EXPECT_EQ(gadget(122).minimum, -1000);
         };
     },
     "click 0xE008\nhook look\nclose\n", nullptr, false, 0},
    {"ZSliderAtZero", nullptr, "click 0xE008\nset 122 0\nclose\n",
     [](const TitleSettings& s) { EXPECT_FLOAT_EQ(s.restPosition[2], -5.0f); }, true, 0},
    {"ZSliderAtItsMinimum", nullptr, "click 0xE008\nset 122 -1000\nclose\n",
     [](const TitleSettings& s) { EXPECT_FLOAT_EQ(s.restPosition[2], -10.0f); }, true, 0},
    {"PositionSliders", nullptr, "click 0xE008\nset 120 250\nset 121 -125\nclose\n",
     [](const TitleSettings& s) {
         // The x and y sliders count hundredths: 250 gives 2.5. Moving them leaves z at -15,
         // although its own slider cannot reach that value.
         EXPECT_FLOAT_EQ(s.restPosition[0], 2.5f);
         EXPECT_FLOAT_EQ(s.restPosition[1], -1.25f);
         EXPECT_FLOAT_EQ(s.restPosition[2], -15.0f);
     },
     true, 0},
    {"PageTwoResetCentresTheTitle",
     [](TitleSettings& s, PanelHost& h) {
         s.restRotation[1] = 30;
         h.hooks["look"] = [] { EXPECT_EQ(gadget(122).value, 0); };
     },
     "click 0xE008\nclick 0x20030\nhook look\nclose\n",
     [](const TitleSettings& s) {
         // Reset moves z to -5, which is slider value 0, and not back to the -15 of a new record.
         EXPECT_FLOAT_EQ(s.restPosition[0], 0.0f);
         EXPECT_FLOAT_EQ(s.restPosition[1], 0.0f);
         EXPECT_FLOAT_EQ(s.restPosition[2], -5.0f);
         EXPECT_FLOAT_EQ(s.restRotation[1], 0.0f);
     },
     true, 0},
    {"PageOneResetRestoresTheText",
     [](TitleSettings& s, PanelHost& h) {
         // Values unlike the defaults, depth 0 included, so that the reset also has to enable the
         // side texture again.
         setTitle(s, u"X");
         s.textSize = 300;
         s.depthTenths = 0;
         h.hooks["look"] = [] {
             // Slider value 26 in steps of 5 is the default size of 130.
             EXPECT_EQ(gadget(115).value, 26);
             EXPECT_EQ(gadget(0x10070).disabled, 0);
             char shown[64];
             zeluiGadgetText(zeluiFindGadget(116), shown, sizeof shown);
             // The gadget gives its text as UTF-8, in which the line break character U+E00E is the
             // three bytes EE 80 8E.
             EXPECT_STREQ(shown, "Solvane\xEE\x80\x8EQuillon");
         };
     },
     "click 0x20030\nhook look\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(text(s.titleText, 1002), u"Solvane\xE00EQuillon");
         EXPECT_EQ(s.textSize, 130);
         EXPECT_EQ(s.depthTenths, 7u);
     },
     true, 0},
    {"PageThreeResetRestoresTheMotion",
     [](TitleSettings& s, PanelHost& h) {
         s.flyInDirection = 3;
         s.spinAxes = 2;
         s.fadeInFields = 10;
         s.spinReverse = 1;
         h.hooks["look"] = [] {
             EXPECT_EQ(gadget(51).value, 0);
             EXPECT_EQ(gadget(105).value, 0);
             EXPECT_EQ(gadget(116).value, 0);
         };
     },
     "click 0xE008\nclick 0xE008\nclick 0x20030\nhook look\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(s.flyInDirection, 0);
         EXPECT_EQ(s.spinAxes, 0);
         // Speed resets to 1 and not to 0 like the rest, because 0 is a speed of its own.
         EXPECT_EQ(s.spinSpeed, 1);
         EXPECT_EQ(s.fadeInFields, 0);
         EXPECT_EQ(s.spinReverse, 0);
     },
     true, 0},
    {"EdgeSlidersAndColour",
     [](TitleSettings&, PanelHost& h) {
         // While bevel and outline have no width, the bevel's segments and the outline's colour
         // have nothing to act on and are disabled; the script then gives both a width and looks
         // again.
         h.hooks["off"] = [] {
             EXPECT_EQ(gadget(131).disabled, 1);
             EXPECT_EQ(gadget(133).disabled, 1);
         };
         h.hooks["on"] = [] {
             EXPECT_EQ(gadget(131).disabled, 0);
             EXPECT_EQ(gadget(133).disabled, 0);
         };
     },
     "hook off\nset 130 6\nset 131 4\nset 132 3\nset 133 3\nhook on\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(QUILLON_BEVEL_WIDTH(s), 6.0f);
         EXPECT_EQ(QUILLON_BEVEL_SEGMENTS(s), 4.0f);
         EXPECT_EQ(QUILLON_OUTLINE_WIDTH(s), 3.0f);
         EXPECT_EQ(QUILLON_OUTLINE_COLOUR(s), 0x00E02020u);
     },
     true, 0},
    {"EdgeSlidersClampAndZeroIsNone", nullptr, "set 130 999\nset 131 12\nset 132 7\nset 132 -5\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(QUILLON_BEVEL_WIDTH(s), float(QUILLON_EDGE_WIDTH_MAX));
         EXPECT_EQ(QUILLON_BEVEL_SEGMENTS(s), float(QUILLON_BEVEL_SEGMENTS_MAX));
         // The last value set counts: -5 is held at 0, and a width of 0 is stored as -1, which
         // stands for no outline.
         EXPECT_EQ(QUILLON_OUTLINE_WIDTH(s), -1.0f);
     },
     true, 0},
    {"BevelTurnedOnStartsFlat", nullptr, "set 130 2\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(QUILLON_BEVEL_WIDTH(s), 2.0f);
         EXPECT_EQ(QUILLON_BEVEL_SEGMENTS(s), 1.0f);  // not the defaults' 0
     },
     true, 0},
    {"StoredEdgesShowWithinTheSliders",
     [](TitleSettings& s, PanelHost& h) {
         // Stored values may lie outside what the gadgets can show. The width is held at the
         // maximum, -3 segments show as 1, and 2.6 is rounded to 3. A colour that is no preset
         // gets an entry of its own behind the six presets, labelled with its hex value.
         QUILLON_BEVEL_WIDTH(s) = 1e9f;
         QUILLON_BEVEL_SEGMENTS(s) = -3;
         QUILLON_OUTLINE_WIDTH(s) = 2.6f;
         QUILLON_OUTLINE_COLOUR(s) = 0x00123456u;
         h.hooks["look"] = [] {
             EXPECT_EQ(gadget(130).value, QUILLON_EDGE_WIDTH_MAX);
             EXPECT_EQ(gadget(131).value, 1);
             EXPECT_EQ(gadget(132).value, 3);
             EXPECT_EQ(gadget(133).value, 6);  // after the presets
             char shown[16];
             zeluiGadgetText(zeluiFindGadget(133), shown, sizeof shown);
             EXPECT_STREQ(shown, "#123456");
         };
     },
     "hook look\nset 133 2\nset 133 6\nclose\n",
     [](const TitleSettings& s) {
         // The bevel slider was never touched: changing the colour was enough to store the width
         // as the slider shows it, not the 1e9 from before.
         EXPECT_EQ(QUILLON_BEVEL_WIDTH(s), float(QUILLON_EDGE_WIDTH_MAX));
         EXPECT_EQ(QUILLON_OUTLINE_COLOUR(s), 0x00123456u);  // the record's own colour again
     },
     true, 0},
    {"PageOneResetTakesTheEdgesOff",
     [](TitleSettings& s, PanelHost& h) {
         QUILLON_BEVEL_WIDTH(s) = 5;
         QUILLON_BEVEL_SEGMENTS(s) = 3;
         QUILLON_OUTLINE_WIDTH(s) = 2;
         QUILLON_OUTLINE_COLOUR(s) = 0x00FFFFFFu;
         h.hooks["look"] = [] {
             EXPECT_EQ(gadget(130).value, 0);
             EXPECT_EQ(gadget(131).disabled, 1);
             EXPECT_EQ(gadget(133).value, 0);
         };
     },
     "click 0x20030\nhook look\nclose\n",
     [](const TitleSettings& s) {
         // Reset stores both widths as -1, the mark for none, and the colour as 0x323232, which
         // the popup shows as entry 0.
         EXPECT_EQ(QUILLON_BEVEL_WIDTH(s), -1.0f);
         EXPECT_EQ(QUILLON_BEVEL_SEGMENTS(s), 0.0f);
         EXPECT_EQ(QUILLON_OUTLINE_WIDTH(s), -1.0f);
         EXPECT_EQ(QUILLON_OUTLINE_COLOUR(s), 0x00323232u);
     },
     true, 0},
    {"PageTwoSlidersAfterTheEdges", nullptr, "set 130 4\nclick 0xE008\nset 120 100\nset 97 30\nclose\n",
     [](const TitleSettings& s) {
         // The bevel set on page one must survive the change of page, and 97 must now act as the x
         // rotation and not as the alignment.
         EXPECT_EQ(QUILLON_BEVEL_WIDTH(s), 4.0f);
         EXPECT_FLOAT_EQ(s.restPosition[0], 1.0f);
         EXPECT_FLOAT_EQ(s.restRotation[0], 30.0f);
     },
     true, 0},
    {"RepeatedCloseKeyDoesNotClose", nullptr, "key 0xE004 0x800\nset 115 40\nkey 0xE004\nset 115 50\n",
     [](const TitleSettings& s) { EXPECT_EQ(s.textSize, 200); }, true, 0},
    {"WindowCloseCloses", nullptr, "close\n# only blank lines and comments may follow\n\n",
     [](const TitleSettings& s) { EXPECT_EQ(s.textSize, 130); }, false, 0},
    {"CancelledRequestersChangeNothing", nullptr,
     "click 116\ncancel\nclick 102\ncancel\nclick 112\ncancel\nclick 0x10070\ncancel\nclose\n", nullptr,
     false, 0},
    {"TitleRequesterTakesSeveralLines", nullptr, "click 116\nanswer \"One\\nTwo\"\nclose\n",
     [](const TitleSettings& s) { EXPECT_EQ(text(s.titleText, 1002), u"One\xE00ETwo"); }, true, 0},
    {"PlainTitleRequesterWithoutTheExtendedOne",
     [](TitleSettings& s, PanelHost&) {
         // With the extended requester hidden the panel has to ask through the plain one. TearDown
         // makes it visible again.
         zelsymSetHidden("askKeyRequestExt", 1);
         s.alignment = 2;
     },
     "click 116\nanswer Solo\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_EQ(text(s.titleText, 1002), u"Solo");
         EXPECT_EQ(s.alignment, 1);  // one line now
     },
     true, 0},
    {"FontRequesterSetsFontAndSize", nullptr, "click 102\nanswer \"DejaVu Serif\" 200\nclose\n",
     [](const TitleSettings& s) {
         // The requester answers with font and size together, and the size is taken as given,
         // without the slider's steps of 5.
         EXPECT_EQ(text(s.fontName, 82), u"DejaVu Serif");
         EXPECT_EQ(s.textSize, 200);
     },
     true, 0},
    {"FontWithoutAShapeFallsBackToStandard", nullptr,
     std::string("click 102\nanswer \"") + kBitmapFont + "\" 150\nok\nclose\n",
     [](const TitleSettings& s) {
         // A font without a shape is replaced by Standard and reported with message 43, but the
         // size chosen with it is kept.
         EXPECT_EQ(text(s.fontName, 82), u"Standard");
         EXPECT_EQ(s.textSize, 150);
     },
     true, 43},
    {"TextureRequesterChoosesAPoolPicture", nullptr,
     "click 112\nanswer /imagepool/grey/sys/gold_smooth.jpg\nclose\n",
     [](const TitleSettings& s) {
         EXPECT_STREQ(s.faceTexture.path, "/imagepool/grey/sys/gold_smooth.jpg");
         EXPECT_EQ(s.faceTexture.recordSize, 112u);
         EXPECT_EQ(s.faceTexture.serviceWord1, 0xDDFF00FFu);  // the rest is carried
     },
     true, 0},
};

// The test framework finds this function through the type's namespace and prints the case's name
// where it would otherwise dump the bytes of the struct.
void PrintTo(const PanelCase& c, std::ostream* o) {
    *o << c.name;
}

// Joins the fixture to the table, so each row runs with its own host and its own leak check.
class PanelCases : public PanelTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelCases, SettingsChangedFlagAndMessages) {
    const PanelCase& c = GetParam();
    if (c.setUp) c.setUp(host_.settings(), host_);
    // Copied after setUp, so that the case's own preparations do not count as changes made by the
    // panel.
    const TitleSettings start = host_.settings();
    EXPECT_EQ(openPanel(c.script), 0);
    // The panel reports a record that stayed valid, which is the opposite of changed.
    EXPECT_EQ(keptValid(), !c.changed);
    if (c.check) c.check(host_.settings());
    if (!c.changed) {
        // Whatever the panel showed, the record is as it was (a single-line
        // title may have had its alignment centred when the page was built).
        TitleSettings expected = start;
        expected.alignment = host_.settings().alignment;
        EXPECT_EQ(std::memcmp(&expected, &host_.settings(), sizeof expected), 0);
    }
    // Fatal on purpose: the lines below read message 0, which must exist.
    ASSERT_EQ(zelaskMessageCount(), c.messageText ? 1 : 0);
    if (c.messageText) {
        // The expected words come from the string table by number, so the test does not depend on
        // their wording. The table is freed at the end, before TearDown compares what is held.
        ZelStringTable* strings = resLoadStrings("op_quillon");
        EXPECT_EQ(std::u16string(zelaskMessageText(0)), std::u16string(resGetString(strings, c.messageText)));
        EXPECT_EQ(std::u16string(zelaskMessageTitle(0)), std::u16string(resGetString(strings, 10)));
        resFreeStrings(strings);
    }
}

INSTANTIATE_TEST_SUITE_P(Panel, PanelCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PanelCase>& i) {
                             // Names the tests by case, such as ZSliderAtZero, instead of by
                             // index, so adding a row does not rename the others.
                             return std::string(i.param.name);
                         });

// ---- the thumbnails are texture buttons too -------------------------------------------------------

TEST_F(PanelTest, ThumbnailClickOpensTheTextureRequester) {
    // The thumbnail's place is known only while the panel is open, so a first opening measures it
    // and a second one clicks there. This relies on the panel opening at the same place both
    // times.
    int32_t x = 0, y = 0;
    host_.hooks["where"] = [&] {
        UiRect16 r{};
        ASSERT_EQ(uiGetPanelRect(static_cast<UiPanel*>(host_.work()->panel.panel), &r), 0);
        // The thumbnail's offset is relative to the panel, while click-at takes screen
        // coordinates. The 4 added pixels move the point from the corner into the picture.
        x = r.x + host_.work()->panel.sideThumbnailX + 4;
        y = r.y + host_.work()->panel.sideThumbnailY + 4;
    };
    ASSERT_EQ(openPanel("hook where\nclose\n"), 0);
    // A failed assertion inside the hook leaves only the hook, so the test itself must make sure
    // that a position was found.
    ASSERT_GT(x, 0);
    const std::string script = "click-at " + std::to_string(x) + " " + std::to_string(y) +
                               "\nanswer /imagepool/color/sys/colorful_plasma_smooth_w.jpg\nclose\n";
    ASSERT_EQ(openPanel(script), 0);
    EXPECT_STREQ(host_.settings().sideTexture.path, "/imagepool/color/sys/colorful_plasma_smooth_w.jpg");
}

// ---- the preview ------------------------------------------------------------------------------------

// The screen word a flat grey still of luma y shows as.
uint32_t greyOnScreen(int y) {
    // Luma goes in the top byte, followed by two neutral chroma bytes of 0x80 and full alpha: a
    // luma of 31 becomes 0x1F8080FF. The toolkit's own conversion then gives the screen colour.
    return uiYUV2ARGBExt(uint32_t(y) << 24 | 0x008080FFu, 1);
}

// Compares the three low bytes one by one and leaves out the top byte, which holds the alpha.
bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
    return true;
}

TEST_F(PanelTest, StoryboardStillIsTheFrameOfTheField) {
    // Field 31 of an effect that starts at frame 0 of a scene showing clip
    // frame 0 onwards: frame 15.
    host_.hooks["look"] = [] { EXPECT_TRUE(near(screenPixel(200, 10), greyOnScreen(16 + 15), 3)); };
    ASSERT_EQ(openPanel("hook look\nclose\n", 31), 0);
    // Calling back() on an empty list would be undefined, so the test stops here if no frame was
    // fetched.
    ASSERT_FALSE(host_.framesFetched.empty());
    EXPECT_EQ(host_.framesFetched.back(), 15);
}

// Field 25 lies in frame 12, which is past the end of a ten-frame sample. The sample repeats, so
// frame 12 - 10 = 2 is shown, and as it starts at clip frame 100, frame 102 is fetched.
TEST_F(PanelTest, SampleOfTenFramesAtField25ShowsItsFrame2) {
    ZelSample* sample = zelboardMakeSample(100, 10);
    zelmainSetActiveSample(sample);
    host_.previewSource = 1;
    host_.hooks["look"] = [] { EXPECT_TRUE(near(screenPixel(200, 10), greyOnScreen(16 + 102), 3)); };
    EXPECT_EQ(openPanel("hook look\nclose\n", 25), 0);
    ASSERT_FALSE(host_.framesFetched.empty());
    EXPECT_EQ(host_.framesFetched.back(), 102);
    zelboardFreeSample(sample);
}

// The mean luma of a band of the preview above the title.
double stillLuma() {
    double sum = 0;
    int n = 0;
    // The band is 840 x 100 pixels; n is counted in the inner loop and gives the divisor.
    for (int y = 20; y < 120; ++y)
        for (int x = 220; x < 1060; ++x, ++n) sum += (screenPixel(x, y) >> 8) & 255;  // green follows luma
    return sum / n;
}

TEST_F(PanelTest, InterlacedStillsAreDeInterlacedProgressiveOnesNot) {
    // Rows of the frame in pairs of 50 and 150: a picture of half the height
    // combs, alternating 50 and 150 row by row, until it is de-interlaced.
    host_.paint = [](HostImage* frame, int32_t) {
        // Frame rows run 50, 50, 150, 150 and so on, so the even rows alone alternate between 50
        // and 150. Only the luma plane is painted, as the test measures brightness.
        for (int r = 0; r < 2 * kFieldH; ++r)
            std::memset(static_cast<uint8_t*>(frame->plane0) + size_t(r) * kFieldW, (r / 2) % 2 ? 150 : 50,
                        kFieldW);
    };
    double luma[2] = {0, 0};
    for (int progressive = 0; progressive < 2; ++progressive) {
        host_.flags = progressive ? OP_FLAG_PROGRESSIVE : OP_FLAG_FIELD_ASPECT;
        // The hook stores into the entry of the current round. It holds the loop variable by
        // reference, which is sound because openPanel runs it before the round ends.
        host_.hooks["look"] = [&] { luma[progressive] = stillLuma(); };
        ASSERT_EQ(openPanel("hook look\nclose\n"), 0);
    }
    // The levels go through the same conversion as the screen: 50 if one field's rows have
    // replaced the other's, and 100, the mean of 50 and 150, if both were kept.
    const double lo = (uiYUV2ARGBExt(50u << 24 | 0x8080FF, 1) >> 8) & 255;
    const double mid = (uiYUV2ARGBExt(100u << 24 | 0x8080FF, 1) >> 8) & 255;
    EXPECT_NEAR(luma[0], lo, 4.0);   // the second field's rows became the first's
    EXPECT_NEAR(luma[1], mid, 4.0);  // both kept
}

// One hook marks the screen around the panel and remembers the panel's own pixels; after the
// preview was torn down and drawn again, the other checks which pixels changed.
TEST_F(PanelTest, PreviewNeverDrawsOverThePanel) {
    std::vector<uint32_t> panelPixels;
    UiRect16 r{};
    const uint32_t marker = 0xFFFF00FF;
    host_.hooks["paint"] = [&] {
        ASSERT_EQ(uiGetPanelRect(static_cast<UiPanel*>(host_.work()->panel.panel), &r), 0);
        // Every pixel outside the panel is painted over; the panel's are kept.
        for (int y = 0; y < uiGetScreenHeight(); ++y)
            for (int x = 0; x < uiGetScreenWidth(); ++x) {
                // The right and bottom edges are exclusive. The second hook walks the same
                // rectangle row by row, so its running index meets the pixels in the order they
                // were stored here.
                const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                if (inside)
                    panelPixels.push_back(screenPixel(x, y));
                else
                    uiGetVGAScreenAddress()[size_t(y) * 1280 + size_t(x)] = marker;
            }
    };
    host_.hooks["look"] = [&] {
        size_t i = 0, differing = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) differing += screenPixel(x, y) != panelPixels[i++];
        EXPECT_EQ(differing, 0u);
        // The picture (900 x 720, centred) was drawn again around the panel;
        // the screen beside it was not touched.
        EXPECT_NE(screenPixel(640, 10), marker);
        // Just left of the panel the picture must reach right up to the panel's edge, without
        // leaving a gap.
        EXPECT_NE(screenPixel(r.x - 1, r.y + 5), marker);
        // The picture starts at (1280 - 900) / 2 = 190, so x 100 lies beside it and keeps the
        // marker.
        EXPECT_EQ(screenPixel(100, 10), marker);
    };
    // The preview button tears the preview down, lets the host play the
    // effect and draws the preview again.
    EXPECT_EQ(openPanel("hook paint\nclick 0xE01C\nhook look\nclose\n"), 0);
}

// The host renders four fields through the plug-in while its panel is open, so both must work side
// by side; the slider moved afterwards shows that the panel still responds.
TEST_F(PanelTest, HostPreviewRendersTheEffectInsideThePanel) {
    host_.previewFields = 4;
    EXPECT_EQ(openPanel("click 0xE01C\nset 115 40\nclose\n"), 0);
    EXPECT_EQ(host_.rendered.size(), 4u);
    for (HostImage* f : host_.rendered) EXPECT_EQ(f->width, kFieldW);
    // The panel went on working after the host's own rendering.
    EXPECT_EQ(host_.settings().textSize, 200);
}

TEST_F(PanelTest, ExternalMonitorShowsThePreviewAndIsClearedAtTheEnd) {
    // Twice the field height, as the monitor shows whole frames.
    ASSERT_EQ(zeluiSetExternalMonitor(kFieldW, 2 * kFieldH), 0);
    // Video black: luma 16, neutral chroma and full alpha.
    const uint32_t black = 0x108080FF;
    int32_t w = 0, h = 0;
    host_.hooks["look"] = [&] {
        const uint32_t* out = zeluiOutputPixels(&w, &h);
        ASSERT_NE(out, nullptr);
        // Counts pixels that are not black; more than one percent must differ, which a few stray
        // pixels would not reach.
        size_t titled = 0;
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) titled += out[i] != black;
        EXPECT_GT(titled, size_t(w) * size_t(h) / 100);  // the title stands on it
    };
    EXPECT_EQ(openPanel("hook look\nsnapshot-output " + snapshotDir() + "/monitor.png\nclose\n"), 0);
    // The pixels are asked for again after closing, as the earlier pointer belonged to the open
    // panel's hook.
    const uint32_t* out = zeluiOutputPixels(&w, &h);
    ASSERT_NE(out, nullptr);
    // Fatal, so that a monitor left uncleared reports its first wrong pixel and not hundreds of
    // thousands.
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) ASSERT_EQ(out[i], black) << i;
}

// ---- opening fails, and nothing stays held -----------------------------------------------------------

TEST_F(PanelTest, NoSceneWithThisEffectOpensNothing) {
    // A failed opening must return -1, report the settings as unchanged and leave a log record.
    // SetUp cleared the log, so any record found was written since then.
    host_.boardWithoutEffect();
    EXPECT_EQ(host_.panel("close\n"), -1);
    EXPECT_TRUE(keptValid());
    EXPECT_GE(loggerRecordCount(), 1);
}

TEST_F(PanelTest, MissingResourcesOpenNothing) {
    // The panel cannot be built without its resources; TearDown also checks that the attempt left
    // nothing held.
    zelassetsSetAvailable(0);
    EXPECT_EQ(host_.panel("close\n"), -1);
    EXPECT_TRUE(keptValid());
    EXPECT_GE(loggerRecordCount(), 1);
}

TEST_F(PanelTest, NoScreenOpensNothing) {
    // With the screen closed there is nothing to play a script on, so the action is run directly.
    zeluiClose();
    EXPECT_EQ(host_.run(OP_ACTION_PANEL), -1);
    EXPECT_TRUE(keptValid());
}

// ---- what it looks like -------------------------------------------------------------------------

TEST_F(PanelTest, SnapshotsOfEveryPageRequesterAndForm) {
    const std::string d = snapshotDir();
    ASSERT_EQ(zeluiSetExternalMonitor(kFieldW, 2 * kFieldH), 0);
    // A single line is needed for the message picture: setting the alignment to 2 is refused only
    // for such a title.
    setTitle(host_.settings(), u"Solo");
    // One pass through the whole panel. Each requester is cancelled and the message confirmed
    // before the script goes on, because they wait for an answer. The monitor is saved last but
    // before close, which would clear it.
    const std::string script =
        "snapshot " + d + "/page1.png\n" + "hover 0x20030\nsnapshot " + d + "/tooltip.png\n" +
        "click 116\nsnapshot " + d + "/text_requester.png\ncancel\n" + "click 102\nsnapshot " + d +
        "/font_requester.png\ncancel\n" + "click 112\nsnapshot " + d + "/texture_requester.png\ncancel\n" +
        "set 97 2\nsnapshot " + d + "/message.png\nok\n" + "click 0xE008\nsnapshot " + d + "/page2.png\n" +
        "click 0xE008\nclick 51\nsnapshot " + d + "/popup.png\nset 51 3\n" + "snapshot " + d +
        "/page3.png\n" + "click 50\nsnapshot " + d + "/top_edge.png\n" + "click 49\nsnapshot " + d +
        "/mini.png\n" + "snapshot-output " + d + "/monitor.png\n" + "close\n";
    ASSERT_EQ(openPanel(script), 0);
    // No file has size 0, so the first snapshot passes the comparison with its predecessor.
    uintmax_t previous = 0;
    // The names stand in the order in which the script saves them, since each file is compared
    // with the one before it. A step added to the script belongs at the same place here.
    for (const char* name : {"page1", "tooltip", "text_requester", "font_requester", "texture_requester",
                             "message", "page2", "popup", "page3", "top_edge", "mini", "monitor"}) {
        const std::string path = d + "/" + name + ".png";
        // Fatal, because file_size throws an exception for a file that does not exist.
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        const uintmax_t size = std::filesystem::file_size(path);
        EXPECT_GT(size, 2000u) << path;
        // The size stands in for the content: two equal sizes in a row suggest that the step
        // between them changed nothing on the screen.
        EXPECT_NE(size, previous) << path << " looks like the snapshot before it";
        previous = size;
    }
}

}  // namespace
