// toolkit_test.cpp: the host's GUI toolkit: gadgets worked by the pointer
// and by scripts, the messages they post, element attributes, refresh,
// requesters answered by scripts, script faults, colour and value displays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zel/zelask.h"
#include "zel/zelassets.h"
#include "zel/zelclip.h"
#include "zel/zelpanel.h"
#include "zel/zelproject.h"
#include "zel/zelqueue.h"
#include "zel/zeltex.h"
#include "zel/zelwide.h"

namespace {

// A screen with one requester and its queue; gadgets are added by the test.
class ToolkitTest : public ::testing::Test {
  protected:
    // The order matters: the screen has to be open before a requester or panel can be made, the
    // queue has to be in request_ before askCreateRequest takes it, and the panel is created on
    // the requester that call fills in. Messages are taken from the queue whole, so its element
    // size is that of UiMessage.
    void SetUp() override {
        ASSERT_EQ(zeluiOpen(640, 480), 0);
        queue_ = msgQCreate(100, int32_t(sizeof(UiMessage)), 0);
        ASSERT_NE(queue_, nullptr);
        request_.queue = queue_;
        ASSERT_EQ(askCreateRequest(&request_), 0);
        panel_ = uiCreatePanel(request_.requester, 20, 200, 600, 260, 256, 2048, 0);
        ASSERT_NE(panel_, nullptr);
        zeltexSetPoolRoot(nullptr);
        zelaskClearMessages();
    }
    // Takes things down in reverse: the requester goes before the queue it points to, and the
    // screen last. The counts then fail any test that leaves a queue or gadget extension behind.
    void TearDown() override {
        askDeleteRequest(&request_);
        msgQDelete(queue_);
        zeluiClose();
        EXPECT_EQ(zelqueueOpenCount(), 0);
        EXPECT_EQ(zeluiGadExtCount(), 0);
    }
    // Scripts name gadgets by number, so a gadget needs an ID before a line such as "set 1 99" can
    // reach it. Returns the same pointer, so that a creation call can be wrapped in place.
    UiGadget* withId(UiGadget* g, uint32_t id) {
        EXPECT_NE(g, nullptr);
        uiChangeElement(panel_, g, UI_ATTR_ID, id, 0);
        return g;
    }
    // Runs script and collects the messages until the first close.
    std::vector<UiMessage> messages(const std::string& script) {
        // The length is passed along with the text so that a NUL inside a script reaches the
        // parser. "t" is the script's name, which fault messages put before the line number.
        EXPECT_EQ(zeluiRunScriptText(script.data(), script.size(), "t"), 0);
        std::vector<UiMessage> out;
        UiMessage m{};
        // A script that has ended or failed still delivers a close message, so this loop finishes
        // even when the script has no close line.
        while (uiMsgQReceive(&m, -1) == int32_t(sizeof m)) {
            out.push_back(m);
            if (m.type == UI_MSG_CLOSE_WINDOW) break;
        }
        return out;
    }
    // The gadget-released messages of a list.
    static std::vector<UiMessage> released(const std::vector<UiMessage>& all) {
        std::vector<UiMessage> out;
        for (const UiMessage& m : all)
            if (m.type == UI_MSG_GADGET_UP) out.push_back(m);
        return out;
    }
    ZelUiGadgetInfo info(UiGadget* g) {
        ZelUiGadgetInfo i{};
        zeluiGadgetInfo(g, &i);
        return i;
    }

