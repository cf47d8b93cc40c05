// binding_test.cpp: loading the rendering library and binding its entry
// points by name, and every way that can fail.
#include "binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "boundentries.h"
#include "vexelgl.h"
#include "zel/logger.h"
#include "zel/zelfx.h"

namespace {

// The slots of the binding table, in order, by the names they are bound to.
constexpr std::array<const char*, 58> kSlotNames = {"vx3dInit",
                                                    "vx3dExit",
                                                    "vx3dAddTexture",
                                                    "vx3dRemoveTexture",
                                                    "vx3dUpdateTexture",
                                                    "vx3dSetTextureGlobalAlpha",
                                                    "vx3dGetTextureGlobalAlpha",
                                                    "vx3dSetBackground",
                                                    "vx3dSetBackgroundZPos",
                                                    "vx3dGetBackgroundMaterialSpecularColor",
                                                    "vx3dSetBackgroundMaterialSpecularColor",
                                                    "vx3dGetBackgroundMaterialShininess",
                                                    "vx3dSetBackgroundMaterialShininess",
                                                    "vx3dGetBackgroundFullAmbientLight",
                                                    "vx3dSetBackgroundFullAmbientLight",
                                                    "vx3dGetLightPos",
                                                    "vx3dSetLightPos",
                                                    "vx3dGetLightAmbientColor",
                                                    "vx3dSetLightAmbientColor",
                                                    "vx3dGetLightDiffuseColor",
                                                    "vx3dSetLightDiffuseColor",
                                                    "vx3dGetLightSpecularColor",
                                                    "vx3dSetLightSpecularColor",
                                                    "vx3dAddSimple3DModel",
                                                    "vx3dModifySimple3DModel",
                                                    "vx3dAdd3DModelVideoRectangle",
                                                    "vx3dAdd3DModelVideoRectangleTiles",
                                                    "vx3dAdd3DModelExtrudedFont",
                                                    "vx3dAdd3DModelExtrudedFont2",
                                                    "vx3dTestFontFor3D",
                                                    "vx3dLoad3DModel",
                                                    "vx3dRemove3DModel",
                                                    "vx3dSet3DModelTexture",
                                                    "vx3dSet3DModelToFullView",
                                                    "vx3dScale3DModelToFullView",
                                                    "vx3dGet3DModelPos",
                                                    "vx3dSet3DModelPos",
                                                    "vx3dSet3DModelScale",
                                                    "vx3dGet3DModelScale",
                                                    "vx3dGet3DModelLocalRot",
                                                    "vx3dSet3DModelLocalRot",
                                                    "vx3dGet3DModelWorldRot",
                                                    "vx3dSet3DModelWorldRot",
                                                    "vx3dGet3DModelMaterialSpecularColor",
                                                    "vx3dSet3DModelMaterialSpecularColor",
                                                    "vx3dGet3DModelMaterialShininess",
                                                    "vx3dSet3DModelMaterialShininess",
                                                    "vx3dGet3DSubModelPos",
                                                    "vx3dSet3DSubModelPos",
                                                    "vx3dGet3DSubModelRot",
                                                    "vx3dSet3DSubModelRot",
                                                    "vx3dSet3DSubModelScale",
                                                    "vx3dGet3DSubModelScale",
                                                    "vx3dRenderFrame",
                                                    "vx3dGetRenderFrame",
                                                    "vx3dRotateVector",
                                                    "vx3dGet3DModelBoundingBox",
                                                    "vx3DGet3DModelSubModelCount"};

// Copies the table's bytes into an array of plain pointers, so a test can walk the slots by index
// in step with kSlotNames, where name i belongs to slot i.
std::array<void*, 58> slotsOf(const OperatorWorkArea& area) {
    // Ties the 58 to the real table: a pointer slot added to or dropped from LibraryBinding stops
    // the build here, rather than leaving a slot unchecked or reading past the table.
    static_assert(sizeof(LibraryBinding) == sizeof(std::array<void*, 58>));
    std::array<void*, 58> slots{};
    // The slots have differing function pointer types, so their bytes are copied; reading the
    // struct through a void* array would break the aliasing rules.
    std::memcpy(slots.data(), &area.binding, sizeof area.binding);
    return slots;
}

// Gives the file under an operators directory: "/ops" becomes "/ops/longterm/vexelgl.so". The
// tests open this path themselves to compare handles, so it has to reach the same file bindLibrary
// loads.
std::string libraryIn(const std::string& dir) {
    return dir + "/longterm/vexelgl.so";
}

// Sets ZELOPS (and the directory the host names) for one test and restores
// them afterwards; starts each test with an empty log and a work area full
// of stale bytes.
class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied because the pointer from getenv may go stale at the next setenv.
        // saved_ stays empty when the variable was not set, which TearDown tells apart from an
        // empty value.
        if (const char* old = std::getenv("ZELOPS")) saved_ = old;
        // The host's directory comes before ZELOPS, so one left over from another test would
        // decide which library this one binds.
        zelfxSetOperatorDirectory(nullptr);
        loggerClear();
        // Every byte becomes 0xA5, so no pointer starts out null: a null seen after a failed
        // binding must have been written by bindLibrary.
        std::memset(&area_, 0xA5, sizeof area_);
    }
    void TearDown() override {
        if (saved_) {
            // The last argument, 1, asks for overwriting; with 0 the value the test had set would
            // stay.
            setenv("ZELOPS", saved_->c_str(), 1);
        } else {
            unsetenv("ZELOPS");
        }
        zelfxSetOperatorDirectory(nullptr);
        loggerClear();
    }
    // No value removes the variable altogether, while an empty string would leave it set but
    // empty; the "ZELOPS unset" cases need the former.
    static void setOps(const std::optional<std::string>& dir) {
        if (dir) {
            setenv("ZELOPS", dir->c_str(), 1);
        } else {
            unsetenv("ZELOPS");
        }
    }
    // Every slot of a successful binding is the library's export of that name.
    static void expectBoundTo(const OperatorWorkArea& area, void* module) {
        const auto slots = slotsOf(area);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            EXPECT_EQ(slots[i], dlsym(module, kSlotNames[i])) << kSlotNames[i];
            // Equality alone would also hold with null on both sides, for a name the library does
            // not export and a slot left null.
            EXPECT_NE(slots[i], nullptr) << kSlotNames[i];
        }
    }

    OperatorWorkArea area_{};
    std::optional<std::string> saved_;
};

