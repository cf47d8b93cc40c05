#!/usr/bin/python3
"""Frame checks of the editors' suite, on raw RGBA files of 720x576 frames.

    frames.py zelhost RENDER SOURCE ZELHOST BLANK OFFSET
        RENDER's frame j against zelhost's frame j + OFFSET (ZELHOST, and
        BLANK: the same render under an empty title) and SOURCE's frame
        j + OFFSET (the input): where zelhost shows no title RENDER is the
        input byte for byte, alpha included; every pixel the filter changed
        is within 2 code values of zelhost's; the title is there.
    frames.py shifted TRIMMED FULL SOURCE SHIFT
        TRIMMED's frame j equals FULL's frame j + SHIFT within 2 code values
        (the animation neither restarts nor shifts); in some of these frames
        FULL's title stands elsewhere at frame j than at j + SHIFT (so a
        restarted animation would fail the check).
    frames.py unchanged RENDER SOURCE OFFSET
        RENDER's frame j is SOURCE's frame j + OFFSET, byte for byte.
    frames.py equal A B
        the two renders are the same, byte for byte.
    frames.py titled RENDER SOURCE OFFSET
        every frame of RENDER shows a title over SOURCE's frame j + OFFSET.
    frames.py alpha TITLE
        TITLE (the filter over a transparent frame) carries the title's own
        alpha: some pixels are partly covered (0 < alpha < 255).
    frames.py over RENDER BELOW TITLE
        a title composited over video: where TITLE (the filter over a
        transparent frame) is transparent, RENDER is BELOW byte for byte;
        elsewhere it is TITLE's colour over BELOW's in the share of TITLE's
        (straight) alpha, within 2 code values; the title is in every frame.

Prints one line of figures; exits 1 when a check fails.
"""
import sys

import numpy as np

WIDTH, HEIGHT = 720, 576


def load(path):
    data = np.fromfile(path, dtype=np.uint8)
    frame = WIDTH * HEIGHT * 4
    if data.size == 0 or data.size % frame:
        sys.exit(f"frames.py: {path} holds {data.size} bytes, not whole {WIDTH}x{HEIGHT} RGBA frames")
    return data.reshape(-1, HEIGHT, WIDTH, 4)


def diff(a, b):
    return np.abs(a.astype(np.int16) - b.astype(np.int16))


def frames_from(frames, offset, count, name):
    if offset + count > len(frames):
        sys.exit(f"frames.py: {name} has {len(frames)} frames, {offset + count} needed")
    return frames[offset : offset + count]


def check_zelhost(render, source, zelhost, blank, offset):
    render = load(render)
    n = len(render)
    source = frames_from(load(source), offset, n, "the source")
    zelhost = frames_from(load(zelhost), offset, n, "zelhost's render")
    blank = frames_from(load(blank), offset, n, "zelhost's blank render")
    untitled = np.all(zelhost[..., :3] == blank[..., :3], axis=-1)
    changed = np.any(render != source, axis=-1)
    elsewhere = int(np.count_nonzero(changed & untitled))
    worst = int(diff(render, zelhost)[..., :3][changed].max(initial=0))
    title_pixels = np.count_nonzero(~untitled, axis=(1, 2))
    changed_pixels = np.count_nonzero(changed, axis=(1, 2))
    print(
        f"{n} frames from source frame {offset}: worst difference under the title {worst}, "
        f"{elsewhere} pixels changed where zelhost shows no title, filter {changed_pixels.sum()} "
        f"of zelhost's {title_pixels.sum()} title pixels"
    )
    ok = True
    if worst > 2:
        print("  the title differs from zelhost's by more than 2 code values")
        ok = False
    if elsewhere:
        frames = sorted(set(np.nonzero(changed & untitled)[0].tolist()))
        print(f"  pixels changed where zelhost shows no title, in frames {frames[:10]}")
        ok = False
    if np.any(title_pixels < 500) or np.any(changed_pixels * 2 <= title_pixels):
        print(f"  a frame without the title (zelhost's title pixels per frame {title_pixels.tolist()})")
        ok = False
    return ok


