# Reads a CSV file with Python's csv module and prints what it holds as JSON:
# whether it begins with a UTF-8 byte-order mark, and its records.
import csv
import io
import json
import sys

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    text = f.read()
bom = text.startswith("\ufeff")
if bom:
    text = text[1:]
rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
json.dump({"bom": bom, "rows": rows}, sys.stdout, ensure_ascii=False)