// One way for a binding to fail: what labels the case in the test output, and ops is the value for
// ZELOPS, with nullopt for unset.
struct FailureCase {
    const char* what;
    std::optional<std::string> ops;
    std::string host = "";  // the directory the host names ("": none)
};

// Every failure has to look the same from outside: -1, a null module, null slots and a single log
// record. In the two cases with a host's directory ZELOPS names a directory with a usable library,
// so they also show that a bad host's directory does not fall back to ZELOPS.
TEST_F(BindingTest, FailuresReportOnceAndHoldNothing) {
    const FailureCase cases[] = {
        {"ZELOPS unset", std::nullopt},
        {"no library in the directory", ::testing::TempDir() + "quillon-no-library"},
        {"path longer than its buffer", std::string(3000, 'd')},
        {"library lacking a name", std::string(QL_PARTIAL_OPS_DIR)},
        {"host's directory longer than its buffer", std::string(QL_STAND_IN_OPS_DIR), std::string(3000, 'd')},
        {"no library in the host's directory", std::string(QL_STAND_IN_OPS_DIR),
         ::testing::TempDir() + "quillon-no-library"},
    };
    for (const FailureCase& c : cases) {
        // The expected log record is the same for every case, so this label is what tells which
        // one failed.
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per case, so the log and the stale bytes are renewed here;
        // otherwise records would add up and the nulls of the case before would hide a slot left
        // unwritten.
        loggerClear();
        std::memset(&area_, 0xA5, sizeof area_);
        setOps(c.ops);
        zelfxSetOperatorDirectory(c.host.c_str());

        EXPECT_EQ(quillon::bindLibrary(&area_), -1);

        EXPECT_EQ(area_.libraryModule, nullptr);
        // This covers the library lacking a name too: entry points it does export must not stay
        // behind in the table.
        for (void* slot : slotsOf(area_)) EXPECT_EQ(slot, nullptr);
        // Asserted rather than expected, since the record read next exists only if the count
        // holds.
        ASSERT_EQ(loggerRecordCount(), 1);
        LoggerRecord record{};
        ASSERT_EQ(loggerRecordAt(0, &record), 0);
        EXPECT_EQ(record.level, 4);
        EXPECT_STREQ(record.source, "src\\quillon");
        EXPECT_EQ(record.module, 0x5790000u);
        EXPECT_STREQ(record.text, " ");
    }
}