def title_x(render, source):
    """The mean column of the pixels the filter changed, per frame (-1: none)."""
    changed = np.any(render != source, axis=-1)
    count = np.count_nonzero(changed, axis=(1, 2))
    columns = np.count_nonzero(changed, axis=1) @ np.arange(WIDTH)
    return np.where(count > 0, columns / np.maximum(count, 1), -1.0)


def check_shifted(trimmed, full, source, shift):
    trimmed = load(trimmed)
    n = len(trimmed)
    full, source = load(full), load(source)
    later = frames_from(full, shift, n, "the untrimmed render")
    worst = int(diff(trimmed, later).max())
    # Were the trim to restart the animation, the trimmed render's title
    # would stand where the untrimmed render's stood at frame j, not j + SHIFT:
    # the check tells the two apart only in frames where those differ.
    now = title_x(full[:n], source[:n])
    then = title_x(later, frames_from(source, shift, n, "the source"))
    moving = int(np.count_nonzero(np.abs(now - then) > 10))
    print(
        f"{n} frames, trimmed by {shift}: worst difference from the untrimmed render {shift} frames on "
        f"{worst}; in {moving} of them a restarted animation would put the title elsewhere"
    )
    ok = True
    if worst > 2:
        print("  the trimmed render is not the untrimmed one shifted by the trim")
        ok = False
    if moving == 0:
        print("  the title does not move in these frames: the check would not see a restart")
        ok = False
    return ok


def check_unchanged(render, source, offset):
    render = load(render)
    source = frames_from(load(source), offset, len(render), "the source")
    changed = np.any(render != source, axis=-1)
    count = int(np.count_nonzero(changed))
    print(f"{len(render)} frames from source frame {offset}: {count} pixels changed")
    return count == 0


def check_equal(a, b):
    a, b = load(a), load(b)
    if a.shape != b.shape:
        print(f"{len(a)} frames against {len(b)}")
        return False
    count = int(np.count_nonzero(np.any(a != b, axis=-1)))
    print(f"{len(a)} frames: {count} pixels differ")
    return count == 0


def check_over(render, below, title):
    render, below, title = load(render), load(below), load(title)
    n = len(title)
    render = frames_from(render, 0, n, "the composited render")
    below = frames_from(below, 0, n, "the video below")
    # Straight alpha: the title's colour in the share its alpha gives it.
    a = title[..., 3:4].astype(np.float64) / 255
    expected = np.rint(title[..., :3] * a + below[..., :3] * (1 - a))
    clear = title[..., 3] == 0
    off_title = int(np.count_nonzero(np.any(render != below, axis=-1) & clear))
    worst = int(np.abs(render[..., :3] - expected)[~clear].max(initial=0))
    covered = np.count_nonzero(~clear, axis=(1, 2))
    print(
        f"{n} frames: {off_title} pixels off the title differ from the video below; worst difference "
        f"from the title over the video {worst}; title pixels per frame {covered.min()} to {covered.max()}"
    )
    return off_title == 0 and worst <= 2 and covered.min() > 500


def check_alpha(title):
    title = load(title)
    alpha = title[..., 3]
    partial = int(np.count_nonzero((alpha > 0) & (alpha < 255)))
    opaque = int(np.count_nonzero(alpha == 255))
    print(f"{len(title)} frames over a transparent frame: {opaque} opaque and {partial} partly covered pixels")
    return partial > 0


def check_titled(render, source, offset):
    render = load(render)
    source = frames_from(load(source), offset, len(render), "the source")
    changed = np.count_nonzero(np.any(render != source, axis=-1), axis=(1, 2))
    print(f"{len(render)} frames: {changed.min()} to {changed.max()} pixels of the title per frame")
    return changed.min() > 500


def main():
    checks = {
        "zelhost": (check_zelhost, 5),
        "shifted": (check_shifted, 4),
        "unchanged": (check_unchanged, 3),
        "equal": (check_equal, 2),
        "over": (check_over, 3),
        "alpha": (check_alpha, 1),
        "titled": (check_titled, 3),
    }
    if len(sys.argv) < 2 or sys.argv[1] not in checks or len(sys.argv) != 2 + checks[sys.argv[1]][1]:
        sys.exit(__doc__)
    check, _ = checks[sys.argv[1]]
    args = [int(a) if a.isdigit() else a for a in sys.argv[2:]]
    sys.exit(0 if check(*args) else 1)


if __name__ == "__main__":
    main()
