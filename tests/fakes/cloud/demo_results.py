"""Result files of tasks that follow no scripted plan, made with ffmpeg the
way a generation service would answer: a picture is the task's uploaded
picture recoloured at the requested size (a gradient in colours taken from
the input when none was uploaded), a video a short clip of it whose colours
turn, as long as the task asked for.

Sizes: "resolution" 1k, 2k or 4k is the long side of a picture (else the
uploaded picture's own size, else 1024); 480p, 720p or 1080p the height of a
clip (else 720). "image_ratio", "aspect_ratio" or "ratio" as "W:H" sets the
shape (a picture keeps the uploaded one's shape, a clip is 16:9, unless
given). "count" asks for several pictures (1 to 15), "duration" for the
seconds of a clip (1 to 15, else 5)."""

import hashlib
import json
import math
import re
import subprocess
import tempfile
from pathlib import Path

LONG_SIDES = {"1k": 1024, "2k": 2048, "4k": 4096}
CLIP_HEIGHTS = {"480p": 480, "720p": 720, "1080p": 1080}
RATIO_KEYS = ("image_ratio", "aspect_ratio", "ratio")
MAX_COUNT = 15
MAX_SECONDS = 15
FFMPEG_TIMEOUT_SECONDS = 120


class ResultError(Exception):
    pass


def _ratio(task_input):
    for key in RATIO_KEYS:
        match = re.fullmatch(r"\s*(\d{1,3})\s*[:xX/]\s*(\d{1,3})\s*", str(task_input.get(key, "")))
        if match and int(match[1]) > 0 and int(match[2]) > 0:
            return int(match[1]), int(match[2])
    return None


def _even(value):
    return max(2, int(round(value / 2)) * 2)


def _shape(long_side, ratio):
    width, height = ratio
    if width >= height:
        return _even(long_side), _even(long_side * height / width)
    return _even(long_side * width / height), _even(long_side)


def _bounded_integer(value, low, high, fallback):
    try:
        number = float(value)
    except (TypeError, ValueError):
        return fallback
    return fallback if math.isnan(number) else int(min(high, max(low, math.floor(number))))


def picture_count(task_input):
    return _bounded_integer(task_input.get("count") if isinstance(task_input, dict) else None, 1, MAX_COUNT, 1)


def _colours(task_input, index):
    digest = hashlib.sha256(json.dumps(task_input, sort_keys=True, default=str).encode("utf-8") + bytes([index])).hexdigest()
    return "#" + digest[:6], "#" + digest[6:12]


def _ffmpeg(arguments, output):
    try:
        # -timelimit also ends an ffmpeg that outlives this server.
        done = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                               "-timelimit", str(FFMPEG_TIMEOUT_SECONDS), *arguments, str(output)],
                              capture_output=True, timeout=FFMPEG_TIMEOUT_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise ResultError(f"ffmpeg could not run: {error}") from error
    if done.returncode != 0 or not output.is_file():
        raise ResultError("ffmpeg failed: " + done.stderr.decode("utf-8", errors="replace").strip())
    return output.read_bytes()


def make_picture(source, task_input, index):
    """PNG bytes of picture `index` (from 0) of a task."""
    task_input = task_input if isinstance(task_input, dict) else {}
    long_side = LONG_SIDES.get(str(task_input.get("resolution", "")).strip().lower())
    ratio = _ratio(task_input)
    hue = 60 + 70 * index
    with tempfile.TemporaryDirectory(prefix="demo-result-") as folder:
        output = Path(folder) / "out.png"
        if source is None:
            width, height = _shape(long_side or 1024, ratio or (1, 1))
            first, second = _colours(task_input, index)
            return _ffmpeg(["-f", "lavfi", "-i", f"gradients=s={width}x{height}:c0={first}:c1={second}:n=2",
                            "-frames:v", "1"], output)
        picture = Path(folder) / "source"
        picture.write_bytes(source)
        if ratio is not None:
            width, height = _shape(long_side or 1024, ratio)
            fit = f"scale={width}:{height}:force_original_aspect_ratio=increase,crop={width}:{height}"
        elif long_side is not None:
            fit = f"scale='if(gte(iw,ih),{long_side},-2)':'if(gte(iw,ih),-2,{long_side})'"
        else:
            fit = "scale=trunc(iw/2)*2:trunc(ih/2)*2"
        return _ffmpeg(["-i", str(picture), "-vf", f"{fit},hue=h={hue}:s=1.4", "-frames:v", "1"], output)


def make_clip(source, task_input):
    """MP4 bytes of a task's clip."""
    task_input = task_input if isinstance(task_input, dict) else {}
    height = CLIP_HEIGHTS.get(str(task_input.get("resolution", "")).strip().lower(), 720)
    ratio = _ratio(task_input) or (16, 9)
    width, height = _even(height * ratio[0] / ratio[1]), _even(height)
    seconds = _bounded_integer(task_input.get("duration"), 1, MAX_SECONDS, 5)
    encode = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-t", str(seconds)]
    with tempfile.TemporaryDirectory(prefix="demo-result-") as folder:
        output = Path(folder) / "out.mp4"
        if source is None:
            first, second = _colours(task_input, 0)
            return _ffmpeg(["-f", "lavfi", "-i", f"gradients=s={width}x{height}:r=24:c0={first}:c1={second}:n=2:speed=0.02",
                            *encode], output)
        upload = Path(folder) / "source"
        upload.write_bytes(source)
        # One decoded frame first: a looped input that cannot be decoded never ends.
        fit = f"scale={width}:{height}:force_original_aspect_ratio=increase,crop={width}:{height}"
        frame = Path(folder) / "frame.png"
        _ffmpeg(["-i", str(upload), "-vf", fit, "-frames:v", "1"], frame)
        return _ffmpeg(["-loop", "1", "-framerate", "24", "-i", str(frame), "-vf", "hue=h=36*t:s=1.3", *encode], output)