// The directory the host names comes first; ZELOPS serves when it names none.
TEST_F(BindingTest, HostsDirectoryComesBeforeZelops) {
    // All three cases must end at the same library. In the second, ZELOPS names a directory that
    // does not exist, so binding succeeds only if the host's directory is taken first.
    const struct {
        const char* what;
        std::optional<std::string> ops;
        std::string host;
    } cases[] = {
        {"host's directory, ZELOPS unset", std::nullopt, QL_STAND_IN_OPS_DIR},
        {"host's directory over a ZELOPS without the library", "/nonexistent/operators", QL_STAND_IN_OPS_DIR},
        {"no directory named, ZELOPS", QL_STAND_IN_OPS_DIR, ""},
    };
    const std::string path = libraryIn(QL_STAND_IN_OPS_DIR);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setOps(c.ops);
        zelfxSetOperatorDirectory(c.host.c_str());
        ASSERT_EQ(quillon::bindLibrary(&area_), 0);
        EXPECT_EQ(loggerRecordCount(), 0);
        // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the
        // process. An object opened twice has one handle, so comparing pointers shows that
        // bindLibrary opened this very file.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(area_.libraryModule, module);
        dlclose(module);  // the reference taken by RTLD_NOLOAD
    }
    // The host's directory reads back whole, or not at all into too small a buffer.
    zelfxSetOperatorDirectory("/ops");
    // "/ops" needs 5 bytes with its terminator. A size of 4 is therefore refused with -1 and the
    // x's stay untouched, while 5 fits and returns 4, the length without the terminator.
    char out[5] = "xxxx";
    EXPECT_EQ(opGetOperatorDirectory(out, 4), -1);
    EXPECT_STREQ(out, "xxxx");
    EXPECT_EQ(opGetOperatorDirectory(out, 5), 4);
    EXPECT_STREQ(out, "/ops");
}

