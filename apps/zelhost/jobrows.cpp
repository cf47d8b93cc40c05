// jobrows.cpp: reading the rows of a job file (see jobrows.h).
//
// [SECTION] Buffered file
// [SECTION] CSV
// [SECTION] JSON lines
// [SECTION] open
#include "jobrows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common.h"
#include "titlefields.h"

namespace zh {

// ---- [SECTION] Buffered file ----------------------------------------------------

JobReader::JobReader(std::FILE* file, std::string path, bool ownsFile)
    : path_(std::move(path)), file_(file), ownsFile_(ownsFile), buffer_(size_t(1) << 16) {}

// The file is closed only if the reader owns it; open() passes false for standard input, which
// stays open. As a base class destructor it also runs when a derived constructor throws, so a
// rejected CSV header doesn't leak the file.
JobReader::~JobReader() {
    if (ownsFile_) std::fclose(file_);
}

// Refills the whole buffer and starts again at its front, so it may run only once the old bytes
// are used up. False means the end of the file.
bool JobReader::fill() {
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    // Bytes that arrived before a read error are still handed on; the error is raised by the fill
    // that brings nothing.
    if (end_ == 0 && std::ferror(file_))
        throw RunError("cannot read the job file " + path_ + ": " + std::strerror(errno));
    return end_ > 0;
}

namespace {

// Only whole multiples of 1 MiB are shortened: 2097152 gives "2 MiB", 1500000 gives "1500000
// bytes".
std::string sizeText(size_t bytes) {
    return bytes % (size_t(1) << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                          : std::to_string(bytes) + " bytes";
}

// ---- [SECTION] CSV --------------------------------------------------------------

class CsvReader final : public JobReader {
  public:
    // Reads the header at once, so a file with an unusable one fails before any row is handed out.
    // Unlike a fault in a row, a fault here throws.
    CsvReader(std::FILE* file, std::string path, bool owns) : JobReader(file, std::move(path), owns) {
        std::string error;
        uint64_t line = 0;
        if (!readRecord(header_, error, line)) throw RunError("the job file " + path_ + " is empty");
        if (!error.empty()) throw RunError("the job file " + path_ + ": the header row: " + error);
        // A UTF-8 byte order mark would otherwise count as part of the first name, and a first
        // column "out" would not be found below.
        if (!header_.empty() && header_[0].compare(0, 3, "\xEF\xBB\xBF") == 0) header_[0].erase(0, 3);
        for (size_t i = 0; i < header_.size(); ++i) {
            const std::string& name = header_[i];
            if (name.empty())
                throw RunError("the job file " + path_ + ": column " + std::to_string(i + 1) +
                               " has no name");
            // Looks only at the names before this one. The comparison is exact, so "Out" and "out"
            // are two columns.
            if (std::find(header_.begin(), header_.begin() + ptrdiff_t(i), name) !=
                header_.begin() + ptrdiff_t(i))
                throw RunError("the job file " + path_ + ": the column " + name + " is named twice");
        }
        if (std::find(header_.begin(), header_.end(), "out") == header_.end())
            throw RunError("the job file " + path_ + " has no column \"out\" (the output of each row)");
    }

    // A malformed row is still returned as true with row.error set and no cells, so the caller can
    // report it and go on to the next. False comes only at the end of the file.
    bool next(JobRow& row) override {
        for (;;) {
            row.cells.clear();
            row.error.clear();
            if (!readRecord(fields_, row.error, row.line)) return false;
            // A line without a character is no row.
            if (fields_.size() == 1 && fields_[0].empty() && row.error.empty() && !quotedEmpty_) continue;
            // Faulty rows take an index too, but blank lines don't.
            row.index = rows_++;
            if (row.error.empty() && fields_.size() != header_.size()) {
                row.error = std::to_string(fields_.size()) + " fields where the header has " +
                            std::to_string(header_.size());
            }
            if (row.error.empty()) {
                for (size_t i = 0; i < fields_.size(); ++i) {
                    // An empty field, quoted or not, yields no cell: "a,,c" gives cells for the
                    // first and third columns only.
                    if (fields_[i].empty()) continue;
                    // The flag is false for plain text as it stands in the file; the JSON reader
                    // passes true with serialized JSON. Moving the field out is fine because
                    // readRecord() clears fields_ first.
                    row.cells.push_back({header_[i], std::move(fields_[i]), false});
                }
            }
            return true;
        }
    }

  private:
    // One record into fields; false at the end of the file. The first fault
    // goes to error; the record is read to its end all the same.
    bool readRecord(std::vector<std::string>& fields, std::string& error, uint64_t& startLine) {
        fields.clear();
        int c = peek();
        if (c == EOF) return false;
        // Taken before reading, since a quoted field may hold line breaks and move line_ on: a
        // message then names the line where the record starts.
        startLine = line_;
        quotedEmpty_ = false;
        size_t bytes = 0;
        const auto fault = [&](const std::string& why) {
            if (error.empty()) error = why;
        };
        // Counts the bytes of all fields of the record together, without separators and enclosing
        // quotes. After a fault nothing more is stored, which bounds memory while the rest of the
        // record is skipped.
        const auto add = [&](std::string& field, int ch) {
            if (ch == 0) fault("a NUL byte in field " + std::to_string(fields.size()));
            if (++bytes > kMaxJobRowBytes) {
                fault("the row is longer than " + sizeText(kMaxJobRowBytes));
                return;
            }
            if (error.empty()) field.push_back(char(ch));
        };
        for (;;) {
            // Reached with a full list only after a comma that follows the last permitted field.
            // The excess text then goes to scratch.
            if (fields.size() >= kMaxJobColumns) {
                fault("more than " + std::to_string(kMaxJobColumns) + " fields");
            }
            if (fields.size() < kMaxJobColumns) fields.emplace_back();
            std::string scratch;
            std::string& field = fields.size() <= kMaxJobColumns && error.empty() ? fields.back() : scratch;
            c = get();
            if (c == '"') {
                quotedEmpty_ = true;
                const uint64_t opened = line_;
                for (;;) {
                    c = get();
                    if (c == EOF) {
                        // The search for the closing quote has used up the rest of the file, so
                        // this is the last record.
                        fault("a quote opened on line " + std::to_string(opened) + " is never closed");
                        return true;
                    }
                    if (c == '\n') ++line_;
                    if (c == '"') {
                        // A doubled quote stands for one: "a ""b""" in quotes reads as a "b".
                        // Peeking leaves the character after a real closing quote for the check
                        // below.
                        if (peek() == '"') {
                            get();
                            add(field, '"');
                            continue;
                        }
                        break;
                    }
                    add(field, c);
                }
                c = get();
                if (c != ',' && c != '\n' && c != '\r' && c != EOF) {
                    fault("text after the closing quote of field " + std::to_string(fields.size()));
                }
            }
            // Unquoted text, or what stands after a closing quote.
            while (c != ',' && c != '\n' && c != EOF) {
                // Drops the carriage return of a CRLF line end, or one that ends the file.
                // Elsewhere in unquoted text it is kept as data.
                if (c == '\r' && (peek() == '\n' || peek() == EOF)) {
                    c = get();
                    continue;
                }
                if (c == '"') fault("a quote inside the unquoted field " + std::to_string(fields.size()));
                add(field, c);
                c = get();
            }
            if (c == '\n') {
                ++line_;
                return true;
            }
            // The last record needs no line break. After a final comma the loop runs once more and
            // adds an empty field.
            if (c == EOF) return true;
            // c == ',': the next field
        }
    }

    std::vector<std::string> header_, fields_;
    bool quotedEmpty_ = false;
};

// ---- [SECTION] JSON lines ---------------------------------------------------------

class JsonLinesReader final : public JobReader {
  public:
    JsonLinesReader(std::FILE* file, std::string path, bool owns) : JobReader(file, std::move(path), owns) {}

    bool next(JobRow& row) override {
        // In the order of the line: later cells override earlier ones.
        using Json = nlohmann::ordered_json;
        for (;;) {
            row.cells.clear();
            row.error.clear();
            if (!readLine(row.error)) return false;
            // readLine() has already moved line_ past this line.
            row.line = line_ - 1;
            // An overlong line comes back with empty text, so the error check keeps it from being
            // passed over as blank.
            if (std::all_of(text_.begin(), text_.end(),
                            [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }) &&
                row.error.empty())
                continue;
            row.index = rows_++;
            if (!row.error.empty()) return true;
            size_t values = 0;
            struct TooMany {};
            // Throwing from the callback stops the parser at the limit, before a line with very
            // many values is built up in memory. The event comes for scalars, not for the arrays
            // and objects around them.
            const Json::parser_callback_t count = [&](int, Json::parse_event_t event, Json&) {
                if (event == Json::parse_event_t::value && ++values > kMaxJsonSettingsValues) throw TooMany{};
                return true;
            };
            Json j;
            try {
                j = Json::parse(text_, count);
            } catch (const Json::exception& e) {
                row.error = std::string("not valid JSON: ") + e.what();
                return true;
            } catch (const TooMany&) {
                row.error = "more than " + std::to_string(kMaxJsonSettingsValues) + " values";
                return true;
            }
            if (!j.is_object()) {
                row.error = "expected a JSON object";
                return true;
            }
            for (const auto& [key, value] : j.items()) {
                // A null acts like an empty CSV field: no cell.
                if (value.is_null()) continue;
                // dump() keeps the JSON form, so a string retains its quotes and differs from a
                // number: "3" against 3.
                row.cells.push_back({key, value.dump(), true});
            }
            return true;
        }
    }

  private:
    // One line into text_; false at the end of the file.
    bool readLine(std::string& error) {
        text_.clear();
        int c = get();
        if (c == EOF) return false;
        size_t bytes = 0;
        // Past the limit the characters are read but not stored, so the next call starts at the
        // next line.
        for (; c != EOF && c != '\n'; c = get()) {
            if (++bytes > kMaxJobRowBytes) {
                if (error.empty()) error = "the line is longer than " + sizeText(kMaxJobRowBytes);
                continue;
            }
            text_.push_back(char(c));
        }
        // Counted even when the last line has no line break, as next() subtracts one in either
        // case.
        ++line_;
        if (!error.empty()) text_.clear();
        return true;
    }

    std::string text_;
};

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// ---- [SECTION] open ----------------------------------------------------------------

std::unique_ptr<JobReader> JobReader::open(const std::string& path) {
    const bool stdinput = path == "-";
    std::FILE* file = stdinput ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) throw RunError("cannot read the job file " + path + ": " + std::strerror(errno));
    const std::string name = stdinput ? "standard input" : path;
    bool jsonLines = endsWith(path, ".jsonl") || endsWith(path, ".ndjson");
    if (!jsonLines && !endsWith(path, ".csv")) {
        // Looks at one character and puts it back, which also works on a pipe, where seeking
        // doesn't. Anything but an opening brace means CSV, including an empty file, which the CSV
        // reader then rejects.
        const int c = std::fgetc(file);
        if (c != EOF) std::ungetc(c, file);
        jsonLines = c == '{';
    }
    // A reader that throws while reading its header closes the file.
    if (jsonLines) return std::make_unique<JsonLinesReader>(file, name, !stdinput);
    return std::make_unique<CsvReader>(file, name, !stdinput);
}

}  // namespace zh
