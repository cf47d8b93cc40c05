// batch.cpp: zelhost batch and zelhost templates (see batch.h).
//
// [SECTION] The library's context, kept
// [SECTION] Options
// [SECTION] Rows
// [SECTION] runBatchCommand
// [SECTION] Templates
#include "batch.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "commands.h"
#include "ffmpeglog.h"
#include "interrupt.h"
#include "jobrows.h"
#include "options.h"
#include "session.h"
#include "templates.h"
#include "titlefields.h"
#include "titleoperator.h"

namespace zh {

namespace fs = std::filesystem;

// ---- [SECTION] The library's context, kept ---------------------------------------------

LibraryContextKeeper::LibraryContextKeeper(const std::string& opsDir) {
    // The path is made absolute before it is opened, and a failure to do so leaves all the
    // pointers null, which keepFor and release both accept.
    std::error_code ec;
    const fs::path lib = fs::absolute(fs::path(opsDir) / "longterm" / "vexelgl.so", ec);
    if (ec) return;
    // The plug-in opens the same file, and so gets the same module and the
    // same process-wide context.
    module_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Without the module both function pointers stay null, so keepFor returns at once and rows
    // render without a kept context. dlsym below likewise gives null for a symbol the library
    // lacks.
    if (!module_) return;
    init_ = reinterpret_cast<void* (*)(int32_t, int32_t, int32_t, int32_t)>(dlsym(module_, "vx3dInit"));
    exit_ = reinterpret_cast<void (*)(void*)>(dlsym(module_, "vx3dExit"));
}

LibraryContextKeeper::~LibraryContextKeeper() {
    release();
    // The module stays loaded, as the plug-in keeps it.
}

// Called by the destructor and by keepFor. Clearing the pointer makes a second call do nothing, so
// an instance is handed to vx3dExit once.
void LibraryContextKeeper::release() {
    if (instance_ && exit_) exit_(instance_);
    instance_ = nullptr;
}

// Both functions must have been found, since an instance that could be made but not ended would
// have to be leaked.
void LibraryContextKeeper::keepFor(const VideoFormat& f) {
    if (!init_ || !exit_) return;
    // The plug-in's instance: the project's field size; the field pixel
    // aspect (2000) for fields, twice the project's 500 for frames.
    const int w = f.width, h = f.fieldHeight(), aspect = f.interlaced() ? 2000 : 1000;
    // Rows of the same size and scan share one instance; a change of width, field height or scan
    // type replaces it. Testing instance_ as well means that a failed vx3dInit is tried again on
    // the next call, even though the size was recorded.
    if (instance_ && w == width_ && h == height_ && aspect == aspect_) return;
    // The old instance ends before the new one is made, so there are never two kept at a time.
    release();
    instance_ = init_(w, h, aspect, 0);
    width_ = w, height_ = h, aspect_ = aspect;
}

namespace {

using Clock = std::chrono::steady_clock;

// ---- [SECTION] Options ------------------------------------------------------------------

const char kBatchHelp[] = R"(usage: zelhost batch JOBS [--out-dir DIR] [--force] [--rows A:B] [options]

Renders one title per row of JOBS, all in this one process: the plug-in and
the rendering library start once, and each row's scene is built over the
same settings (--template NAME, or --settings-json FILE / --settings FILE).

JOBS is CSV with a header row, or JSON lines (one object a line; .jsonl,
or a file starting with '{'); - reads standard input. Columns:
  out        the row's output file, under the output folder (required)
  in         the row's input clip (else --in, else the test pattern)
  any other  a settings key (size, flyIn.direction, ...) or a slot of the
             template (name, role, ...), as --set KEY=VALUE sets it; an
             empty CSV cell or a JSON null leaves it as the template has it

Options of batch
  --out-dir DIR       the output folder (default: the current directory)
  --force             render rows whose output exists too (else they are
                      skipped, so a stopped batch resumes where it stopped)
  --allow-outside     allow outputs outside the output folder (absolute
                      names, ../); else such a row is refused
  --rows A:B          only the rows A to B-1 (numbered from 0, the header is
                      no row); "A:" runs to the end (for array jobs)
  --count-rows        print rows=N, the number of rows, and render nothing

Every option of zelhost render applies to each row (title options, --set,
--template, --format, --duration, --in, --codec, ...), except --out, --png,
--contact-sheet and the --save-settings options; rows render in this
process (--render-workers does not apply). Progress: one line a row
on stderr; --progress adds key=value blocks on stdout; --quiet leaves only
failures and the summary. A row that fails is reported and the others go
on; the exit status is 0 when every row was rendered or skipped, 1 when one
failed.

Example
  zelhost batch names.csv --template name-role --out-dir clips --format 360x288@25p --duration 4s
)";

// Rows are a half-open range: firstRow is included, endRow is not, and an empty endRow means up to
// the end of the job file.
struct BatchOptions {
    std::string jobs;
    std::string outDir = ".";
    bool force = false, allowOutside = false, countRows = false;
    uint64_t firstRow = 0;
    std::optional<uint64_t> endRow;
};

// Either side of the colon may be empty. "10:20" sets firstRow 10 and endRow 20, so rows 10 to 19;
// ":5" leaves a at 0 and gives rows 0 to 4; "7:" leaves endRow empty. "5:5" is refused because the
// end must be greater than the start.
void parseRows(const std::string& v, BatchOptions& b) {
    const auto bad = [&] { badValue("--rows", v, "expected rows A:B with 0 <= A < B, or A:"); };
    const size_t colon = v.find(':');
    if (colon == std::string::npos) bad();
    long long a = 0, e = 0;
    if (colon > 0 && (!parseInteger(v.substr(0, colon), a) || a < 0)) bad();
    b.firstRow = uint64_t(a);
    if (colon + 1 < v.size()) {
        if (!parseInteger(v.substr(colon + 1), e) || e <= a) bad();
        b.endRow = uint64_t(e);
    }
}

// Takes the options of batch off argv; what is left is a render command line.
std::vector<std::string> takeBatchOptions(int argc, char** argv, BatchOptions& b, bool& help) {
    // The remaining arguments are put behind the program's name and the word render, so
    // parseCommandLine can read them as an ordinary render command. The loop starts at 2 to pass
    // over the program's name and the command word.
    std::vector<std::string> rest{argv[0], "render"};
    bool haveJobs = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Scanning goes on after a help option, so a bad batch option elsewhere on the line is
        // still refused. Help also lifts the need for a job file, tested at the end.
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        // Without an equals sign eq is npos, and substr then returns the whole argument as the
        // name.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        // Accepts both forms: "--rows=3:9" yields the part after the sign, while "--rows 3:9"
        // takes the next argument and advances i, captured by reference, so that the loop does not
        // meet the value again.
        const auto takeValue = [&]() {
            if (eq != std::string::npos) return arg.substr(eq + 1);
            if (i + 1 >= argc) throw UsageError(name + " needs a value");
            return std::string(argv[++i]);
        };
        if (name == "--out-dir") {
            b.outDir = takeValue();
        } else if (name == "--rows") {
            parseRows(takeValue(), b);
        } else if (arg == "--force") {
            b.force = true;
        } else if (arg == "--allow-outside") {
            b.allowOutside = true;
        } else if (arg == "--count-rows") {
            b.countRows = true;
        } else if (name == "--out" || name == "--png" || name == "--contact-sheet" ||
                   name == "--save-settings" || name == "--save-settings-json" ||
                   name == "--render-workers") {
            // The test is on the name without its value, so "--out=x" and "--out x" are refused
            // alike instead of passing to the render parser.
            throw UsageError(
                name + " does not apply to zelhost batch" +
                (name == "--out" ? std::string(" (the column out names each row's output)") : ""));
        } else if (arg.compare(0, 2, "--") != 0 && !haveJobs) {
            // The first argument that does not begin with two dashes is the job file. A single
            // dash passes this test too, which is how standard input is named. Later arguments of
            // this kind go on to the render parser, for instance as values of its options.
            b.jobs = arg;
            haveJobs = true;
        } else {
            rest.push_back(arg);
        }
    }
    if (!haveJobs && !help) throw UsageError("zelhost batch needs a job file (zelhost help batch)");
    return rest;
}

