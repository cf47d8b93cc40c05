// jobrows_test.cpp: the rows of a batch's job file. Quoted fields with
// commas, quotes and line breaks read as CSV means them, with each row's
// line; rows that cannot be read (a stray quote, a wrong field count, a NUL
// byte, a row past the size limit, a JSON line that is no object) are
// refused one by one while the rows after them read on; a header without an
// "out" column or with a name twice refuses the file.
#include "jobrows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common.h"
#include "failure.h"
#include "scratchdir.h"

namespace {

// A row as text: "line N: key=value|key=value" or "line N: error: why".
std::string describeRow(const zh::JobRow& r) {
    std::string out = "line " + std::to_string(r.line) + ":";
    if (!r.error.empty()) return out + " error: " + r.error;
    for (const zh::JobCell& c : r.cells) out += " " + c.key + "=" + c.value;
    return out;
}

std::vector<std::string> readAll(const std::string& path) {
    std::unique_ptr<zh::JobReader> reader = zh::JobReader::open(path);
    std::vector<std::string> rows;
    zh::JobRow row;
    uint64_t expectIndex = 0;
    while (reader->next(row)) {
        EXPECT_EQ(row.index, expectIndex++);
        rows.push_back(describeRow(row));
    }
    return rows;
}

class JobRows : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    zhtest::ScratchDir dir;
};

TEST_F(JobRows, CsvFieldsReadAsQuoted) {
    const std::string csv =
        "\xEF\xBB\xBFout,name,role\r\n"
        "a.mp4,Ada,Reporter\r\n"
        "\"b,1.mp4\",\"Bo \"\"the\"\" Vane\",\"two\nlines\"\n"
        "\n"
        "c.mp4,,\"\"\n"
        "d.mp4,Ivo,last without a line end";
    EXPECT_EQ(readAll(write("a.csv", csv)),
              (std::vector<std::string>{"line 2: out=a.mp4 name=Ada role=Reporter",
                                        "line 3: out=b,1.mp4 name=Bo \"the\" Vane role=two\nlines",
                                        "line 6: out=c.mp4",
                                        "line 7: out=d.mp4 name=Ivo role=last without a line end"}));
}

TEST_F(JobRows, BadRowsAreRefusedAndTheRestReadOn) {
    const std::string big(100 * 1024, 'x');
    const std::string huge(zh::kMaxJobRowBytes + 10, 'y');
    const std::string csv =
        "out,name\n"
        "a.mp4,a\"b\n"
        "b.mp4,\"quoted\"tail\n"
        "c.mp4\n"
        "d.mp4,x,extra\n"
        "e.mp4," +
        big +
        "\n"
        "f.mp4,\"" +
        huge +
        "\"\n"
        "g.mp4,nul" +
        std::string(1, '\0') +
        "here\n"
        "h.mp4,fine\n"
        "i.mp4,\"never closed\nj.mp4,swallowed\n";
    const std::vector<std::string> rows = readAll(write("b.csv", csv));
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], "line 2: error: a quote inside the unquoted field 2");
    EXPECT_EQ(rows[1], "line 3: error: text after the closing quote of field 2");
    EXPECT_EQ(rows[2], "line 4: error: 1 fields where the header has 2");
    EXPECT_EQ(rows[3], "line 5: error: 3 fields where the header has 2");
    EXPECT_EQ(rows[4], "line 6: out=e.mp4 name=" + big);
    EXPECT_EQ(rows[5], "line 7: error: the row is longer than 1 MiB");
    EXPECT_EQ(rows[6], "line 8: error: a NUL byte in field 2");
    EXPECT_EQ(rows[7], "line 9: out=h.mp4 name=fine");
    EXPECT_EQ(rows[8], "line 10: error: a quote opened on line 10 is never closed");
}

TEST_F(JobRows, JsonLines) {
    const std::string text =
        "{\"out\": \"a.mp4\", \"name\": \"Ada\", \"size\": 120, \"flyIn\": {\"direction\": \"up\"}}\n"
        "  \n"
        "[1, 2]\n"
        "{\"out\": \"b.mp4\", \"name\": null}\n"
        "{\"out\": \n"
        "{\"out\": \"" +
        std::string(zh::kMaxJobRowBytes, 'z') + "\"}\n" + "{\"out\": \"c.mp4\"}";
    const std::vector<std::string> rows = readAll(write("j.jsonl", text));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], "line 1: out=\"a.mp4\" name=\"Ada\" size=120 flyIn={\"direction\":\"up\"}");
    EXPECT_EQ(rows[1], "line 3: error: expected a JSON object");
    EXPECT_EQ(rows[2], "line 4: out=\"b.mp4\"");
    EXPECT_EQ(rows[3].rfind("line 5: error: not valid JSON", 0), 0u) << rows[3];
    EXPECT_EQ(rows[4], "line 6: error: the line is longer than 1 MiB");
    EXPECT_EQ(rows[5], "line 7: out=\"c.mp4\"");
    // Told by the first character when the name does not say.
    EXPECT_EQ(readAll(write("jobs.txt", "{\"out\": \"x.mp4\"}\n")),
              std::vector<std::string>{"line 1: out=\"x.mp4\""});
}

TEST_F(JobRows, HeadersThatRefuseTheFile) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "is empty"},
        {"name,role\nAda,x\n", "has no column \"out\""},
        {"out,name,name\n", "the column name is named twice"},
        {"out,,name\n", "column 2 has no name"},
        {"out,\"name\n", "the header row: a quote opened on line 1 is never closed"},
    };
    for (const auto& c : cases) {
        const std::string path = write("h.csv", c.text);
        const std::string got = zhtest::failureOf<zh::RunError>([&] { zh::JobReader::open(path); });
        EXPECT_NE(got.find(c.message), std::string::npos) << c.text << ": " << got;
    }
}

}  // namespace
