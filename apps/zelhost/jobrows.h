// jobrows.h: the rows of a batch's job file, read one at a time.
//
// A job file is CSV with a header row (RFC 4180: fields separated by
// commas, quoted with '"' where they hold commas, quotes ("" inside) or
// line breaks; CRLF or LF line ends; a UTF-8 byte order mark before the
// header is dropped) or JSON lines (one object a line; the format is told
// by the name, .jsonl or .ndjson, else by a first character '{'). Each row
// is a list of cells, column name and value; an empty CSV cell and a JSON
// null are no cell (the row keeps what the template says).
//
// The reader streams: it holds one row at a time, whatever the file's
// length. A row it cannot read is still a row, with an error (a quote in
// the middle of a field, text after a closing quote, a field count other
// than the header's, a NUL byte, more than kMaxJobRowBytes, a JSON line
// that is not an object), so the rows after it keep their numbers. A quote
// never closed takes the rest of the file into its row, as CSV reads it.
//
// Does not: know what the columns mean (batch.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zh {

// One row (all its fields, or one JSON line) and its columns.
inline constexpr size_t kMaxJobRowBytes = size_t(1) << 20;
inline constexpr size_t kMaxJobColumns = 1024;

struct JobCell {
    std::string key;
    std::string value;  // CSV: the text; JSON: the value as JSON text
    bool json = false;
};

struct JobRow {
    uint64_t index = 0;  // data rows from 0 (the CSV header is no row)
    uint64_t line = 0;   // the line it starts on, from 1
    std::vector<JobCell> cells;
    std::string error;  // why the row cannot be read; empty when it can
};

class JobReader {
  public:
    // Opens path ("-": standard input) and, for CSV, reads the header.
    // Throws RunError (unreadable, no header, a header without an "out"
    // column or with an empty or repeated name).
    static std::unique_ptr<JobReader> open(const std::string& path);
    virtual ~JobReader();

    // The next row into row (its buffers reused); false at the end. Throws
    // RunError when reading fails.
    virtual bool next(JobRow& row) = 0;

  protected:
    explicit JobReader(std::FILE* file, std::string path, bool ownsFile);
    // Buffered reading: the next byte, or EOF.
    int get() {
        if (pos_ == end_ && !fill()) return EOF;
        return static_cast<unsigned char>(buffer_[pos_++]);
    }
    int peek() {
        if (pos_ == end_ && !fill()) return EOF;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    std::string path_;
    uint64_t line_ = 1;  // of the next byte
    uint64_t rows_ = 0;

  private:
    bool fill();
    std::FILE* file_;
    bool ownsFile_;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;
};

}  // namespace zh