// The pointers handed to the parser point into the strings of rest, so rest must not change or go
// away while it runs. Usage errors are caught and thrown again so that their text names the
// command the user typed.
Options parseRenderOptions(const std::vector<std::string>& rest) {
    std::vector<char*> args;
    for (const std::string& a : rest) args.push_back(const_cast<char*>(a.c_str()));
    try {
        return parseCommandLine(int(args.size()), args.data());
    } catch (const UsageError& e) {
        std::string text = e.what();
        // The search restarts from the beginning after each replacement; it ends because the new
        // text does not contain the text looked for. 14 is the length of "zelhost render".
        for (size_t at; (at = text.find("zelhost render")) != std::string::npos;)
            text.replace(at, 14, "zelhost batch");
        throw UsageError(text);
    }
}

// ---- [SECTION] Rows -----------------------------------------------------------------------

// A row that cannot render; its message is the row's one line.
struct RowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text of a cell: a CSV field as it is, a JSON value that must be a text.
std::string cellText(const JobCell& c) {
    // A JSON cell holds JSON source, quotes and escapes included, so it has to be parsed to get
    // the plain text. A number, object or other non-string value fails the row with the column's
    // key in the message, and a parse error is caught in the row loop like any other exception.
    if (!c.json) return c.value;
    const nlohmann::json j = nlohmann::json::parse(c.value);
    if (!j.is_string()) throw RowError(c.key + ": expected a text");
    return j.get<std::string>();
}

