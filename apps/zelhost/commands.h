// commands.h: the commands of zelhost. Each returns the exit status
// and throws UsageError, RunError or Interrupted (interrupt.h) for a failure
// that main reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "interrupt.h"
#include "options.h"
#include "templates.h"
#include "titleoperator.h"
#include "video/source.h"

namespace zh {

// "1:02:03" / "2:03" for progress lines.
std::string clockText(double seconds);

// One render with a loaded operator: the settings built (buildSettings,
// session.h, over tmpl when given), every field of o's frames of source
// rendered and written to o's outputs as zelhost render writes them
// (partial files, renamed into place when complete). outputsPlaced runs
// once every output has its name, before the summary line (render passes
// finishRun). A failure throws; what it made is still on the leftover list
// for the caller's end of the run.
struct JobReport {
    int64_t frames = 0;
    double seconds = 0;  // from the first field to the last
};
JobReport renderJob(TitleOperator& op, const Options& o, VideoSource& source, const TitleTemplate* tmpl,
                    const std::function<void()>& outputsPlaced);

// The same job in two steps, so that a batch can put one job's outputs in
// place while the next job renders. renderFields renders every field and
// hands it to the writer (the encoder holding back what it has not
// encoded yet); finishOutputs then flushes the encoder, writes the
// container's end, syncs and renames the outputs into place and saves the
// settings asked for; report prints the closing progress, the input's
// warnings and the summary line, as renderJob does. source must outlive
// the job. A job destroyed unfinished removes its partial files; what it
// made stays on the leftover list, as after a failed renderJob.
class RenderedJob {
  public:
    ~RenderedJob();
    RenderedJob(const RenderedJob&) = delete;
    RenderedJob& operator=(const RenderedJob&) = delete;

    // Once, on any one thread (no other call on the job meanwhile). Throws
    // RunError, or Interrupted when a signal stopped the writing.
    void finishOutputs();
    // After finishOutputs, on the thread that prints.
    JobReport report();

    struct State;

  private:
    explicit RenderedJob(std::unique_ptr<State> s);
    friend std::unique_ptr<RenderedJob> renderFields(TitleOperator&, const Options&, VideoSource&,
                                                     const TitleTemplate*);
    std::unique_ptr<State> s_;
};
std::unique_ptr<RenderedJob> renderFields(TitleOperator& op, const Options& o, VideoSource& source,
                                          const TitleTemplate* tmpl);

int runRender(const Options& options);
int runSettings(const Options& options);
int runPattern(const Options& options);
int runProbe(const Options& options);

}  // namespace zh
