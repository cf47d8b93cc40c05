// panel_services_test.cpp: the host services a control panel stands on:
// picture sizes and de-interlacing, clip pictures in both fetch modes, the
// storyboard and samples, queues, symbol lookup, hardware status, the
// preview handler and the resource pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zel/zelask.h"
#include "zel/zelassets.h"
#include "zel/zelboard.h"
#include "zel/zelclip.h"
#include "zel/zelfx.h"
#include "zel/zelhw.h"
#include "zel/zelimg.h"
#include "zel/zelmain.h"
#include "zel/zelpanel.h"
#include "zel/zelqueue.h"
#include "zel/zelsym.h"

namespace {

// Aspects are in thousandths and scale the height: 288 rows at 2000 count as 576, and 1440 at 500
// as 720. Fitting then uses the smaller of the two ratios, so 720x576 in 1280x720 grows by 720/576
// = 1.25 to 900x720.
TEST(PictureGeometry, CalcDimsFitsAndConverts) {
    const struct {
        int32_t w, h, aspect, availW, availH, areaAspect, mode;
        int32_t result, outW, outH;
    } cases[] = {
        {720, 576, 1000, 1280, 720, 1000, ZEL_DIMS_FIT, 0, 900, 720},     // PAL frame on an HD screen
        {1920, 1080, 1000, 1280, 720, 1000, ZEL_DIMS_FIT, 0, 1280, 720},  // shrinks
        {1280, 1440, 500, 1280, 720, 1000, ZEL_DIMS_FIT, 0, 1280, 720},   // half-height pixels
        {720, 288, 2000, 0, 0, 1000, ZEL_DIMS_NATURAL, 0, 720, 576},      // a field's tall pixels
        {100, 100, 1000, 50, 400, 1000, ZEL_DIMS_FIT, 0, 50, 50},
        {720, 576, 1000, 1280, 720, 1000, 3, -1, 720, 576},  // unknown mode
        {720, 576, 0, 1280, 720, 1000, ZEL_DIMS_FIT, -1, 720, 576},
        {720, 576, 1000, 0, 720, 1000, ZEL_DIMS_FIT, -1, 720, 576},  // no area
    };
    for (const auto& c : cases) {
        // opCalcDims writes its result through the pointers, so each case works on fresh copies.
        // The rows that expect -1 also expect the input size back, meaning a refused call leaves
        // both values alone.
        int32_t w = c.w, h = c.h;
        EXPECT_EQ(opCalcDims(&w, &h, c.aspect, c.availW, c.availH, c.areaAspect, c.mode), c.result) << c.w;
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
    int32_t w = 1;
    EXPECT_EQ(opCalcDims(&w, nullptr, 1000, 10, 10, 1000, ZEL_DIMS_FIT), -1);
}

// Even rows hold 10, 30 and 50, and odd rows hold 200. De-interlacing keeps the even rows and
// replaces each odd one by the rounded mean of its neighbours, so row 1 becomes 20 and row 3
// becomes 40, with no trace of the 200.
TEST(PictureGeometry, DeInterlaceBlendsTheSecondField) {
    for (int32_t format : {ZEL_FORMAT_YUVA, ZEL_FORMAT_YUV420}) {
        HostImage* img = opAllocImage(4, 5, format, 0);
        auto* y = static_cast<uint8_t*>(img->plane0);
        // Bytes per row of plane 0: the packed format stores four bytes for each of the 4 pixels,
        // the planar one a single luma byte.
        const size_t row = format == ZEL_FORMAT_YUVA ? 16 : 4;
        for (int r = 0; r < 5; ++r) std::memset(y + size_t(r) * row, r % 2 ? 200 : 10 * (r + 1), row);
        ASSERT_EQ(opDeInterlace(img, 0, 0), 0);
        EXPECT_EQ(y[0], 10);                       // first field kept
        EXPECT_EQ(y[1 * row], (10 + 30 + 1) / 2);  // between rows 0 and 2
        EXPECT_EQ(y[3 * row], (30 + 50 + 1) / 2);
        EXPECT_EQ(y[4 * row], 50);
        opFreeImage(img);
    }
    // With four rows the last odd row has no row below it to average with. Rows here are 2 pixels
    // of 4 bytes, hence the factor 8.
    HostImage* odd = opAllocImage(2, 4, ZEL_FORMAT_YUVA, 0);
    static_cast<uint8_t*>(odd->plane0)[2 * 8] = 77;
    ASSERT_EQ(opDeInterlace(odd, 0, 0), 0);
    EXPECT_EQ(static_cast<uint8_t*>(odd->plane0)[3 * 8], 77);  // the last odd row copies the one above
    opFreeImage(odd);
    EXPECT_EQ(opDeInterlace(nullptr, 0, 0), -1);
}

// A clip of frames whose top field is luma 50 and bottom field 150, and
// frame k's chroma k.
const HostImage* combedFrame(void*, int32_t k) {
    // Frames are built on first request and kept for the life of the process, so the returned
    // pointers stay valid after the call and callers must not free them.
    static HostImage* frames[4] = {};
    // A null frame is how the source says that the clip has no such picture; the fetch then fails
    // with -1.
    if (k < 0 || k >= 4) return nullptr;
    if (!frames[k]) {
        HostImage* f = opAllocImage(8, 8, ZEL_FORMAT_YUV420, 0);
        for (int r = 0; r < 8; ++r)
            std::memset(static_cast<uint8_t*>(f->plane0) + r * 8, r % 2 ? 150 : 50, 8);
        // Chroma is subsampled by two in both directions, so an 8x8 picture has 4x4 = 16 bytes in
        // each chroma plane.
        std::memset(f->plane1, 128 + k, 16);
        std::memset(f->plane2, 128, 16);
        frames[k] = f;
    }
    return frames[k];
}

TEST(ClipPictures, FetchModesGiveFrameOrField) {
    zelclipSetFrameSource(&combedFrame, nullptr);
    ZelClipService* clip = cmOpen(0, 0);
    HostImage* img = opAllocImage(8, 8, ZEL_FORMAT_YUVA, 0);
    // Luma is the top byte of a packed pixel and the first chroma value is the byte below it. Rows
    // are 8 pixels long.
    const auto lumaAt = [&](int row) { return static_cast<const uint32_t*>(img->plane0)[row * 8] >> 24; };
    // Positions count fields, two to a frame: 2 * 3 + 1 = 7 is the second field of frame 3. A
    // single field fills all the rows, so rows 0 and 7 both show 150, and the chroma 128 + 3
    // confirms the frame.
    ASSERT_EQ(cmGetField(clip, img, ZEL_FETCH_FIELD, 2 * 3 + 1), 0);
    EXPECT_EQ(lumaAt(0), 150u);
    EXPECT_EQ(lumaAt(7), 150u);
    EXPECT_EQ((static_cast<const uint32_t*>(img->plane0)[0] >> 16) & 255, 128u + 3);
    ASSERT_EQ(cmGetField(clip, img, ZEL_FETCH_FIELD, 2 * 3), 0);
    EXPECT_EQ(lumaAt(4), 50u);
    ASSERT_EQ(cmGetField(clip, img, ZEL_FETCH_FRAME, 2), 0);  // both fields, woven
    EXPECT_EQ(lumaAt(0), 50u);
    EXPECT_EQ(lumaAt(1), 150u);
    // Refused are a mode that is neither of the two fetch modes, positions before the start and
    // past the four frames, and a null image or clip.
    const struct {
        ZelClipService* clip;
        HostImage* image;
        int32_t mode, position;
    } refused[] = {{clip, img, 1, 0},
                   {clip, img, ZEL_FETCH_FRAME, 8},
                   {clip, img, ZEL_FETCH_FRAME, -1},
                   {clip, nullptr, ZEL_FETCH_FRAME, 0},
                   {nullptr, img, ZEL_FETCH_FRAME, 0}};
    for (const auto& r : refused) EXPECT_EQ(cmGetField(r.clip, r.image, r.mode, r.position), -1);
    // The source is global, so it is taken out again here; without one even position 0 cannot be
    // fetched.
    zelclipSetFrameSource(nullptr, nullptr);
    EXPECT_EQ(cmGetField(clip, img, ZEL_FETCH_FRAME, 0), -1);
    opFreeImage(img);
}

TEST(Storyboard, WalkFindsTheLongEffectsAndPositions) {
    // Only the address of op matters: it stands for an operator that the walk must hand back
    // unchanged.
    int op = 0;
    zelboardClear();
    // The first scene covers board frames 0 to 49 and starts at clip frame 100; the second covers
    // 50 to 74, starts at clip frame 0 and carries a long effect. The effect's position 60 is
    // counted from the start of the board, not from its scene.
    const ZelBoardScene scenes[] = {{0, 50, 100, nullptr, 0, 0}, {50, 25, 0, &op, 60, 10}};
    for (const ZelBoardScene& s : scenes) ASSERT_EQ(zelboardAddScene(&s), 0);
    ZelSceneCursor* c = nslSBAllocScene();
    std::vector<void*> effects;
    // The same cursor is passed as source and destination, so it advances in place. When the walk
    // fails at the end, the cursor no longer stands on a scene, which the -1 after the loop
    // checks.
    for (int32_t ok = nslSBGetFirstScene(c); ok == 0; ok = nslSBGetNextScene(c, c)) {
        ZelSceneInfo info{};
        ASSERT_EQ(nslSBGetSceneInfo(c, &info), 0);
        effects.push_back(info.longEffect ? nslSBLongFXGetOperator(info.longEffect) : nullptr);
        if (info.longEffect) {
            EXPECT_EQ(nslSBLongFXGetAbsolutePos(info.longEffect), 60);
            EXPECT_EQ(nslSBLongFXGetLength(info.longEffect), 10);
        }
    }
    EXPECT_EQ(effects, (std::vector<void*>{nullptr, &op}));
    ZelSceneInfo info{};
    EXPECT_EQ(nslSBGetSceneInfo(c, &info), -1);  // walked past the end
    nslSBFreeScene(c);
    EXPECT_EQ(zelboardOpenCursors(), 0);
    // Frame 10 of the board is frame 110 of the clip (field position 220).
    EXPECT_EQ(nslSBGetFinalFrame(10, 0), 220);
    // Frame 60 lies 10 frames into the second scene, whose clip start is 0, so the field position
    // is 2 * 10 = 20. Frame 75 is the first one past that scene's end (50 + 25) and has no
    // picture.
    EXPECT_EQ(nslSBGetFinalFrame(60, 0), 20);
    EXPECT_EQ(nslSBGetFinalFrame(75, 0), -1);
    zelboardClear();
    ZelSceneCursor* empty = nslSBAllocScene();
    EXPECT_EQ(nslSBGetFirstScene(empty), -1);
    nslSBFreeScene(empty);

    ZelSample* sample = zelboardMakeSample(100, 10);
    EXPECT_EQ(nslGetTrimmedAVRecordLength(sample), 10);
    // Offsets count from the sample's first frame: 100 + 2 = 102.
    EXPECT_EQ(nslGetVideoFrameOffset(sample, 2), 102);
    zelmainSetActiveSample(sample);
    EXPECT_EQ(mainGetActSceneSample(1), sample);
    // Freeing the sample that is set as active must also clear that setting, or
    // mainGetActSceneSample would hand out a dangling pointer.
    zelboardFreeSample(sample);
    EXPECT_EQ(mainGetActSceneSample(1), nullptr);
}

TEST(MessageQueues, FirstInFirstOutAndBounded) {
    // Room for two messages of 8 bytes. Both sends below fit, the second one with just 4 bytes.
    ZelMsgQueue* q = msgQCreate(2, 8, 0);
    ASSERT_NE(q, nullptr);
    const char a[] = "aaaaaaa", b[] = "bbb";
    EXPECT_EQ(msgQSend(q, a, 8), 0);
    EXPECT_EQ(msgQSend(q, b, 4), 0);
    EXPECT_EQ(msgQSend(q, a, 8), -1);  // full
    EXPECT_EQ(msgQSend(q, a, 9), -1);  // larger than a message
    char out[8];
    EXPECT_EQ(msgQReceive(q, out, 0), 8);
    EXPECT_STREQ(out, a);
    // Receiving returns the full message size of 8 even though only 4 bytes were sent. The
    // receiving buffer therefore has to hold a whole message, whatever length the sender used.
    EXPECT_EQ(msgQReceive(q, out, 0), 8);
    EXPECT_STREQ(out, b);  // the rest of its slot is zero
    // With nothing queued the call returns 0 instead of waiting.
    EXPECT_EQ(msgQReceive(q, out, 0), 0);
    EXPECT_EQ(zelqueueOpenCount(), 1);
    msgQDelete(q);
    EXPECT_EQ(zelqueueOpenCount(), 0);
    // A deleted queue's handle is refused with -1, as are a queue with no room for messages and
    // one with messages of no size below.
    EXPECT_EQ(msgQSend(q, a, 8), -1);
    EXPECT_EQ(msgQCreate(0, 8, 0), nullptr);
    EXPECT_EQ(msgQCreate(4, 0, 0), nullptr);
}

TEST(HostSymbols, FindsTheExtendedTextRequesterUnlessHidden) {
    // The lookup must give the real function's address, since a caller will cast it back and call
    // it. A first argument of 1 finds nothing for the same name.
    EXPECT_EQ(ldrSymFind(0, "askKeyRequestExt"), reinterpret_cast<void*>(&askKeyRequestExt));
    EXPECT_EQ(ldrSymFind(1, "askKeyRequestExt"), nullptr);
    EXPECT_EQ(ldrSymFind(0, "noSuchFunction"), nullptr);
    EXPECT_EQ(ldrSymFind(0, nullptr), nullptr);
    // Hiding makes a function that exists look absent, so a caller's fallback can be exercised.
    // The flag is global and is cleared again below; hiding an unknown name fails.
    ASSERT_EQ(zelsymSetHidden("askKeyRequestExt", 1), 0);
    EXPECT_EQ(ldrSymFind(0, "askKeyRequestExt"), nullptr);
    ASSERT_EQ(zelsymSetHidden("askKeyRequestExt", 0), 0);
    EXPECT_EQ(zelsymSetHidden("noSuchFunction", 1), -1);
}

TEST(HostServices, HardwareStatusAndPreviewHandler) {
    EXPECT_EQ(hwtlGetHardwareStatus(), 0u);
    zelhwSetStatus(ZEL_HW_FIELD_FETCH);
    EXPECT_EQ(hwtlGetHardwareStatus(), uint32_t(ZEL_HW_FIELD_FETCH));
    zelhwSetStatus(0);
    // Without a handler a preview reports -1; with one, opPreview passes the handler's own return
    // value through.
    EXPECT_EQ(opPreview(0), -1);
    int calls = 0;
    zelfxSetPreviewHandler(
        [](void* user, int32_t) {
            ++*static_cast<int*>(user);
            return 7;
        },
        &calls);
    EXPECT_EQ(opPreview(0), 7);
    EXPECT_EQ(calls, 1);
    // The handler holds a pointer to the local variable calls and must be removed before that goes
    // out of scope.
    zelfxSetPreviewHandler(nullptr, nullptr);
}

TEST(ResourcePictures, GuiAndOperatorImages) {
    const UiImage* up = resGetImage(uiGetGuiResource(21, 0, 0), 21);
    const UiImage* down = resGetImage(uiGetGuiResource(25, 0, 0), 25);
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    // Asking twice gives the same pointer, so callers share one picture and must not change or
    // free it.
    EXPECT_EQ(up, resGetImage(uiGetGuiResource(21, 0, 0), 21));  // drawn once
    const size_t n = size_t(up->width) * size_t(up->height);
    EXPECT_NE(std::memcmp(up->pixels, down->pixels, n * 4), 0);
    // The up arrow is opaque at its tip and clear at the bottom corners.
    EXPECT_NE(up->pixels[size_t(up->width) * 10 + size_t(up->width) / 2] >> 24, 0u);
    EXPECT_EQ(up->pixels[n - 1] >> 24, 0u);
    for (int32_t number : {20, 22, 23, 24, 26, 27, 28, 33, 43})
        EXPECT_NE(resGetImage(uiGetGuiResource(number, 0, 0), number), nullptr) << number;
    EXPECT_EQ(uiGetGuiResource(29, 0, 0), nullptr);
    // Loading a table may create pictures; the count is taken first so that freeing the table can
    // be shown to release them all.
    const int32_t before = zeluiImageCount();
    ZelImageTable* t = resLoadImages("op_quillon");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(resGetImage(t, 11), nullptr);
    EXPECT_EQ(resGetImage(t, 12), nullptr);
    EXPECT_EQ(zelassetsOpenImageTables(), 1);
    resFreeImages(t);
    EXPECT_EQ(zelassetsOpenImageTables(), 0);
    EXPECT_EQ(zeluiImageCount(), before);
    EXPECT_EQ(resLoadImages("op_other"), nullptr);
    zelassetsSetAvailable(0);
    // The availability switch covers picture sets too, and is turned on again for whatever runs
    // next.
    EXPECT_EQ(resLoadImages("op_quillon"), nullptr);
    zelassetsSetAvailable(1);
}

}  // namespace