// Where a row's output goes: name under the output folder.
std::string outputPath(const std::string& outDir, const std::string& name, bool allowOutside) {
    if (name.empty()) throw RowError("out: an empty output name");
    // The system's file calls end a name at its first NUL, so such a name would create a different
    // file from the one reported.
    if (name.find('\0') != std::string::npos) throw RowError("out: a NUL byte in the output name");
    const fs::path p(name);
    // The name is normalised without touching the disk: "a/../b.mp4" becomes "b.mp4", and "a/.."
    // becomes ".", which the next test refuses as a folder. A trailing slash leaves an empty file
    // name and is refused as well.
    const fs::path norm = p.lexically_normal();
    if (norm.filename().empty() || norm.filename() == "." || norm.filename() == "..")
        throw RowError("out: " + name + " names a folder, not a file");
    if (p.is_absolute()) {
        if (!allowOutside)
            throw RowError("out: " + name + " is an absolute path; outputs stay under the output folder " +
                           outDir + " (--allow-outside allows it)");
        // An allowed absolute name is used as it is; the output folder plays no part in it.
        return norm.string();
    }
    // After normalisation a relative path can hold ".." at its front and nowhere else, so the
    // first element decides: "a/../../x.mp4" has become "../x.mp4" and is refused. With the folder
    // "clips", "sub/a.mp4" gives "clips/sub/a.mp4".
    if (*norm.begin() == ".." && !allowOutside)
        throw RowError("out: " + name + " leads out of the output folder " + outDir +
                       " (--allow-outside allows it)");
    return (fs::path(outDir) / norm).string();
}