    ZelMsgQueue* queue_ = nullptr;
    // Holds a pointer to queue_, so it must be deleted first. Its requester member is the parent
    // of the panels the tests create.
    AskRequestRecord request_{};
    // A test that removes this panel puts a new one here before it ends.
    UiPanel* panel_ = nullptr;
};

TEST_F(ToolkitTest, PointerWorksSlidersButtonsCheckBoxesAndPopups) {
    UiGadget* slider =
        withId(uiAddSlider(panel_, 100, 10, 400, 24, 0, 100, 0, u"S", u"%ld", UI_SLIDER_PLAIN, nullptr), 1);
    UiGadget* button = withId(uiAddTextButton(panel_, 100, 50, 100, 24, u"Go", 0, 0), 2);
    UiGadget* off = withId(uiAddTextButton(panel_, 220, 50, 100, 24, u"Off", UI_STATE_DISABLED, 0), 3);
    // The extension is only needed while the check box is being made. It is freed straight after,
    // because TearDown expects none to be left.
    UiGadgetExt* ext = uiAllocGadExt();
    ext->text = u"Box";
    UiGadget* box = withId(uiAddCheckBox(panel_, 100, 90, 100, 24, 0, 0, ext), 4);
    uiFreeGadExt(ext);
    // The list links nodes that sit inside these local entries and allocates nothing, so the array
    // has to outlive the list's use.
    UiPopupEntry entries[3] = {};
    ZelList list;
    listInit(&list);
    const char16_t* names[3] = {u"a", u"b", u"c"};
    for (int i = 0; i < 3; ++i) {
        entries[i].type = UI_ENTRY_TEXT;
        entries[i].value = names[i];
        listAppend(&list, &entries[i].node);
    }
    // The list is emptied right after this call, before any click opens the menu, so the popup has
    // to offer its entries without the caller's list.
    UiGadget* popup = withId(uiAddPopup(panel_, 100, 130, 100, 24, &list, 0, u"P", 0, 0), 5);
    while (ZelNode* n = listFirst(&list)) listUnlink(&list, n);

    // Clicks are aimed at the rectangles the toolkit reports, not at the numbers passed when the
    // gadgets were made.
    const ZelUiGadgetInfo s = info(slider), b = info(button), o = info(off), c = info(box), p = info(popup);
    auto at = [](int x, int y) { return "click-at " + std::to_string(x) + " " + std::to_string(y) + "\n"; };
    // A click on the track moves the knob there; the menu of a popup opens
    // below it, one entry per row.
    const std::vector<UiMessage> all =
        messages(at(s.x + 3 * s.width / 4, s.y + 5) + at(b.x + 5, b.y + 5) + at(o.x + 5, o.y + 5) +
                 at(c.x + 5, c.y + 5) + at(p.x + 5, p.y + 5) +
                 at(p.x + 5, p.y + p.height + 2 + 2 * p.height + 5) + "close\n");
    const std::vector<UiMessage> up = released(all);
    // Six clicks give four releases: the disabled button posts none, and neither does the click
    // that merely opens the popup's menu. Only choosing an entry does.
    ASSERT_EQ(up.size(), 4u);
    EXPECT_EQ(up[0].u.gadget, slider);
    // The click is at three quarters of the gadget's width, about 75 on a range of 0 to 100. The
    // bounds are loose so that the exact layout of the track does not matter.
    EXPECT_GT(up[0].value, 50);
    EXPECT_LT(up[0].value, 90);
    EXPECT_EQ(up[1].u.gadget, button);  // the disabled button posted nothing
    EXPECT_EQ(up[2].u.gadget, box);
    EXPECT_EQ(up[2].value, 1);
    EXPECT_EQ(up[3].u.gadget, popup);
    // The last click passes the popup itself, a gap of 2 and two rows, then goes 5 into the third
    // row. With a height of 24 that is 24 + 2 + 48 + 5 = 79 below the popup's top, which is entry
    // "c", index 2.
    EXPECT_EQ(up[3].value, 2);
    EXPECT_EQ(all.back().type, UI_MSG_CLOSE_WINDOW);
}

TEST_F(ToolkitTest, ScriptValuesAreClampedOrRefused) {
    UiGadget* slider =
        withId(uiAddSlider(panel_, 100, 10, 400, 24, -10, 10, 0, u"S", u"%ld", UI_SLIDER_PLAIN, nullptr), 1);
    const std::vector<UiMessage> up = released(messages("set 1 99\nset 1 99\nset 1 -99\nclose\n"));
    // 99 becomes 10; the same value again posts nothing; then -10.
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].value, 10);
    EXPECT_EQ(up[1].value, -10);
    // The clamped value must be stored in the gadget, not just reported in the message.
    EXPECT_EQ(info(slider).value, -10);
}