// A library refused for a missing name has already been opened, so that reference must be given
// back. The null from RTLD_NOLOAD shows it is no longer loaded; a reference kept by any binding in
// this process would make this fail.
TEST_F(BindingTest, RefusedLibraryIsReleased) {
    const std::string path = libraryIn(QL_PARTIAL_OPS_DIR);
    setOps(std::string(QL_PARTIAL_OPS_DIR));
    ASSERT_EQ(quillon::bindLibrary(&area_), -1);
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(BindingTest, BindsEveryNameInTableOrder) {
    const std::string path = libraryIn(QL_STAND_IN_OPS_DIR);
    setOps(std::string(QL_STAND_IN_OPS_DIR));

    ASSERT_EQ(quillon::bindLibrary(&area_), 0);
    EXPECT_EQ(loggerRecordCount(), 0);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(area_.libraryModule, module);
    expectBoundTo(area_, module);
    dlclose(module);  // the reference taken by RTLD_NOLOAD

    // Binding again gives the same module and entry points.
    OperatorWorkArea again{};
    // This area starts as zeros and area_ started as 0xA5 bytes, so the tables can match byte for
    // byte only if both bindings wrote every slot.
    ASSERT_EQ(quillon::bindLibrary(&again), 0);
    EXPECT_EQ(again.libraryModule, area_.libraryModule);
    EXPECT_EQ(std::memcmp(&again.binding, &area_.binding, sizeof again.binding), 0);
    // Binding touches only the module handle and the slots.
    EXPECT_EQ(area_.boardLength, static_cast<int32_t>(0xA5A5A5A5u));
}

// Every slot has exactly the type of the library export it is named after.
#define QL_CHECK_SLOT_TYPE(name) \
    static_assert(std::is_same_v<decltype(LibraryBinding::name), decltype(&::name)>, #name);
// Entry points found by name arrive as void*, so a wrong signature would go unnoticed until the
// call. This expands to one compile-time check per listed name, and the message gives the name
// that differs.
QL_BOUND_ENTRIES(QL_CHECK_SLOT_TYPE)
#undef QL_CHECK_SLOT_TYPE

// The calls that came after the table are looked up by name: found in the
// built library, null in one without them (the stand-in), with the types of
// the library's exports.
static_assert(std::is_same_v<quillon::SetTextEdgesEntry, decltype(&::vx3dSetTextEdges)>);
static_assert(std::is_same_v<quillon::SetSubModelAlphaEntry, decltype(&::vx3dSet3DSubModelAlpha)>);
TEST_F(BindingTest, LaterCallsAreFoundByNameWhereTheLibraryHasThem) {
    setOps(std::string(QL_STAND_IN_OPS_DIR));
    ASSERT_EQ(quillon::bindLibrary(&area_), 0);
    EXPECT_EQ(quillon::textEdgesEntry(area_), nullptr);
    EXPECT_EQ(quillon::subModelAlphaEntry(area_), nullptr);
    EXPECT_EQ(loggerRecordCount(), 0) << "a missing later call is no failure";

    OperatorWorkArea built{};
    setOps(std::string(VX_OPS_DIR));
    ASSERT_EQ(quillon::bindLibrary(&built), 0);
    EXPECT_EQ(reinterpret_cast<void*>(quillon::textEdgesEntry(built)),
              dlsym(built.libraryModule, "vx3dSetTextEdges"));
    EXPECT_EQ(reinterpret_cast<void*>(quillon::subModelAlphaEntry(built)),
              dlsym(built.libraryModule, "vx3dSet3DSubModelAlpha"));
    // Rules out the case where the comparison above holds because both sides are null.
    EXPECT_NE(quillon::subModelAlphaEntry(built), nullptr);
    // An area with no module must give null by itself. In glibc a null handle is RTLD_DEFAULT, so
    // passing it on to dlsym would search the whole program instead.
    EXPECT_EQ(quillon::textEdgesEntry(OperatorWorkArea{}), nullptr) << "nothing bound";
}

// The built rendering library itself (the build makes it before this suite):
// it exports every bound name.
TEST_F(BindingTest, BindsTheBuiltLibrary) {
    const std::string path = libraryIn(VX_OPS_DIR);
    // Opened directly first, so that a library that cannot load fails with the loader's own
    // message. RTLD_NOW resolves its undefined functions at once instead of at their first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // Expected rather than asserted, so one run lists every missing name; bindLibrary would only
    // return -1.
    for (const char* name : kSlotNames) EXPECT_NE(dlsym(module, name), nullptr) << name;
    setOps(std::string(VX_OPS_DIR));
    ASSERT_EQ(quillon::bindLibrary(&area_), 0);
    EXPECT_EQ(area_.libraryModule, module);
    expectBoundTo(area_, module);
    // Returns only the reference this test took, and does so last because expectBoundTo still
    // looks names up through the handle.
    dlclose(module);
}

}  // namespace