// The second number in statm is the resident size in pages. With 4096-byte pages each counts 4 kB,
// so 1000 pages give 4000. If the file cannot be read the result is 0.
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A message on one line (a cell's text may hold line breaks).
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// rows is the sum of rendered, skipped and failed. renderSeconds adds up rendered rows alone, so
// quick skips do not pull down the average used for the ETA and the summary.
struct Tally {
    uint64_t rows = 0, rendered = 0, skipped = 0, failed = 0;
    std::optional<uint64_t> total;  // rows of the range, when the file was counted
    double renderSeconds = 0;
    std::string failedRows;  // "4, 9, ..." (the first few)
    int failedShown = 0;
};

enum class RowStatus { Rendered, Skipped, Failed };

// Expects the row to be in the tally already, since the counts it prints include it. Failures go
// to stderr even with --quiet, and the blocks on stdout depend on --progress alone.
void reportRow(const Options& o, const Tally& t, const JobRow& row, const std::string& out, RowStatus status,
               double seconds, const std::string& message) {
    const char* word = status == RowStatus::Rendered  ? "rendered"
                       : status == RowStatus::Skipped ? "skipped"
                                                      : "failed";
    if (!o.quiet || status == RowStatus::Failed) {
        const std::string of = t.total ? "/" + std::to_string(*t.total) : "";
        std::string eta;
        // The rows left are multiplied by the mean time of a rendered row: with 100 in total, 40
        // done and 30 of them rendered in 60 s, 60 rows at 2 s give 2:00. The min keeps the
        // unsigned subtraction from wrapping if more rows arrive than were counted.
        if (t.total && t.rendered > 0) {
            const double left =
                double(*t.total - std::min(*t.total, t.rows)) * t.renderSeconds / double(t.rendered);
            eta = "  ETA " + clockText(left);
        }
        std::fprintf(stderr, "zelhost: [%llu%s] row %llu (line %llu) %s: %s%s%s%s\n",
                     static_cast<unsigned long long>(t.rows), of.c_str(),
                     static_cast<unsigned long long>(row.index), static_cast<unsigned long long>(row.line),
                     out.empty() ? "-" : out.c_str(), word, message.empty() ? "" : ": ",
                     oneLine(message).c_str(), eta.c_str());
    }
    if (o.progress) {
        // The format has one key=value pair a line, so the output name goes through oneLine: a
        // line break in it would look like the start of another key.
        std::printf(
            "row=%llu\nline=%llu\nout=%s\nstatus=%s\nseconds=%.3f\nrows_done=%llu\nrows_total=%s\n"
            "rendered=%llu\nskipped=%llu\nfailed=%llu\nrss_kb=%ld\nprogress=continue\n",
            static_cast<unsigned long long>(row.index), static_cast<unsigned long long>(row.line),
            oneLine(out).c_str(), word, seconds, static_cast<unsigned long long>(t.rows),
            t.total ? std::to_string(*t.total).c_str() : "unknown",
            static_cast<unsigned long long>(t.rendered), static_cast<unsigned long long>(t.skipped),
            static_cast<unsigned long long>(t.failed), residentKb());
        std::fflush(stdout);
    }
}

// The rows of the range in a job file (a regular file only), by reading it.
std::optional<uint64_t> countRows(const BatchOptions& b) {
    std::error_code ec;
    // Standard input can be read once, so counting it would leave nothing to render. With the
    // error code a missing file also gives no count here rather than an exception, and opening the
    // reader later deals with it.
    if (b.jobs == "-" || !fs::is_regular_file(b.jobs, ec)) return std::nullopt;
    std::unique_ptr<JobReader> reader = JobReader::open(b.jobs);
    JobRow row;
    uint64_t n = 0;
    while (reader->next(row)) ++n;
    // The range is cut to the rows there are: 10 rows with 3:20 give 7. A range starting past the
    // last row gives 0, where a plain subtraction would wrap.
    const uint64_t end = std::min(n, b.endRow.value_or(n));
    return end > b.firstRow ? end - b.firstRow : 0;
}

// Counts a row that has ended in the tally.
void tallyRow(Tally& t, const JobRow& row, RowStatus status, double seconds, std::string& message) {
    // Must run before reportRow for the same row. For a rendered row it also extends the caller's
    // message, so "100 frames" becomes "100 frames in 1.25 s".
    ++t.rows;
    if (status == RowStatus::Rendered) {
        ++t.rendered;
        t.renderSeconds += seconds;
        char text[32];
        std::snprintf(text, sizeof text, " in %.2f s", seconds);
        message += text;
    } else if (status == RowStatus::Skipped) {
        ++t.skipped;
    } else {
        ++t.failed;
        // The first ten failures are listed by number. The eleventh finds failedShown at 10 and
        // adds the dots, and later ones just raise the counter, so the summary stays short however
        // many rows fail.
        if (t.failedShown < 10) {
            t.failedRows += (t.failedShown++ ? ", " : "") + std::to_string(row.index);
        } else if (t.failedShown++ == 10) {
            t.failedRows += ", ...";
        }
    }
}

// The thread that puts rendered rows' outputs in place, one row at a time,
// kept for the whole batch (so its memory is the same thread's from row to
// row).
class RowFinisher {
  public:
    RowFinisher() : thread_([this] { loop(); }) {}
    // A task handed over before this point is still run to its end, because loop looks at the task
    // before it gives way to quit_. The lock is dropped before the join so that the thread can go
    // on.
    ~RowFinisher() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    RowFinisher(const RowFinisher&) = delete;
    RowFinisher& operator=(const RowFinisher&) = delete;

    // Runs task on the thread; the task before it must be over (wait).
    void start(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            task_ = std::move(task);
        }
        wake_.notify_all();
    }
    // Until the task started last is over.
    void wait() {
        // A set task_ means that work is pending or running, so this returns at once when nothing
        // was started. Passing through the mutex also makes what the task wrote visible to the
        // caller.
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !task_; });
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || task_; });
            // Woken with no task, the thread can only have been asked to quit.
            if (!task_) return;
            // The task runs unlocked but stays in task_ until it is over, which is what keeps wait
            // blocked. An exception leaving it would end the process, as it would escape the
            // thread's function.
            lock.unlock();
            task_();  // does not throw
            lock.lock();
            task_ = nullptr;
            // The thread and its waiters share one condition variable, hence notify_all: a single
            // notification could wake the wrong side.
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> task_;
    bool quit_ = false;
    // Declared last, so that the mutex, the condition variable, the task and the flag exist before
    // loop starts using them.
    std::thread thread_;
};