TEST_F(ToolkitTest, KeysCarryCodeAndQualifier) {
    // Codes may be hexadecimal or decimal. The qualifier may be left out and then reads as 0.
    const std::vector<UiMessage> all = messages("key 0xE004 0x800\nkey 65\nclose\n");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].type, UI_MSG_KEY);
    EXPECT_EQ(uiMessageKeyCode(&all[0]), 0xE004);
    EXPECT_EQ(uiMessageQualifier(&all[0]), uint32_t(UI_QUALIFIER_REPEAT));
    EXPECT_EQ(uiMessageKeyCode(&all[1]), 65);
    EXPECT_EQ(uiMessageQualifier(&all[1]), 0u);
}

TEST_F(ToolkitTest, EndedScriptClosesOnEveryReceive) {
    ASSERT_EQ(zeluiRunScript("", "t"), 0);
    // Code that loops until a close arrives, as messages() does, relies on this: an empty script
    // is over at once, yet no receive is left without an answer.
    for (int i = 0; i < 3; ++i) {
        UiMessage m{};
        ASSERT_EQ(uiMsgQReceive(&m, -1), int32_t(sizeof m));
        EXPECT_EQ(m.type, UI_MSG_CLOSE_WINDOW);
    }
}

TEST_F(ToolkitTest, ScriptFaultsNameTheirLine) {
    // Gadget 1 exists so that the leading "set 1 3" lines succeed and the fault falls on a later
    // line.
    withId(uiAddSlider(panel_, 100, 10, 400, 24, 0, 10, 0, u"S", u"%ld", UI_SLIDER_PLAIN, nullptr), 1);
    using namespace std::string_literals;
    const struct {
        std::string script;
        const char* why;
    } cases[] = {
        {"set 1 3\nfrobnicate\n", "t:2: unknown command 'frobnicate'"},
        {"set 1 3\nset 1 2\0"
         "1\n"s,
         "t:2: the line holds a NUL byte"},
        {"set 1 3\nclose\n\n# done\nset 1 4\n", "t:5: a line after close (close ends the script)"},
        {"click 99\n", "t:1: no gadget 99 on the screen"},
        {"click 1\n", "t:1: a slider is moved with set, not clicked"},
        {"answer x\n", "t:1: answer: no requester is open"},
        {"# a comment\n\nset 1 \"3\n", "t:3: a quoted argument is not closed"},
        {"hook x\n", "t:1: the host has no hook"},
    };
    for (const auto& c : cases) {
        const std::vector<UiMessage> all = messages(c.script);
        // messages() stops at the first close, so a fault on a line after close must already be
        // known by then.
        ASSERT_NE(zeluiScriptError(), nullptr) << c.script;
        EXPECT_STREQ(zeluiScriptError(), c.why);
        EXPECT_EQ(all.back().type, UI_MSG_CLOSE_WINDOW);
    }
}

TEST_F(ToolkitTest, ChangeElementAttributes) {
    UiGadget* slider =
        uiAddSlider(panel_, 100, 10, 400, 24, 0, 10, 0, u"S", u"%ld", UI_SLIDER_PLAIN, nullptr);
    UiGadget* text = uiAddStringGadget(panel_, 100, 50, 400, 24, u"old", 1000, 0, 0);
    UiGadget* label = uiBoxText(panel_, u"L", 10, 50, 80, 24, UI_BOX_LABEL);
    EXPECT_EQ(uiChangeElement(panel_, slider, UI_ATTR_SLIDER_VALUE, 7, 1), 0);
    EXPECT_EQ(info(slider).value, 7);
    EXPECT_EQ(uiChangeElement(panel_, slider, UI_ATTR_SLIDER_STEP, 10, 0), 0);
    EXPECT_EQ(info(slider).step, 10);
    // Attribute values travel as intptr_t, so a text is handed over as its address.
    EXPECT_EQ(uiChangeElement(panel_, text, UI_ATTR_STRING_TEXT, reinterpret_cast<intptr_t>(u"new"), 1), 0);
    char shown[16];
    zeluiGadgetText(text, shown, sizeof shown);
    EXPECT_STREQ(shown, "new");
    EXPECT_EQ(uiChangeElement(panel_, text, UI_ATTR_STATE, UI_STATE_DISABLED, 1), 0);
    EXPECT_EQ(info(text).disabled, 1);
    // Attributes a gadget does not have, an unknown gadget, another panel.
    EXPECT_EQ(uiChangeElement(panel_, text, UI_ATTR_SLIDER_VALUE, 1, 0), -1);
    EXPECT_EQ(uiChangeElement(panel_, label, UI_ATTR_STATE, 0, 0), -1);
    EXPECT_EQ(uiChangeElement(panel_, slider, 12345, 0, 0), -1);
    // The address of a local buffer stands for a gadget that was never created; the call has to
    // refuse it.
    EXPECT_EQ(uiChangeElement(panel_, reinterpret_cast<UiGadget*>(&shown), UI_ATTR_ID, 1, 0), -1);
    // The second panel has the same requester, so the refusal can only come from the slider not
    // belonging to it.
    UiPanel* other = uiCreatePanel(request_.requester, 0, 0, 50, 50, 0, 0, 0);
    EXPECT_EQ(uiChangeElement(other, slider, UI_ATTR_ID, 1, 0), -1);
    uiRemovePanel(other);
}

