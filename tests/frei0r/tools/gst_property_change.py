#!/usr/bin/python3
"""gst_property_change.py: a GStreamer pipeline whose frei0r-filter-quillon
has its title property changed while it plays (GStreamer then passes the
filter the bare char* instead of a pointer to it). Black 320x240 frames go
through the filter into an appsink; the title is changed from a wide text
to a narrow one after frame 10. Prints the number of title pixels of the
last frame before and the last frame after the change, and exits 0 when the
pipeline ran to its end.

Run with FREI0R_PATH set to the filter's directory."""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

FRAMES = 20
CHANGE_AFTER = 10


def lit_pixels(buffer):
    ok, info = buffer.map(Gst.MapFlags.READ)
    if not ok:
        return -1
    data = info.data
    count = sum(1 for i in range(0, len(data), 4) if data[i] > 40 or data[i + 1] > 40 or data[i + 2] > 40)
    buffer.unmap(info)
    return count


def main():
    Gst.init(None)
    pipeline = Gst.parse_launch(
        f"videotestsrc pattern=black num-buffers={FRAMES} ! video/x-raw,format=RGBA,width=320,height=240,"
        "framerate=25/1 ! frei0r-filter-quillon name=title title=WWWWWWWW ! appsink name=sink sync=false"
    )
    title = pipeline.get_by_name("title")
    sink = pipeline.get_by_name("sink")
    counts = []
    sink.set_property("emit-signals", True)

    def on_sample(appsink):
        sample = appsink.emit("pull-sample")
        counts.append(lit_pixels(sample.get_buffer()))
        if len(counts) == CHANGE_AFTER:
            title.set_property("title", "I")  # on the running element
        return Gst.FlowReturn.OK

    sink.connect("new-sample", on_sample)
    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is None or message.type != Gst.MessageType.EOS or len(counts) != FRAMES:
        print(f"pipeline did not end ({len(counts)} frames)", file=sys.stderr)
        return 1
    print(counts[CHANGE_AFTER - 1], counts[-1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