// A rendered row whose outputs are put in place (the encoder's flush, the
// container's end, sync and rename) on the finisher's thread while the next
// row renders. Its files are those listed in [fromMark, toMark): once in
// place they leave the leftover list; a failure removes them.
class FinishingRow {
  public:
    FinishingRow(RowFinisher& finisher, const JobRow& row, std::string out, Clock::time_point start,
                 std::unique_ptr<VideoSource> source, std::unique_ptr<RenderedJob> job, uint64_t fromMark,
                 uint64_t toMark)
        : finisher_(finisher),
          out_(std::move(out)),
          start_(start),
          source_(std::move(source)),
          job_(std::move(job)),
          fromMark_(fromMark),
          toMark_(toMark) {
        // Only the row's number and line are needed for its report, so its cells are not copied.
        row_.index = row.index;
        row_.line = row.line;
        // Started in the constructor's body, when all members are initialised, since finish may
        // run on the other thread straight away. The task holds this, so the object must neither
        // move nor go away before the task ends.
        finisher_.start([this] { finish(); });
    }
    // Holds back the destruction of the members while finish may still be using them.
    ~FinishingRow() { finisher_.wait(); }
    FinishingRow(const FinishingRow&) = delete;
    FinishingRow& operator=(const FinishingRow&) = delete;

    // Waits for the outputs, then counts and reports the row. Returns the
    // signal that stopped the finish, or 0.
    int settle(const Options& base, Tally& t) {
        // After this wait the finisher's thread no longer touches the object, so failure_, end_
        // and job_ can be read without a lock of their own.
        finisher_.wait();
        RowStatus status = RowStatus::Rendered;
        std::string message;
        if (failure_.empty()) {
            message = std::to_string(job_->report().frames) + " frames";
        } else {
            job_.reset();  // the writer takes its partial files away
            LeftoverLock().removeListed(fromMark_, toMark_);
            // A row whose finish was stopped by a signal is neither counted nor reported as
            // failed; the caller ends the batch instead. A row that got its outputs in place
            // before the signal is still counted as rendered.
            if (const int sig = stopSignal()) return sig;
            status = RowStatus::Failed;
            message = failure_;
        }
        const double seconds = std::chrono::duration<double>(end_ - start_).count();
        tallyRow(t, row_, status, seconds, message);
        reportRow(base, t, row_, out_, status, seconds, message);
        return 0;
    }