TEST_F(ToolkitTest, RefreshWaitsForTheLastEnable) {
    uint32_t* screen = uiGetVGAScreenAddress();
    UiMonitor* monitor = uiGetDefaultMonitor();
    // The fixture's panel is removed first, so that the pixel read next is bare desktop.
    uiRemovePanel(panel_);
    const uint32_t desktop = screen[0];
    // Disables nest: two of them need two enables before anything is drawn.
    uiDisableRefresh(monitor);
    uiDisableRefresh(monitor);
    panel_ = uiCreatePanel(request_.requester, 0, 0, 100, 100, 0, 0, 0);
    uiAddTextButton(panel_, 10, 10, 80, 24, u"B", 0, 0);
    uiEnableRefresh(monitor);
    // Pixel (50, 50) on a screen 640 wide. It lies inside the new 100 x 100 panel but below the
    // button, which ends at y = 34, so it shows the panel's own background.
    EXPECT_EQ(screen[50 * 640 + 50], desktop);  // still one disable in force
    uiEnableRefresh(monitor);
    EXPECT_NE(screen[50 * 640 + 50], desktop);
    UiRect16 r{};
    ASSERT_EQ(uiGetPanelRect(panel_, &r), 0);
    EXPECT_EQ(r.width, 100);
    // A removed panel leaves the desktop behind.
    uiRemovePanel(panel_);
    EXPECT_EQ(screen[50 * 640 + 50], desktop);
    // The pointer is stale here: asking about a removed panel must report failure.
    EXPECT_EQ(uiGetPanelRect(panel_, &r), -1);
    // Gives the fixture a live panel again for TearDown.
    panel_ = uiCreatePanel(request_.requester, 0, 0, 10, 10, 0, 0, 0);
}

