# Reads the text lines of one picture with rapidocr_onnxruntime and the
# PP-OCRv4 models, and prints them as one JSON document:
#   {"texts": [...], "items": [{"text": ..., "quad": [[x, y] * 4]}]}
# or {"error": ...} with a non-zero status. Standard library only besides
# the OCR package.
import json
import os
import sys

try:
    sys.stdout.reconfigure(encoding="utf-8", errors="strict")
except Exception:
    pass

DET_MODEL = "ch_PP-OCRv4_det_infer.onnx"
REC_MODEL = "ch_PP-OCRv4_rec_infer.onnx"
CLS_MODEL = "ch_ppocr_mobile_v2.0_cls_infer.onnx"
KEYS_FILE = "ppocr_keys_v1.txt"


def emit(document):
    sys.stdout.write(json.dumps(document, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def fail(message, status=1):
    emit({"error": message})
    return status


def read_keys(path):
    with open(path, "rb") as handle:
        data = handle.read()
    text = None
    for encoding in ("utf-8-sig", "utf-8", "gb18030"):
        try:
            text = data.decode(encoding)
            break
        except UnicodeDecodeError:
            continue
    if text is None:
        text = data.decode("utf-8", errors="replace")
    lines = (line.rstrip("\r\n") for line in text.split("\n"))
    return [line for line in lines if line]


def build_engine(engine_class, models, keys_path, keys):
    # Engine versions name the character list differently; a form whose
    # arguments a version refuses is skipped.
    forms = (
        {"character_dict": keys},
        {"rec_keys_path": keys_path},
        {"character_dict_path": keys_path},
        {},
    )
    for extra in forms:
        try:
            return engine_class(**models, **extra)
        except (TypeError, ValueError):
            continue
    return None


def box_points(box):
    points = []
    for entry in [] if box is None else box:
        try:
            if len(entry) >= 2:
                points.append((float(entry[0]), float(entry[1])))
        except (TypeError, ValueError):
            continue
    return points


def four_points(points):
    if len(points) >= 4:
        quad = points[:4]
    elif len(points) == 3:
        quad = points + [points[2]]
    elif len(points) == 2:
        quad = [points[0], points[1], points[1], points[0]]
    elif len(points) == 1:
        quad = points * 4
    else:
        quad = [(0.0, 0.0)] * 4
    return [[round(x, 2), round(y, 2)] for x, y in quad]


def reading_key(points):
    if not points:
        return (0.0, 0.0)
    return (sum(y for _, y in points) / len(points), min(x for x, _ in points))


def main(argv):
    if len(argv) < 2:
        return fail("usage: ppocr_scan.py <image_path> <model_dir>", 2)
    image_path = os.path.expanduser(argv[0])
    model_dir = os.path.expanduser(argv[1])
    if not os.path.isfile(image_path):
        return fail("image not found: " + image_path)

    paths = [os.path.join(model_dir, name) for name in (DET_MODEL, REC_MODEL, CLS_MODEL, KEYS_FILE)]
    for path in paths:
        if not os.path.isfile(path):
            return fail("missing model file: " + path)
    det_path, rec_path, cls_path, keys_path = paths

    try:
        from rapidocr_onnxruntime import RapidOCR
    except Exception as error:
        return fail("rapidocr_onnxruntime not importable: " + str(error))

    keys = read_keys(keys_path)
    models = {"det_model_path": det_path, "rec_model_path": rec_path, "cls_model_path": cls_path}
    engine = build_engine(RapidOCR, models, keys_path, keys)
    if engine is None:
        return fail("failed to initialize RapidOCR")

    output = engine(image_path)
    result = output[0] if isinstance(output, tuple) else output
    if not result:
        emit({"texts": []})
        return 0

    rows = []
    for row in result:
        if row is None or len(row) < 2 or not isinstance(row[1], str):
            continue
        text = row[1].strip()
        if not text:
            continue
        points = box_points(row[0])
        rows.append((reading_key(points), text, four_points(points)))
    # Stable: rows with equal keys keep the engine's order.
    rows.sort(key=lambda each: each[0])
    emit({"texts": [text for _, text, _ in rows], "items": [{"text": text, "quad": quad} for _, text, quad in rows]})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