  private:
    void finish() {
        try {
            job_->finishOutputs();
            // Comes after finishOutputs: files stay listed as leftovers until they are complete,
            // so a failure or a signal on the way still finds them to remove.
            LeftoverLock().forgetListed(fromMark_, toMark_);
        } catch (const Interrupted&) {
            failure_ = "interrupted";
        } catch (const std::exception& e) {
            failure_ = e.what();
            // settle takes an empty failure_ for success, so an exception without text needs some
            // words here.
            if (failure_.empty()) failure_ = "the outputs could not be put in place";
        }
        // Taken on the finisher's thread, so the row's time does not include its wait for the next
        // row to finish rendering before settle is called.
        end_ = Clock::now();
    }

    RowFinisher& finisher_;
    JobRow row_;
    std::string out_;
    Clock::time_point start_, end_;
    std::unique_ptr<VideoSource> source_;  // outlives the job that reads it
    std::unique_ptr<RenderedJob> job_;
    uint64_t fromMark_, toMark_;
    std::string failure_;
};

}  // namespace

// ---- [SECTION] runBatchCommand ------------------------------------------------------------

const char* batchHelpText() {
    return kBatchHelp;
}

int runBatchCommand(int argc, char** argv) {
    BatchOptions b;
    bool help = false;
    const std::vector<std::string> rest = takeBatchOptions(argc, argv, b, help);
    if (help) {
        std::fputs(kBatchHelp, stdout);
        return 0;
    }
    const Options base = parseRenderOptions(rest);
    if (base.command == Command::Help) {
        std::fputs(kBatchHelp, stdout);
        return 0;
    }
    // Counts the whole job file whatever --rows says, and before the plug-in is loaded, so a
    // script can ask for the number first and then share out the ranges.
    if (b.countRows) {
        std::unique_ptr<JobReader> reader = JobReader::open(b.jobs);
        JobRow row;
        uint64_t n = 0;
        while (reader->next(row)) ++n;
        std::printf("rows=%llu\n", static_cast<unsigned long long>(n));
        return 0;
    }

    // Each row opens an encoder and frees it again: its large blocks are
    // kept in the heap for the next row rather than mapped and unmapped
    // (and faulted in again) per row. The trim threshold is raised already
    // (opKeepFreedMemory, main.cpp), so the heap does not shrink between rows.
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    StopWatch signals;
    FfmpegLogRoute ffmpegLog(base.verbose);
    const std::optional<TitleTemplate> tmpl = loadTemplate(base);
    Tally t;
    // Reads the job file through once, ahead of the reader opened below. Without a count, as for
    // standard input, reports show no total and no ETA.
    t.total = countRows(b);
    std::unique_ptr<JobReader> reader = JobReader::open(b.jobs);
    const std::string opsDir = operatorDirectory(base.opsDir.value_or(""));
    std::unique_ptr<TitleOperator> op = TitleOperator::load(opsDir, kOperatorDirectoryHint);
    // Made after the plug-in's operator and so destroyed before it.
    LibraryContextKeeper keeper(opsDir);
    {
        // The command line's own settings are checked once, not refused per row.
        TextureFiles files;
        // The settings built here are not used further; an error thrown here ends the batch before
        // the first row instead of repeating in the report of each one.
        buildSettings(*op, base, patternFormat(base), 0, files, tmpl ? &*tmpl : nullptr);
    }

    const auto started = Clock::now();
    JobRow row;
    int interrupted = 0;
    RowFinisher finisher;
    // Declared after the finisher so that it is destroyed first, also when an exception leaves the
    // loop: its destructor waits on the finisher's thread.
    std::unique_ptr<FinishingRow> finishing;
    while (!interrupted && reader->next(row)) {
        // Rows ahead of the range are read and passed over without being counted; the first row at
        // the end stops the reading. With --rows 2:4 rows 2 and 3 are handled.
        if (row.index < b.firstRow) continue;
        if (b.endRow && row.index >= *b.endRow) break;
        if (stopSignal()) {
            interrupted = stopSignal();
            break;
        }
        std::string out;
        const auto rowStart = Clock::now();
        // Files listed from this position on belong to this row, while those of a row still
        // finishing lie before it. Both the clean-up below and FinishingRow depend on this split.
        const uint64_t mark = leftoverMark();
        RowStatus status = RowStatus::Rendered;
        std::string message;
        std::unique_ptr<VideoSource> source;
        std::unique_ptr<RenderedJob> job;
        try {
            // A row the reader could not make sense of is thrown from inside the try, so it is
            // reported and counted like one that fails to render.
            if (!row.error.empty()) throw RowError(row.error);
            // A fresh copy for each row keeps one row's input and overrides from reaching the
            // next. The copy is made quiet because reportRow does the reporting, using base.
            Options o = base;
            o.quiet = true;
            o.progress = false;
            // Rows render here, on the kept context: render workers would
            // fork a process that holds it.
            o.renderWorkers = 1;
            std::optional<std::string> name;
            for (const JobCell& c : row.cells) {
                if (c.key == "out") {
                    name = cellText(c);
                } else if (c.key == "in") {
                    o.input = cellText(c);
                } else if (!c.json || isJsonSettingsKey(c.key)) {
                    // The value of a settings key is passed on as its JSON source, so numbers and
                    // other types keep their form. Other JSON keys, such as template slots, must
                    // hold a text, which cellText unquotes. Overrides are appended and so follow
                    // those of the command line.
                    o.overrides.emplace_back(c.key, c.value);
                } else {
                    o.overrides.emplace_back(c.key, cellText(c));
                }
            }
            if (!name) throw RowError("out: no output name");
            out = outputPath(b.outDir, *name, b.allowOutside);
            std::error_code ec;
            // Tested before the input is opened, so running a mostly finished batch again costs
            // little. An existing name counts as a finished row because outputs get their final
            // name when complete. With a null output there is no file to look for, and nothing is
            // skipped.
            if (!b.force && !base.nullOutput && fs::exists(out, ec)) {
                status = RowStatus::Skipped;
                message = "the output exists (--force renders it again)";
            } else {
                if (!base.nullOutput) o.output = out;
                source = openSource(o);
                // The format is known once the source is open, and the context has to be in place
                // before renderFields builds the scene. The row still finishing has already ended
                // its scene; what remains of it is encoding and file work.
                keeper.keepFor(source->format());
                job = renderFields(*op, o, *source, tmpl ? &*tmpl : nullptr);
            }
        } catch (const Interrupted& e) {
            interrupted = e.signal;
            break;
        } catch (const std::exception& e) {
            status = RowStatus::Failed;
            message = e.what();
            // What the row made and left listed goes with it (the row before
            // it, still finishing, keeps its own).
            job.reset();
            LeftoverLock().removeListed(mark, UINT64_MAX);
            // A signal can surface as an ordinary error from somewhere in the render, so it is
            // checked before the row is counted as failed.
            if (stopSignal()) {
                interrupted = stopSignal();
                break;
            }
        }
        // Rows are reported in order, and one row at most finishes behind
        // the row rendering.
        if (finishing) {
            // The previous row is settled before this one is reported or queued, which keeps the
            // reports in order and meets the finisher's rule that the last task must be over
            // before the next starts.
            interrupted = finishing->settle(base, t);
            finishing.reset();
            if (interrupted) break;
        }
        if (job) {
            finishing = std::make_unique<FinishingRow>(finisher, row, out, rowStart, std::move(source),
                                                       std::move(job), mark, leftoverMark());
            // A rendered row is not counted yet: that happens in settle, on a later turn or after
            // the loop. Skipped and failed rows have nothing to finish and are counted below.
            continue;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - rowStart).count();
        tallyRow(t, row, status, seconds, message);
        reportRow(base, t, row, out, status, seconds, message);
    }
    // The last rendered row is still pending when the loop ends. After an interruption it gets the
    // same treatment, so it counts if its outputs made it into place, and the signal noted first
    // is kept.
    if (finishing) {
        const int sig = finishing->settle(base, t);
        finishing.reset();
        if (!interrupted) interrupted = sig;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (interrupted) {
        // The row under way took its files with it; the rows before it stay.
        LeftoverLock().removeAll();
        std::fprintf(stderr,
                     "%szelhost: batch interrupted at row %llu: %llu rendered, %llu skipped, %llu failed; "
                     "the same command resumes it\n",
                     openProgressLine() ? "\n" : "", static_cast<unsigned long long>(row.index),
                     static_cast<unsigned long long>(t.rendered), static_cast<unsigned long long>(t.skipped),
                     static_cast<unsigned long long>(t.failed));
        // The shell's convention for a process ended by a signal: SIGINT, number 2, gives 130.
        return 128 + interrupted;
    }
    finishRun();
    std::fprintf(stderr, "zelhost: batch of %llu rows: %llu rendered, %llu skipped, %llu failed%s in %.1f s",
                 static_cast<unsigned long long>(t.rows), static_cast<unsigned long long>(t.rendered),
                 static_cast<unsigned long long>(t.skipped), static_cast<unsigned long long>(t.failed),
                 t.failed ? (" (rows " + t.failedRows + ")").c_str() : "", elapsed);
    // A row's time runs from its start to the end of its finish, which overlaps the next row's
    // render, so this mean times the number of rows can exceed the elapsed time.
    if (t.rendered) std::fprintf(stderr, ", %.2f s a rendered row", t.renderSeconds / double(t.rendered));
    std::fprintf(stderr, "\n");
    if (base.progress) {
        std::printf(
            "rows_done=%llu\nrendered=%llu\nskipped=%llu\nfailed=%llu\nelapsed_seconds=%.3f\nprogress=end\n",
            static_cast<unsigned long long>(t.rows), static_cast<unsigned long long>(t.rendered),
            static_cast<unsigned long long>(t.skipped), static_cast<unsigned long long>(t.failed), elapsed);
        std::fflush(stdout);
    }
    return t.failed ? 1 : 0;
}

// ---- [SECTION] Templates --------------------------------------------------------------------

const char* templatesHelpText() {
    return R"(usage: zelhost templates

Lists the installed title templates ($ZEL_TEMPLATES, else
share/vexel3d/templates of the installation): each one's name, what it is,
its file and its slots with their defaults. Use one with --template NAME
(or --template FILE for a template of your own) and fill its slots with
--set SLOT=TEXT, or with columns of a zelhost batch job file.
)";
}

int runTemplatesCommand() {
    const std::string dir = templateDirectory();
    const std::vector<TitleTemplate> all = templatesIn(dir);
    if (all.empty()) {
        std::fprintf(stderr, "zelhost: no templates in %s\n", dir.c_str());
        return 1;
    }
    for (const TitleTemplate& t : all) {
        std::printf("%s\n  %s\n  %s\n", t.name().c_str(), t.description().c_str(), t.path().c_str());
        for (const TemplateSlot& s : t.slots()) {
            std::string shown = s.defaultText;
            // A default text of several lines is shown on one, with a backslash and an n for each
            // break. The replacement holds no line break itself, so the loop ends.
            for (size_t at; (at = shown.find('\n')) != std::string::npos;) shown.replace(at, 1, "\\n");
            std::printf("  {%s}  %s (default \"%s\")\n", s.name.c_str(), s.help.c_str(), shown.c_str());
        }
    }
    return 0;
}

}  // namespace zh