TEST_F(ToolkitTest, PanelPicturesReplaceTheOneAtTheirPlace) {
    HostImage* host = opAllocImage(8, 8, ZEL_FORMAT_YUVA, 0);
    UiImage* img = uiAllocImage(UI_IMAGE_PANEL, 8, 8);
    ASSERT_EQ(uiCopyImage(host, img), 0);
    // Luma is in the top byte and alpha in the lowest, so this colour is opaque.
    const uint32_t yellow = 0xD2109CFF;  // a YuvaColor
    for (int i = 0; i < 64; ++i) img->pixels[i] = yellow;
    ASSERT_EQ(uiWriteImage(panel_, img, 10, 10), 0);
    uint32_t* screen = uiGetVGAScreenAddress();
    // The panel is at (20, 200) and the picture at (10, 10) within it, so the picture covers the
    // screen from (30, 210) to (37, 217). The pixel read, (32, 212), is two in from its corner.
    const uint32_t shown = screen[(200 + 12) * 640 + 20 + 12];
    EXPECT_EQ(shown, uiYUV2ARGBExt(yellow, 1));
    for (int i = 0; i < 64; ++i) img->pixels[i] = 0x108080FF;
    ASSERT_EQ(uiWriteImage(panel_, img, 10, 10), 0);
    EXPECT_EQ(screen[(200 + 12) * 640 + 20 + 12], uiYUV2ARGBExt(0x108080FF, 1));
    // Sizes must agree for a copy; the monitor needs to be there.
    HostImage* other = opAllocImage(4, 8, ZEL_FORMAT_YUVA, 0);
    EXPECT_EQ(uiCopyImage(other, img), -1);
    EXPECT_EQ(uiWriteImage(UI_OUTPUT_MONITOR, img, 0, 0), -1);
    ASSERT_EQ(zeluiSetExternalMonitor(16, 16), 0);
    EXPECT_EQ(uiGetConnectedMonitors(), 3);
    // An 8 x 8 picture at (12, -4) on a 16 x 16 output leaves only columns 12 to 15 and rows 0 to
    // 3 visible; the picture's row 4 lands on output row 0.
    EXPECT_EQ(uiWriteImage(UI_OUTPUT_MONITOR, img, 12, -4), 0);  // clipped
    int32_t w = 0, h = 0;
    const uint32_t* out = zeluiOutputPixels(&w, &h);
    // The output keeps the YuvaColor word as it is, whereas the screen gets it converted to ARGB.
    EXPECT_EQ(out[0 * 16 + 12], 0x108080FFu);
    uiFreeImage(img);
    opFreeImage(host);
    opFreeImage(other);
}

TEST_F(ToolkitTest, TextRequesterEditsInPlace) {
    char16_t buffer[16] = u"old";
    AskKeyRecordExt r{0, 8, buffer, 8, 0, u"Standard", 0};
    // The script's \n escape arrives in the text as the character 0xE00E, not as a newline.
    ASSERT_EQ(zeluiRunScript("answer \"ab\\ncd\"\n", "t"), 0);
    ASSERT_EQ(askKeyRequestExt(&r), 0);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(std::u16string(buffer),
              u"ab\xE00E"
              u"cd");
    // Cancelled, or too long: the buffer stays.
    ASSERT_EQ(zeluiRunScript("type xyz\ncancel\n", "t"), 0);
    AskKeyRecord plain{0, 8, buffer, 8, 0, 0};
    ASSERT_EQ(askKeyRequest(&plain), 0);
    EXPECT_EQ(plain.result, 0u);
    EXPECT_EQ(std::u16string(buffer),
              u"ab\xE00E"
              u"cd");
    // Nine characters against a limit of eight. The call still returns 0 with result 0, just like
    // a cancel; only the script error tells the two apart.
    ASSERT_EQ(zeluiRunScript("answer 123456789\n", "t"), 0);
    ASSERT_EQ(askKeyRequest(&plain), 0);
    EXPECT_EQ(plain.result, 0u);
    EXPECT_STREQ(zeluiScriptError(), "t:1: the text has more than 8 characters");
    EXPECT_EQ(askKeyRequest(nullptr), -1);
}

// A requester left open when the script closes or ends is a fault of the
// script's line, not a silent cancel; blank lines and comments may follow close.
TEST_F(ToolkitTest, RequesterOpenAtCloseOrEndIsAFault) {
    const struct {
        const char* script;
        const char* why;  // null: no fault
    } cases[] = {
        {"type xyz\nclose\n", "t:2: close: a requester is open (answer, ok or cancel it)"},
        {"type xyz\n", "t:1: the script ends with a requester open (answer, ok or cancel it)"},
        {"type xyz\nok\nclose\n\n# done\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        char16_t buffer[16] = u"old";
        AskKeyRecord r{0, 8, buffer, 8, 0, 0};
        ASSERT_EQ(zeluiRunScript(c.script, "t"), 0);
        ASSERT_EQ(askKeyRequest(&r), 0);
        EXPECT_EQ(r.result, c.why ? 0u : 1u);
        if (c.why) {
            EXPECT_STREQ(zeluiScriptError(), c.why);
        } else {
            EXPECT_EQ(zeluiScriptError(), nullptr);
        }
        UiMessage m{};
        // The fault does not stop the message stream: a close still arrives, and receiving it
        // neither clears the error nor adds one to a good script.
        ASSERT_EQ(uiMsgQReceive(&m, -1), int32_t(sizeof m));
        EXPECT_EQ(m.type, UI_MSG_CLOSE_WINDOW);
        EXPECT_EQ(zeluiScriptError() == nullptr, c.why == nullptr);
    }
}

TEST_F(ToolkitTest, FontRequesterOffersInstalledFamilies) {
    char16_t out[8] = {};
    AskFontRecord r{};
    r.size = 130;
    r.current = u"Standard";
    r.output = out;
    r.capacity = 8;
    // The family is matched without regard to case, and the output takes the installed spelling.
    // Capacity 8 counts the terminator, so 7 characters of "DejaVu Serif" fit.
    ASSERT_EQ(zeluiRunScript("answer \"dejavu serif\" 45\n", "t"), 0);
    ASSERT_EQ(askFontRequestExt(&r, 0), 0);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(r.size, 45);
    EXPECT_EQ(std::u16string(out), u"DejaVu ");  // cut to the capacity, terminated
    ASSERT_EQ(zeluiRunScript("answer \"No Such Family\"\n", "t"), 0);
    ASSERT_EQ(askFontRequestExt(&r, 0), 0);
    EXPECT_EQ(r.result, 0u);
    ASSERT_EQ(zeluiRunScript("answer Standard 600\n", "t"), 0);
    ASSERT_EQ(askFontRequestExt(&r, 0), 0);
    EXPECT_EQ(r.result, 0u);
    // The result was already 0 from the request before, so the error text is what shows that 600
    // was refused.
    EXPECT_STREQ(zeluiScriptError(), "t:1: a font size lies in 10 to 500");
}

TEST_F(ToolkitTest, MessagesWaitForOk) {
    AskTextRecord m{u"Title", u"Text", 0, 0, 0, 1, 0};
    ASSERT_EQ(zeluiRunScript("cancel\n", "t"), 0);
    ASSERT_EQ(askTextRequest(&m), 0);
    EXPECT_STREQ(zeluiScriptError(), "t:1: a message has no cancel: use ok");
    ASSERT_EQ(zeluiRunScript("ok\n", "t"), 0);
    ASSERT_EQ(askTextRequest(&m), 0);
    EXPECT_EQ(zeluiScriptError(), nullptr);
    // Both messages are recorded, including the one whose script line was at fault.
    ASSERT_EQ(zelaskMessageCount(), 2);
    EXPECT_EQ(std::u16string(zelaskMessageText(1)), u"Text");
}

TEST_F(ToolkitTest, TextureRequesterChoosesPoolPictures) {
    ZelTextureReference ref{};
    ref.kind[0] = 'X';
    ref.kind[1] = 'T';
    ref.serial = 77;
    std::strcpy(ref.path, "/imagepool/color/sys/colorful_plasma_smooth_w.jpg");
    ZelTexRequest* request = txAllocRequest(0);
    txSetPrefs(request, &ref);
    txSetTypes(request, 15);
    ASSERT_EQ(zeluiRunScript("answer /imagepool/grey/sys/gold_smooth.jpg\n", "t"), 0);
    ASSERT_EQ(txRequest(request, 0), 0);
    EXPECT_EQ(txGetStatus(request), 1);
    ZelTextureReference out{};
    txGetPrefs(request, &out, sizeof out);
    EXPECT_STREQ(out.path, "/imagepool/grey/sys/gold_smooth.jpg");
    // EXPECT_EQ takes its arguments by reference, which a packed field does not allow. The serial
    // is still 77: choosing another picture changes the path and keeps the rest of what txSetPrefs
    // gave.
    const uint32_t serial = out.serial;  // a packed field: read by value
    EXPECT_EQ(serial, 77u);
    // This path starts in the pool but leads out of it, so the request ends without a choice and
    // with a script error.
    ASSERT_EQ(zeluiRunScript("answer /imagepool/../etc/passwd\n", "t"), 0);
    ASSERT_EQ(txRequest(request, 0), 0);
    EXPECT_EQ(txGetStatus(request), 0);
    EXPECT_NE(zeluiScriptError(), nullptr);
    txFreeRequest(request);
    EXPECT_EQ(zeltexOpenRequests(), 0);
}

// Uses no fixture, so no screen is open. The calls fail in different ways: the text requester
// returns 0 with result 0, like a cancel, while the texture requester returns -1.
TEST(ToolkitWithoutScreen, RequestersAndPanelsNeedOne) {
    ZelMsgQueue* q = msgQCreate(4, int32_t(sizeof(UiMessage)), 0);
    AskRequestRecord r{};
    r.queue = q;
    EXPECT_EQ(askCreateRequest(&r), -1);
    EXPECT_EQ(uiCreatePanel(nullptr, 0, 0, 10, 10, 0, 0, 0), nullptr);
    char16_t buffer[4] = u"a";
    AskKeyRecord k{0, 8, buffer, 3, 0, 0};
    EXPECT_EQ(askKeyRequest(&k), 0);
    EXPECT_EQ(k.result, 0u);
    ZelTexRequest* t = txAllocRequest(0);
    EXPECT_EQ(txRequest(t, 0), -1);
    txFreeRequest(t);
    UiMessage m{};
    // Returns 0 instead of a message, which also ends a loop like the one in messages().
    EXPECT_EQ(uiMsgQReceive(&m, -1), 0);
    msgQDelete(q);
}

TEST(ToolkitColour, WordsAndRowsConvertAlike) {
    const uint32_t colours[] = {0x108080FF, 0xEB8080FF, 0x51F05A80, 0x29F06E00, 0xD2109C7F};
    for (uint32_t c : colours) {
        uint32_t row = 0;
        uiYUV2ARGBRowExt(&c, &row, 1, 0);
        EXPECT_EQ(row, uiYUV2ARGBExt(c, 0));
        EXPECT_EQ(row >> 24, c & 0xFF);  // mode 0 keeps alpha
        EXPECT_EQ(uiYUV2ARGBExt(c, 1) >> 24, 0xFFu);
        // Mode 1 forces full alpha but must give the same colour as mode 0.
        EXPECT_EQ(uiYUV2ARGBExt(c, 1) & 0xFFFFFF, row & 0xFFFFFF);
    }
    // Luma 16 and 235 with neutral chroma are the ends of the limited range, so they must give
    // exact black and white.
    EXPECT_EQ(uiYUV2ARGBExt(0x108080FF, 1), 0xFF000000u);
    EXPECT_EQ(uiYUV2ARGBExt(0xEB8080FF, 1), 0xFFFFFFFFu);
}

TEST(ToolkitValues, FormatsAndFrameTimes) {
    const struct {
        const char16_t* format;
        int32_t value;
        const char16_t* shown;
    } formats[] = {
        {u"%ld", 130, u"130"}, {u"%ld%%", 80, u"80%"}, {u"%ld\u00B0", -90, u"-90\u00B0"}, {nullptr, 5, u"5"}};
    for (const auto& f : formats) {
        char16_t out[16];
        uiFormatValue(f.format, f.value, out, 16);
        EXPECT_EQ(std::u16string(out), f.shown);
    }
    char16_t tiny[3];
    // Room for three includes the terminator, so only two digits are kept.
    uiFormatValue(u"%ld", 12345, tiny, 3);
    EXPECT_EQ(std::u16string(tiny), u"12");
    ZelProject p;
    zelProjectGet(&p);
    // The project is shared by the whole process, so it is saved here and put back at the end for
    // later tests.
    const ZelProject saved = p;
    p.framesPerSecond = 25;
    zelProjectSet(&p);
    const struct {
        int32_t frames;
        const char16_t* shown;
    } times[] = {{0, u"0:00"}, {55, u"2:05"}, {1525, u"1:01:00"}};
    for (const auto& t : times) {
        char16_t out[16];
        // At 25 frames per second, 55 frames are 2 seconds and 5 frames, shown as 2:05. 1525
        // frames are 61 seconds exactly, shown as 1:01:00. The format passed in has no effect on
        // these results.
        uiSliderCallbackFramesTime(t.frames, u"%ld", out, 16);
        EXPECT_EQ(std::u16string(out), t.shown);
    }
    zelProjectSet(&saved);
}

}  // namespace
